#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/synthetic_stream.hpp"
#include "audio/blep_renderer.hpp"
#include "audio/output/file_sink.hpp"
#include "audio/output/output.hpp"
#include "audio/output/raw_sink.hpp"

namespace audio::output {
namespace {

namespace fs = std::filesystem;

class FileSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("audio_sink_test." + std::to_string(::getpid()) + "." +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string Contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;
};

const std::vector<float> samples = {0.0f, 0.5f, -0.5f, 0.25f, 1.0f, -1.0f, 1.5f, -2.0f};

struct FormatCase {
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
    EXPECT_EQ(sink.temporaryPath().parent_path(), path.parent_path());
    sink.Finish();
    EXPECT_EQ(Entries(), std::vector<std::string>{path.filename().string()});

    SF_INFO info{};
    if (c.format == FileFormat::Raw) {
        info = {0, 44100, 1, c.sndfileFormat, 0, 0};
    }
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.sndfileFormat & ~SF_FORMAT_ENDMASK);
    std::vector<float> back(samples.size() + 1);
    ASSERT_EQ(sf_read_float(file, back.data(), static_cast<sf_count_t>(back.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (c.encoding == SampleEncoding::Float32) {
            EXPECT_EQ(back[i], samples[i]);
        } else {  // 16-bit: clipped to full scale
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
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

TEST_F(FileSinkTest, AbortStopAndDestructionLeaveNoFile) {
    const fs::path path = dir_ / "out.wav";
    {
        FileSink sink(path, 48000, {});
        sink.Write(samples);
        sink.Abort();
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
        EXPECT_THROW(sink.Write(samples), PlaybackStopped);
        EXPECT_THROW(sink.Finish(), PlaybackStopped);
        sink.Abort();
    }
    EXPECT_TRUE(Entries().empty());
}

TEST_F(FileSinkTest, KeepsAnExistingFileUnlessToldToReplaceIt) {
    const fs::path path = dir_ / "out.wav";
    std::ofstream(path) << "precious";
    EXPECT_THROW(FileSink(path, 48000, {}), std::runtime_error);
    {
        FileSink sink(path, 48000, {.overwrite = true});
        sink.Write(samples);
        sink.Abort();
    }
    EXPECT_EQ(Contents(path), "precious");
    FileSink sink(path, 48000, {.overwrite = true});
    sink.Write(samples);
    sink.Finish();
    EXPECT_EQ(Contents(path).substr(0, 4), "RIFF");
    EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(FileSinkTest, RefusesWhatItCannotWriteWithAReason) {
    const auto reason = [](auto&& open) -> std::string {
        try {
            open();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_NE(reason([&] { FileSink(dir_ / "x.flac", 48000, {FileFormat::Flac, SampleEncoding::Float32}); })
                  .find("FLAC"),
              std::string::npos);
    EXPECT_NE(reason([&] { FileSink(dir_ / "missing" / "x.wav", 48000, {}); }).find("missing"), std::string::npos);
    EXPECT_NE(reason([&] { FileSink(dir_, 48000, {}); }).find("directory"), std::string::npos);
    EXPECT_NE(reason([&] { OpenOutput({.path = (dir_ / "x.mp3").string()}, 48000); }).find("x.mp3"), std::string::npos);
    EXPECT_NE(reason([&] { OpenOutput({.path = "-", .format = FileFormat::Wav}, 48000); }).find("raw"), std::string::npos);
    EXPECT_TRUE(Entries().empty());
}

TEST(FileFormats, FollowTheNameOrTheGivenFormat) {
    EXPECT_EQ(FileFormatFromPath("a/b.wav"), FileFormat::Wav);
    EXPECT_EQ(FileFormatFromPath("B.WAV"), FileFormat::Wav);
    EXPECT_EQ(FileFormatFromPath("x.flac"), FileFormat::Flac);
    EXPECT_EQ(FileFormatFromPath("x.raw"), FileFormat::Raw);
    EXPECT_EQ(FileFormatFromPath("x.pcm"), FileFormat::Raw);
    EXPECT_EQ(FileFormatFromPath("x.ogg"), std::nullopt);
    EXPECT_EQ(FileFormatFromPath("wav"), std::nullopt);
    EXPECT_EQ(FileFormatFromName("flac"), FileFormat::Flac);
    EXPECT_EQ(FileFormatFromName("mp3"), std::nullopt);
}

TEST(RawSink, WritesLittleEndianSamples) {
    for (SampleEncoding encoding : {SampleEncoding::Int16, SampleEncoding::Float32}) {
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        RawSink sink(pipe[1], 48000, encoding);
        const std::vector<float> x = {0.5f, -1.0f, 2.0f};
        sink.Write(x);
        sink.Finish();
        ::close(pipe[1]);
        std::vector<unsigned char> bytes(64);
        const ssize_t n = ::read(pipe[0], bytes.data(), bytes.size());
        ::close(pipe[0]);
        bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (encoding == SampleEncoding::Int16) {
            // 16384, -32767, 32767 (clipped)
            EXPECT_EQ(bytes, (std::vector<unsigned char>{0x00, 0x40, 0x01, 0x80, 0xFF, 0x7F}));
        } else {
            EXPECT_EQ(bytes, (std::vector<unsigned char>{0, 0, 0, 0x3F, 0, 0, 0x80, 0xBF, 0, 0, 0, 0x40}));
        }
    }
}

TEST_F(FileSinkTest, RenderingATuneTwiceGivesTheSameBytes) {
    std::vector<std::string> files;
    for (const char* name : {"a.wav", "b.wav"}) {
        support::SyntheticEngine engine(support::PulseShape, {604, 761, 959});
        FileSink sink(dir_ / name, 48000, {});
        BlepRenderer renderer(432000, sink, {});
        engine.Play(54000, renderer);
        engine.SetIncrements({0, 480, 0});
        engine.Play(54000, renderer);
        renderer.Finish(engine.slot());
        sink.Finish();
        files.push_back(Contents(dir_ / name));
    }
    EXPECT_GT(files[0].size(), 48000u * 2);
    EXPECT_EQ(files[0], files[1]);
}

}  // namespace
}  // namespace audio::output
