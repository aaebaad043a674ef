// duet: a melody and its accompaniment, on PulseSynth.
#include "tunes/tunes.hpp"

namespace tunes {
namespace {

// Holds the duet as rows tagged with their voice and sends them in array order, then sets the tick
// length. Each half is written out twice, a block for voice 1 followed by one for voice 2, so a
// change to one pass must be made in the other to keep them alike. The row "dd" stands only before
// voice 2's first block; the second pass goes without it.
constexpr TuneLine DuetLines[] = {
    Line(1, "D/dGABC*DdGG uE/CDEF#*GdGG"),
    Line(1, "C/DCBA*B/CBAG *F#/GABG*AAA"),
    Line(1, "D/dGABC*DdGG uE/CDEF#*GdGG"),
    Line(1, "C/DCBA*B/CBAG *A/BAGF#*GGGu"),
    Line(2, "dd"),
    Line(2, "*G/ABBB CCCBBB"),
    Line(2, "AAAGGG uDdGGuD/DCBA"),
    Line(2, "*BBAGBG CCCB/CBAG"),
    Line(2, "*AAF#GGB CDDdGuDdG"),
    Line(1, "D/dGABC*DdGG uE/CDEF#*GdGG"),
    Line(1, "C/DCBA*B/CBAG *F#/GABG*AAA"),
    Line(1, "D/dGABC*DdGG uE/CDEF#*GdGG"),
    Line(1, "C/DCBA*B/CBAG *A/BAGF#*GGGu"),
    Line(2, "*G/ABBB CCCBBB"),
    Line(2, "AAAGGG uDdGGuD/DCBA"),
    Line(2, "*BBAGBG CCCB/CBAG"),
    Line(2, "*AAF#GGB CDDdGuDdG"),
    Line(1, "B/GABG*A/dDEF#D *G/EF#GD*C#/BC#*A"),
    Line(1, "/ABC#DEF#*GF#E F#dAC#DDD"),
    Line(1, "D/dGF#*GuE/dGF#*G uDCB/AGF#G*A"),
    Line(1, "/dDEF#GAB*CBA /BD*dGF#GGGu"),
    Line(2, "uGDGF#AdD EGEAdAuA"),
    Line(2, "dAuAdABDC# DdF#ADDC"),
    Line(2, "BBBCCC BAGuDRRd"),
    Line(2, "RRF#EGF# GBDdGuDdG"),
    Line(1, "B/GABG*A/dDEF#D *G/EF#GD*C#/BC#*A"),
    Line(1, "/ABC#DEF#*GF#E F#dAC#DDD"),
    Line(1, "D/dGF#*GuE/dGF#*G uDCB/AGF#G*A"),
    Line(1, "/dDEF#GAB*CBA /BD*dGF#GGGu"),
    Line(2, "uGDGF#AdD EGEAdAuA"),
    Line(2, "dAuAdABDC# DdF#ADDC"),
    Line(2, "BBBCCC BAGuDRRd"),
    Line(2, "RRF#EGF# GBDdGuDdG"),
};

// LoadTune reports the tickLength of the tune's table entry, so that entry must agree with this
// value.
constexpr std::uint16_t DuetTickLength = 280;

}  // namespace

void BuildDuet(music::Music& music) {
    for (const TuneLine& line : DuetLines) Send(music, line);
    music.SetTickLength(DuetTickLength);
}

}  // namespace tunes
