/*
 * Checks what file and raw outputs leave on disk or in a pipe, mostly by writing short signals and
 * reading the result back through libsndfile or as bytes. The tests of FileSink follow its life:
 * construction may refuse, Write takes samples in pieces, and Finish gives the file its name,
 * while Abort, a stop or destruction leaves nothing behind. Tests based on the temporary folder
 * fixture use dir_ and list it with Entries, so a forgotten temporary file shows up as an extra
 * entry. The remaining tests cover the format table, RF64, named pipes and repeatable output.
 */
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "tests/support/temp_folder.hpp"
#include "tests/support/expect_throw_msg.hpp"
#include "tests/support/synthetic_stream.hpp"
#include "audio/blep_renderer.hpp"
#include "audio/output/file_sink.hpp"
#include "audio/output/output.hpp"
#include "audio/output/raw_sink.hpp"

namespace audio::output {
namespace {

namespace fs = std::filesystem;

using FileSinkTest = support::TempFolderTest;

// The last two values lie beyond full scale: 16-bit files must clip them, float files must keep
// them. Each value is exact in a float, so float files can be compared for equality.
const std::vector<float> samples = {0.0f, 0.5f, -0.5f, 0.25f, 1.0f, -1.0f, 1.5f, -2.0f};

struct FormatCase {
    // Serves as the file's extension and, with its dots replaced, as the test's name.
    const char* name;
    FileFormat format;
    SampleEncoding encoding;
    int sndfileFormat;  // what reading it back must report (major | subtype)
};

class FileRoundTrip : public FileSinkTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FileRoundTrip, WritesAReadableFileUnderItsNameOnly) {
    const FormatCase& c = GetParam();
    const fs::path path = dir_ / (std::string("out.") + c.name);
    FileSink sink(path, 44100, {c.format, c.encoding});
    sink.Write(samples);
    EXPECT_FALSE(fs::exists(path)) << "the name is taken only when complete";
    // The temporary file shares the target's folder and so its file system, which a rename between
    // the two needs.
    EXPECT_EQ(sink.temporaryPath().parent_path(), path.parent_path());
    sink.Finish();
    // One entry means that the temporary name is gone as well.
    EXPECT_EQ(Entries(), std::vector<std::string>{path.filename().string()});

    SF_INFO info{};
    if (c.format == FileFormat::Raw) {
        // Raw samples have no header, so sf_open must be told the rate, the channel count and the
        // format. For the other formats info stays zeroed and is filled in from the file.
        info = {0, 44100, 1, c.sndfileFormat, 0, 0};
    }
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 1);
    // The byte order bits are needed to open raw files but are no part of this comparison, so they
    // are masked off the expected value.
    EXPECT_EQ(info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.sndfileFormat & ~SF_FORMAT_ENDMASK);
    // Room for one sample more than was written, so that a surplus sample would show in the count.
    std::vector<float> back(samples.size() + 1);
    ASSERT_EQ(sf_read_float(file, back.data(), static_cast<sf_count_t>(back.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (c.encoding == SampleEncoding::Float32) {
            EXPECT_EQ(back[i], samples[i]);
        } else {  // 16-bit: clipped to full scale
            // The tolerance is about one 16-bit step. For example, 1.5 is clipped to 1.0, stored
            // as at most 32767 and read back as 32767 / 32768, which is 1 / 32768 short.
            EXPECT_NEAR(back[i], std::clamp(samples[i], -1.0f, 1.0f), 1.0 / 32767) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FileRoundTrip,
    ::testing::Values(FormatCase{"wav", FileFormat::Wav, SampleEncoding::Int16, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                      FormatCase{"float.wav", FileFormat::Wav, SampleEncoding::Float32, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                      FormatCase{"flac", FileFormat::Flac, SampleEncoding::Int16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                      FormatCase{"raw", FileFormat::Raw, SampleEncoding::Int16,
                                 SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE},
                      FormatCase{"float.raw", FileFormat::Raw, SampleEncoding::Float32,
                                 SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE}),
    [](const auto& info) {
        std::string name = info.param.name;
        // GoogleTest allows only letters, digits and underscores in such names: "float.wav"
        // becomes "float_wav".
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

TEST_F(FileSinkTest, AbortStopAndDestructionLeaveNoFile) {
    const fs::path path = dir_ / "out.wav";
    {
        // Each sink has its own block, so its destructor has also run before the folder is listed.
        FileSink sink(path, 48000, {});
        sink.Write(samples);
        sink.Abort();
        // A second Abort must do no harm, since callers may abort again while cleaning up.
        sink.Abort();
    }
    EXPECT_TRUE(Entries().empty());
    {
        FileSink sink(path, 48000, {});
        sink.Write(samples);
    }  // never finished
    EXPECT_TRUE(Entries().empty());
    {
        FileSink sink(path, 48000, {});
        sink.Write(samples);
        sink.RequestStop();
        // After a stop both Write and Finish throw, so a cut-off recording cannot end up under the
        // final name.
        EXPECT_THROW(sink.Write(samples), PlaybackStopped);
        EXPECT_THROW(sink.Finish(), PlaybackStopped);
        sink.Abort();
    }
    EXPECT_TRUE(Entries().empty());
}

// No samples: a valid empty file, or for a format that has none (its
// encoder would write nothing) an error and no file.
TEST_F(FileSinkTest, NoSoundIsAnEmptyFileOrAReason) {
    for (const FileFormatInfo& f : FileFormats()) {
        // Which formats can be written depends on the libsndfile in use, so rows it lacks are
        // passed over.
        if (!FormatAvailable(f.format)) continue;
        SCOPED_TRACE(std::string(f.name));
        const fs::path path = dir_ / (std::string("empty") + std::string(f.extensions[0]));
        FileSink sink(path, 48000, {.format = f.format});
        if (!f.holdsNoSound) {
            EXPECT_THROW_MSG(sink.Finish(), std::runtime_error,
                             "cannot write '" + path.string() + "': there is no sound, and " + std::string(f.title) +
                                 " has no file for none");
            // The sink is still alive here, so the failing Finish itself must have removed the
            // temporary file.
            EXPECT_TRUE(Entries().empty());
            continue;
        }
        sink.Finish();
        ASSERT_TRUE(fs::exists(path));
        // An empty raw file has no header for sf_open to recognise, so its size is checked
        // instead: zero bytes.
        if (f.format == FileFormat::Raw) {
            EXPECT_EQ(fs::file_size(path), 0u);
        } else {
            SF_INFO info{};
            SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
            EXPECT_EQ(info.frames, 0);
            sf_close(file);
        }
        // Later rows may expect an empty folder, so this row's file must not stay.
        fs::remove(path);
    }
}

TEST_F(FileSinkTest, KeepsAnExistingFileUnlessToldToReplaceIt) {
    const fs::path path = dir_ / "out.wav";
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before a sink looks at the path.
    std::ofstream(path) << "precious";
    // Refused by the constructor, before any sample has been rendered for nothing.
    EXPECT_THROW(FileSink(path, 48000, {}), std::runtime_error);
    {
        FileSink sink(path, 48000, {.overwrite = true});
        sink.Write(samples);
        sink.Abort();
    }
    // Even with overwrite set, the old contents last until Finish: an aborted sink has not touched
    // them.
    EXPECT_EQ(Contents(path), "precious");
    FileSink sink(path, 48000, {.overwrite = true});
    sink.Write(samples);
    sink.Finish();
    EXPECT_EQ(Contents(path).substr(0, 4), "RIFF");
    EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(FileSinkTest, RefusesWhatItCannotWriteWithAReason) {
    const std::string d = dir_.string();
    // This file and the next ones are refused on construction, so no Write or Finish is needed to
    // see the error.
    EXPECT_THROW_MSG(FileSink(dir_ / "x.flac", 48000, {FileFormat::Flac, SampleEncoding::Float32}),
                     std::runtime_error, "FLAC holds 16-bit integers only: use WAV, RF64, AIFF or RAW for 32-bit float samples");
    // The message names the path that was asked for, not the temporary file beside it.
    EXPECT_THROW_MSG(FileSink(dir_ / "missing" / "x.wav", 48000, {}), std::runtime_error,
                     "cannot create '" + d + "/missing/x.wav': No such file or directory");
    EXPECT_THROW_MSG(FileSink(dir_, 48000, {}), std::runtime_error, "'" + d + "' is a folder");
    EXPECT_THROW_MSG(OpenOutput({.path = d + "/x.mp4"}, 48000), std::runtime_error,
                     "cannot tell the file type of '" + d +
                         "/x.mp4': name it .wav, .rf64, .flac, .aiff, .ogg, .opus, .mp3 or .raw");
    // WAV goes to standard output only when its length is known first.
    EXPECT_THROW_MSG(OpenOutput({.path = "-", .format = FileFormat::Wav}, 48000), std::runtime_error,
                     "standard output takes raw samples, or a WAV file (--format wav)");
    // The length is known here, so it is the format that is refused and not a missing length.
    EXPECT_THROW_MSG(OpenOutput({.path = "-", .format = FileFormat::Flac, .knownSamples = 10}, 48000),
                     std::runtime_error, "standard output takes raw samples, or a WAV file (--format wav)");
    // Covers all the refusals above: none may leave a temporary file.
    EXPECT_TRUE(Entries().empty());
}

TEST(FileFormats, FollowTheNameOrTheGivenFormat) {
    EXPECT_EQ(FileFormatFromPath("a/b.wav"), FileFormat::Wav);
    // Extensions match in any case, while format names, further down, must be in lower case.
    EXPECT_EQ(FileFormatFromPath("B.WAV"), FileFormat::Wav);
    EXPECT_EQ(FileFormatFromPath("x.flac"), FileFormat::Flac);
    EXPECT_EQ(FileFormatFromPath("x.raw"), FileFormat::Raw);
    EXPECT_EQ(FileFormatFromPath("x.Pcm"), FileFormat::Raw);
    EXPECT_EQ(FileFormatFromPath("x.ogg"), FileFormat::Ogg);
    EXPECT_EQ(FileFormatFromPath("x.AIF"), FileFormat::Aiff);
    EXPECT_EQ(FileFormatFromPath("x.mp4"), std::nullopt);
    // Without a dot the text is a bare file name, not an extension; a dot with nothing after it
    // names no format either.
    EXPECT_EQ(FileFormatFromPath("wav"), std::nullopt);
    EXPECT_EQ(FileFormatFromPath("x."), std::nullopt);
    EXPECT_EQ(FileFormatFromName("flac"), FileFormat::Flac);
    EXPECT_EQ(FileFormatFromName("WAV"), std::nullopt);
    EXPECT_EQ(FileFormatFromName("mp3"), FileFormat::Mp3);
    EXPECT_EQ(FileFormatFromName("vorbis"), std::nullopt);
}

// Asked of the library at run time: Debian 12's libsndfile (1.2) writes
// every row, MP3 included (1.1 and later, built with its encoder).
TEST(FileFormats, TheLibraryInUseWritesThem) {
    for (const FileFormatInfo& row : FileFormats()) {
        // MP3 is left to the version check below, as older libraries lack it.
        if (row.format != FileFormat::Mp3) {
            EXPECT_TRUE(FormatAvailable(row.format)) << row.name;
        }
    }
    const std::string version = ::sf_version_string();  // "libsndfile-1.2.0"
    // Compared as text, which suffices here: "libsndfile-1.0.31" sorts below "libsndfile-1.1"
    // because '0' precedes '1', and "libsndfile-1.2.0" sorts above it.
    const bool mp3Era = version >= "libsndfile-1.1";
    EXPECT_EQ(FormatAvailable(FileFormat::Mp3), mp3Era) << version;
    EXPECT_EQ(FileFormatSummary().find("mp3 (MPEG layer III)") != std::string::npos, mp3Era);
}

// The lists the CLI and the messages show come from the table, every row
// found by its own name and extensions.
TEST(FileFormats, TheTableIsTheOneList) {
    EXPECT_EQ(FileFormatNames(), (std::vector<std::string>{"wav", "rf64", "flac", "aiff", "ogg", "opus", "mp3", "raw"}));
    EXPECT_EQ(FileFormatNameList(), "wav, rf64, flac, aiff, ogg, opus, mp3 or raw");
    EXPECT_EQ(FileExtensionList(), ".wav, .rf64, .flac, .aiff, .ogg, .opus, .mp3 or .raw");
    for (const FileFormatInfo& row : FileFormats()) {
        // Compares addresses: FormatInfo must return the table's own row, not an equal copy.
        EXPECT_EQ(&FormatInfo(row.format), &row);
        EXPECT_EQ(FileFormatFromName(row.name), row.format);
        for (std::string_view ext : row.extensions) {
            // An empty entry adds nothing to "x", which would leave a path without an extension to
            // look up.
            if (ext.empty()) continue;
            EXPECT_EQ(FileFormatFromPath("x" + std::string(ext)), row.format) << ext;
        }
    }
}

// A WAV file of known length is written front to back, header first: for
// 16-bit samples the very bytes libsndfile writes.
TEST_F(FileSinkTest, AKnownLengthWritesTheWavHeaderFirst) {
    std::vector<float> x(30000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(0.01 * double(i)) * 0.5);
    const auto write = [&](const std::string& name, FileSinkOptions options) {
        FileSink sink(dir_ / name, 48000, options);
        sink.Write(x);
        sink.Finish();
        // Read while the sink still exists, so the file must be complete once Finish returns, not
        // only after destruction.
        return Contents(dir_ / name);
    };
    // Without knownSamples the second sink cannot state the length in advance; both ways must
    // still end in identical bytes.
    EXPECT_EQ(write("known.wav", {.knownSamples = x.size()}), write("sndfile.wav", {}));
    // Past the largest WAV, RF64 from the first byte.
    const std::string rf64 = write("big.wav", {.largestWav = 1000, .knownSamples = x.size()});
    EXPECT_EQ(rf64.substr(0, 4), "RF64");
    // An 80-byte header and two bytes a sample: 80 + 2 * 30000 = 60080.
    EXPECT_EQ(rf64.size(), 80 + 2 * x.size());
    // A length other than the one announced is an error, and leaves nothing.
    FileSink wrong(dir_ / "wrong.wav", 48000, {.knownSamples = x.size() + 1});
    wrong.Write(x);
    // 30000 samples arrived where 30001 were announced, so the header already written would be
    // false.
    EXPECT_THROW(wrong.Finish(), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "wrong.wav"));
}

TEST(RawSink, WritesLittleEndianSamples) {
    for (SampleEncoding encoding : {SampleEncoding::Int16, SampleEncoding::Float32}) {
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        // Writes to a descriptor that the test opened and closes itself. Three samples take at
        // most 12 bytes, which fit in the pipe's buffer, so writing before anyone reads does not
        // block.
        RawSink sink(pipe[1], 48000, encoding);
        const std::vector<float> x = {0.5f, -1.0f, 2.0f};
        sink.Write(x);
        sink.Finish();
        ::close(pipe[1]);
        // Larger than the 12 bytes expected at most, so surplus output would be seen.
        std::vector<unsigned char> bytes(64);
        const ssize_t n = ::read(pipe[0], bytes.data(), bytes.size());
        ::close(pipe[0]);
        // A failed read gives -1, which as an unsigned size would be enormous; as 0 it just fails
        // the comparison below.
        bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (encoding == SampleEncoding::Int16) {
            // 16384, -32767, 32767 (clipped)
            EXPECT_EQ(bytes, (std::vector<unsigned char>{0x00, 0x40, 0x01, 0x80, 0xFF, 0x7F}));
        } else {
            // Floats are not clipped: the last one is still 2.0, stored low byte first like the
            // others.
            EXPECT_EQ(bytes, (std::vector<unsigned char>{0, 0, 0, 0x3F, 0, 0, 0x80, 0xBF, 0, 0, 0, 0x40}));
        }
    }
}

TEST_F(FileSinkTest, RenderingATuneTwiceGivesTheSameBytes) {
    std::vector<std::string> files;
    for (const char* name : {"a.wav", "b.wav"}) {
        // Engine, sink and renderer are new in each round, so nothing carries over from the first
        // file to the second.
        support::SyntheticEngine engine(support::PulseShape, {604, 761, 959});
        FileSink sink(dir_ / name, 48000, {});
        BlepRenderer renderer(432000, sink, {});
        engine.Play(54000, renderer);
        // Changing the increments halfway makes the comparison cover a chord change too, with two
        // voices at increment 0.
        engine.SetIncrements({0, 480, 0});
        engine.Play(54000, renderer);
        // The renderer finishes first, because its last samples must reach the sink before the
        // file is closed.
        renderer.Finish(engine.slot());
        sink.Finish();
        files.push_back(Contents(dir_ / name));
    }
    // At four slots a sample, the two plays fill 2 * 54000 * 4 / 432000 = 1 s, so 48000 samples of
    // two bytes, and the header comes on top.
    EXPECT_GT(files[0].size(), 48000u * 2);
    EXPECT_EQ(files[0], files[1]);
}

// A ramp long enough to cross the sink's blocks.
std::vector<float> Ramp(std::size_t n) {
    std::vector<float> x(n);
    // Rises from -1.0 at i = 0 through 0 at 1000 to 1.0 at 2000, then starts again. The cast to
    // int comes before the subtraction, which would wrap in an unsigned type.
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(static_cast<int>(i % 2001) - 1000) / 1000.0f;
    return x;
}

// Writes x in pieces of the given sizes (cycled), then finishes.
void WriteInPieces(AudioSink& sink, std::span<const float> x, std::vector<std::size_t> pieces) {
    // The list needs at least one size above zero: an empty one would divide by zero in the
    // modulo, and zeros alone would never advance.
    for (std::size_t i = 0, at = 0; at < x.size(); ++i) {
        // The last piece is cut to what is left. For 100000 samples and the sizes 1, 4095, 32768,
        // 7 and 40000, one round covers 76871, and in the second the third piece shrinks to 19033.
        const std::size_t n = std::min(pieces[i % pieces.size()], x.size() - at);
        sink.Write(x.subspan(at, n));
        at += n;
    }
    sink.Finish();
}

TEST_F(FileSinkTest, HowTheSamplesArriveDoesNotChangeTheFile) {
    const std::vector<float> x = Ramp(100000);
    for (FileFormat format : {FileFormat::Wav, FileFormat::Flac, FileFormat::Raw}) {
        const std::string name(FormatInfo(format).name);
        FileSink whole(dir_ / ("whole." + name), 48000, {.format = format});
        WriteInPieces(whole, x, {x.size()});
        FileSink pieces(dir_ / ("pieces." + name), 48000, {.format = format});
        // Mixes single samples, an odd size and pieces of many thousands, so that the joins fall
        // at different places within the sink's blocks.
        WriteInPieces(pieces, x, {1, 4095, 32768, 7, 40000});
        EXPECT_EQ(Contents(dir_ / ("whole." + name)), Contents(dir_ / ("pieces." + name))) << name;
    }
}

struct Rf64Case {
    const char* name;
    SampleEncoding encoding;
};
// GoogleTest finds this by argument lookup and prints the name in place of the struct's raw bytes.
void PrintTo(const Rf64Case& c, std::ostream* os) { *os << c.name; }

class Rf64 : public FileSinkTest, public ::testing::WithParamInterface<Rf64Case> {};

// With the limit lowered to a plain WAV file's size, that file comes out as
// it is, and one sample more makes it RF64 with every sample in place.
TEST_P(Rf64, AWavFilePastTheLimitBecomesRf64) {
    const SampleEncoding encoding = GetParam().encoding;
    const std::vector<float> x = Ramp(70001);
    // 70000 samples, one fewer than x: the most that may still fit under the limit taken below.
    const std::span<const float> most = std::span(x).first(x.size() - 1);
    {
        FileSink plain(dir_ / "plain.wav", 48000, {.encoding = encoding});
        WriteInPieces(plain, most, {4096});
    }
    // Measured from a finished file, so it includes whatever header this encoding gets. The sink's
    // block has ended by now.
    const std::uint64_t limit = fs::file_size(dir_ / "plain.wav");
    {
        // The limit is inclusive: a file of exactly this size stays a plain WAV.
        FileSink atLimit(dir_ / "at_limit.wav", 48000, {.encoding = encoding, .largestWav = limit});
        WriteInPieces(atLimit, most, {4096});
        FileSink past(dir_ / "past.wav", 48000, {.encoding = encoding, .largestWav = limit});
        WriteInPieces(past, x, {4096});
    }
    const std::string plain = Contents(dir_ / "plain.wav");
    const std::string atLimit = Contents(dir_ / "at_limit.wav");
    ASSERT_EQ(atLimit.size(), plain.size());
    EXPECT_EQ(atLimit.substr(0, 4), "RIFF");
    // A float file's PEAK chunk holds the time of writing: the rest is equal.
    EXPECT_EQ(atLimit.substr(100), plain.substr(100));

    EXPECT_EQ(Contents(dir_ / "past.wav").substr(0, 4), "RF64");
    SF_INFO info{};
    SNDFILE* file = sf_open((dir_ / "past.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, encoding == SampleEncoding::Float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(x.size()));
    EXPECT_EQ(info.samplerate, 48000);
    std::vector<float> back(x.size() + 1);
    // Has to hold before the loop below compares sample by sample, hence an assertion that ends
    // the test.
    ASSERT_EQ(sf_read_float(file, back.data(), static_cast<sf_count_t>(back.size())), static_cast<sf_count_t>(x.size()));
    sf_close(file);
    for (std::size_t i = 0; i < x.size(); ++i) {
        // For 16 bits the expected value takes the same path as the file: 1.0 becomes 32767 and
        // reads back as 32767 / 32768. Dividing by a power of two is exact in a float, so no
        // tolerance is needed.
        const float expected = encoding == SampleEncoding::Float32 ? x[i] : static_cast<float>(ToInt16(x[i])) / 32768.0f;
        ASSERT_EQ(back[i], expected) << i;
    }
    // Both RF64 and plain files must have given up their temporary names.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"at_limit.wav", "past.wav", "plain.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Encodings, Rf64,
                         ::testing::Values(Rf64Case{"Int16", SampleEncoding::Int16},
                                           Rf64Case{"Float32", SampleEncoding::Float32}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pipe cannot seek: a WAV file comes out whole at the end, the same bytes
// as in a file; raw samples go straight through.
TEST_F(FileSinkTest, WritesIntoANamedPipe) {
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<float> x = Ramp(50000);
    for (FileFormat format : {FileFormat::Wav, FileFormat::Raw}) {
        const std::string name(FormatInfo(format).name);
        FileSink file(dir_ / ("file." + name), 48000, {.format = format});
        // Written to an ordinary file first, as the reference for what must come out of the pipe.
        WriteInPieces(file, x, {4096});
        // The reader runs in its own thread and starts first: opening a pipe for writing waits for
        // a reader, and the samples exceed what a pipe usually buffers.
        auto reader = std::async(std::launch::async, [&] { return Contents(fifo); });
        FileSink piped(fifo, 48000, {.format = format});
        WriteInPieces(piped, x, {4096});
        // The reader returns only at end of file, so Finish must have closed the writing end, as
        // the sink still exists here.
        EXPECT_EQ(reader.get(), Contents(dir_ / ("file." + name))) << name;
    }
    // Named without a type, a pipe takes raw samples, as standard output does.
    auto reader = std::async(std::launch::async, [&] { return Contents(fifo); });
    // The opened output is a temporary that lasts until the end of this statement, and so through
    // the writing and the Finish.
    WriteInPieces(*OpenOutput({.path = fifo.string()}, 48000), x, {4096});
    // The raw file comes from the loop's second round, so this also checks that the default
    // encoding is the same.
    EXPECT_EQ(reader.get(), Contents(dir_ / "file.raw"));
    struct stat st {};
    // lstat looks at the name itself without following a link. It must still be the pipe, not a
    // regular file put in its place.
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace audio::output
