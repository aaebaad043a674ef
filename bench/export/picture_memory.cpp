// What a piano roll costs to write: the peak memory and the time of each
// picture, each written in a child process of its own so that one peak does
// not hide another. The trio slowed to half an hour and to an hour (by its
// tick length) at the default scale, and at the tallest PNG there is; prints
// a table.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "export/piano_roll.hpp"
#include "music/note_view.hpp"
#include "tunes/tunes.hpp"

namespace {

struct Case {
    const char* name;
    std::uint16_t tickLength;  // the trio's is 324: 84.7 s
    exports::roll::PictureKind kind;
    std::optional<double> pixelsPerSecond;
};

// Writes the picture; the child's exit status says whether it did.
int Write(const Case& c, const std::string& path) {
    const tunes::Tune& tune = *tunes::FindTune("trio");
    auto music = std::make_unique<music::Music>();
    music::NoteRecorder placed;
    music->SetNoteObserver(&placed);
    tune.build(*music);
    music->SetTickLength(c.tickLength);
    exports::ExportOptions options;
    options.picture.pixelsPerSecond = c.pixelsPerSecond;
    const exports::ExportInput input{"trio", *music, placed.notes(), tune.engine, c.tickLength, 1.0, options};
    try {
        exports::ExportReport report;
        switch (c.kind) {
            case exports::roll::PictureKind::Png: report = exports::roll::WritePng(input, {path, true}); break;
            case exports::roll::PictureKind::Svg: report = exports::roll::WriteSvg(input, {path, true}); break;
            case exports::roll::PictureKind::Pdf: report = exports::roll::WritePdf(input, {path, true}); break;
        }
        std::fprintf(stderr, "  %s\n", report.wrote.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "  %s: %s\n", c.name, e.what());
        return 1;
    }
}

}  // namespace

int main() {
    const Case cases[] = {
        {"trio, 85 s, PNG", 324, exports::roll::PictureKind::Png, {}},
        {"trio, 30 min, PNG", 6885, exports::roll::PictureKind::Png, {}},
        {"trio, 30 min, PNG near 32000 high", 6885, exports::roll::PictureKind::Png, 73.0},
        {"trio, 30 min, SVG", 6885, exports::roll::PictureKind::Svg, {}},
        {"trio, 60 min, PDF", 13770, exports::roll::PictureKind::Pdf, {}},
    };
    const std::string path = (std::filesystem::temp_directory_path() / "picture_memory_bench.out").string();
    std::printf("%-34s %10s %10s %12s\n", "picture", "peak MB", "seconds", "file MB");
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) std::_Exit(Write(c, path));
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("%-34s %10s\n", c.name, "failed");
            continue;
        }
        std::printf("%-34s %10.1f %10.2f %12.2f\n", c.name, double(usage.ru_maxrss) / 1024, seconds,
                    double(std::filesystem::file_size(path)) / 1e6);
    }
    std::filesystem::remove(path);
}
