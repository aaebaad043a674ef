/*
 * Holds the built-in tunes in one constant table, finds them by exact name, and hands a notation
 * line to the voice it names.
 */
#include "tunes/tunes.hpp"

#include "tune_texts.hpp"

namespace tunes {
namespace {

constexpr Tune AllTunes[] = {
    {"trio", EngineKind::Wave, 324, BuildTrio, TrioText},
    {"solo", EngineKind::Pulse, 120, BuildSolo, SoloText},
    {"duet", EngineKind::Pulse, 280, BuildDuet, DuetText},
};

}  // namespace

std::span<const Tune> Tunes() { return AllTunes; }

// Points into the static table, so it stays valid; null tells LoadTune to try the name as a file.
const Tune* FindTune(std::string_view name) {
    for (const Tune& t : AllTunes)
        if (t.name == name) return &t;
    return nullptr;
}

void Send(music::Music& music, const TuneLine& line) {
    switch (line.voice) {
        case 1: music.Voice1(line.text, line.count); break;
        case 2: music.Voice2(line.text, line.count); break;
        case 3: music.Voice3(line.text, line.count); break;
        default: break;
    }
}

}  // namespace tunes
