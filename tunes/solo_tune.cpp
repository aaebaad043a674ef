// solo: one melody of 42 lines for voice 1, on PulseSynth.
#include "tunes/tunes.hpp"

namespace tunes {
namespace {

// Sends one melody to a single voice row by row, then sets the tick length. With no second voice
// to interleave, the array order is simply the order of the melody, and moving a row moves its
// music. Many rows repeat a figure: the first holds D A F# E F# A F# A twice, sixteen note
// letters, with different d and u marks around the second D.
constexpr TuneLine SoloLines[] = {
    Line(1, "dDuAuF#EF#dAuF#dAddDuuAuF#EF#dAuF#dA"),
    Line(1, "dDuBuGF#GdBuGdBddDuuBuGF#GdBuGdB"),
    Line(1, "DC#GF#GC#GC#ddDuuC#GF#GC#GC#"),
    Line(1, "dDuDF#EF#DF#DddDuuDF#EF#DF#C#"),
    Line(1, "dDuBuF#EF#DC#DBDC#DdF#AG#F#"),
    Line(1, "G#uDEDEDEDdG#uDEDEDED"),
    Line(1, "C#EAG#AEDEC#EDEdAC#BA"),
    Line(1, "dBuF#uDC#DdF#uDdF#dBuF#uDC#DdF#uDdF#"),
    Line(1, "dBuG#ABAG#F#EuDC#BuAG#F#ED"),
    Line(1, "C#BAuAEAdC#EdABC#EDC#BA"),
    Line(1, "uD#dACBCAuD#dAuF#dACBCAuD#dA"),
    Line(1, "GBEF#GEBAGBEF#GEC#B"),
    Line(1, "A#C#A#C#EC#EC#A#C#A#C#EC#EC#"),
    Line(1, "DC#BDC#DEC#DC#BAGF#ED"),
    Line(1, "C#GAGAGAGC#GAGAGAG"),
    Line(1, "DF#uCBCdF#uCdF#DF#uCBCdF#uCdF#"),
    Line(1, "DGBABGBGDGBABGBG"),
    Line(1, "DuC#GF#GC#GC#dDuC#GF#GC#GC#d"),
    Line(1, "DuAuF#EF#DC#BAGF#EDC#BA"),
    Line(1, "G#uEuBC#DBC#DddG#uEuBC#DBC#D"),
    Line(1, "ddGuEABC#ABC#ddGuEABC#ABC#"),
    Line(1, "ddGuEAC#EG#*A/AdEF#GABC#D"),
    Line(1, "EC#ABC#DEF#GEC#DEF#GA"),
    Line(1, "BbAG#AAGF#GGEC#BAEF#G"),
    Line(1, "dAuEAC#EF#GEF#DAGF#DEF#"),
    Line(1, "dADF#ADEF#DG#FEFFED#E"),
    Line(1, "EDC#DDBG#F#EG#BDEG#AG#"),
    Line(1, "AEC#BC#EdAC#dEAG#F#EDC#B"),
    Line(1, "*A/uuGF#EDC#BAuGF#EDC#BA"),
    Line(1, "GuF#EDC#BAGF#uEDC#BAGF#"),
    Line(1, "EuDC#BC#EdAuEBEC#EDEBE"),
    Line(1, "C#EdAuEDEBEC#EdAuEDEBE"),
    Line(1, "C#EdAuEBEC#EDdEuEdEuF#EddAuEu"),
    Line(1, "EdEuF#EGEddAuuEF#EGEAEF#E"),
    Line(1, "GEF#EGEdEuEF#EdEuEF#EDE"),
    Line(1, "EdEuDEdEuEC#EDEC#EDEBE"),
    Line(1, "C#EdABCdAuC#dAuDdAuuD#ddAuuEddAuuFddA"),
    Line(1, "uuF#ddAuuGddAuuG#ddAuuAddAuuBbddAuuBddAuuCddAuuC#ddA"),
    Line(1, "uuDdF#dAuF#uDdF#uDdF#uDdF#dAuF#uDdF#uDdF#"),
    Line(1, "uDdEdAuEuDdEuDdEuDdEdAuEuDdEuDdE"),
    Line(1, "uC#dGdAuGuC#dGuC#dGuC#dGdAuGuC#dGuC#dG"),
    Line(1, "u***D"),
};

// Must match the tickLength in this tune's table entry, which LoadTune hands to its caller without
// asking the score.
constexpr std::uint16_t SoloTickLength = 120;

}  // namespace

void BuildSolo(music::Music& music) {
    for (const TuneLine& line : SoloLines) Send(music, line);
    // Set once, after the last row, the same order ReadTune keeps for tune files.
    music.SetTickLength(SoloTickLength);
}

}  // namespace tunes
