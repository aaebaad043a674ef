// trio: three voices, two sections each played twice, on WaveSynth.
#include "tunes/tunes.hpp"

namespace tunes {
namespace {

// Voice 1's opening line is one character with no NUL: the library must
// stop after the single element.
constexpr char OpeningVoice1[1] = {'d'};
// Unlike the single element above, this literal carries its NUL, so the array has three elements:
// two letters and the terminator.
constexpr char OpeningVoice2[] = "dd";
constexpr char OpeningVoice3[] = "dd";

// Lines come in groups of three, voices 1, 2 and 3 in turn. Each voice receives its own lines in
// table order, so moving a line past another of the same voice changes the tune.
constexpr TuneLine SectionA[] = {
    Line(1, "CCC  *3/2C/3CDE  FGAGFE *EDR"),
    Line(2, "AABb *3/2A/3ABbC DEFEDC *CBbR"),
    Line(3, "RFE  *3/2FR      *2R    R/3"),
    Line(1, "DDD    D/3DCBCEF GEBbGECBbGC"),
    Line(2, "BbBbBb BbRR      *3R"),
    Line(3, "RGF    E RR      RRE"),
    Line(1, "*3BbAR /3CDEFAG/2GF*2EF Gd*8/9C/8R*8C/8R*9*3CC"),
    Line(2, "R      /9ABbGACBbAGA        *3Bb/3REFGABb"),
    Line(3, "*2F/2R *3R                  /3R/3RCDEFG"),
    Line(1, "/3CDEFAG/2GF*2EF Gd*8/9C/8R*8C/8R*9*3CC /3CDEFGABbCA"),
    Line(2, "ABbGACBbAGA          *3Bb/3REFGABb          ABbCDEFGAF"),
    Line(3, "*3/2FR*2RR           R/3RCDEFG              *3FRR"),
    Line(1, "*3GFE           FED         CCR"),
    Line(2, "EdGuEDdG#uDCAC *3DCB        /3CEdGCdEG*3R"),
    Line(3, "*3R            /9RFARGCRGBb *3RRdC"),
};

constexpr TuneLine SectionB[] = {
    Line(1, "/3uGE*8/9C/8R*8C/8R*8C/8R*8C/8R*8C/8R*8C/8R*8C/8R*9 CDEFAGFGA BbGE*8/9C/8R*8C/8R*8C/8R*8C/8R*8C/8R*8C/8R*9"),
    Line(2, "RRBb ARR RRBb"),
    Line(3, "RRE  FRR GGE"),
    Line(1, "CBCDEFF#GG# Ad*8/9D/8R*8D/8R*8D/8R*8D/8R*8D/8R*9D*8/9G/8R*8G/8R*9 Gd*8/9C/8R*8C/8R*8C/8R*8C/8R*8C/8R*8C/8R*8F/8R*8F/8R*9"),
    Line(2, "ARR RC/2BbR *4Bb/2A"),
    Line(3, "FRR RF#/2GR *2REF"),
    Line(1, "FDG*3FE      /3FCBCDEFGG# *3A/2BbR*2B"),
    Line(2, "/3RRBbRACRGC *3ARR        /3RCEb*3/2DR*2/3RDF*3"),
    Line(3, "dBb/3CRRCRR  *3FRR        F/2BbR*2G"),
    Line(1, "/2CR*2C#/2DR      *4dF/2E         *2F/2Rd"),
    Line(2, "/2ER*2/3REG*3/2FR *4dA/2R         *2A/2R"),
    Line(3, "/2CR*2A/2BbR      *2/3dCFACAFCuGBb *3dFuFR"),
};

// The trio's row in the tune table repeats this 324 as a literal; nothing ties the two together,
// so change both.
constexpr std::uint16_t TrioTickLength = 324;

}  // namespace

void BuildTrio(music::Music& music) {
    // sizeof works as an element count here because char is one byte and these are arrays, not
    // pointers: the counts passed are 1, 3 and 3. Measuring with strlen would run past the first
    // array, which has no terminator.
    music.Voice1(OpeningVoice1, sizeof OpeningVoice1);
    music.Voice2(OpeningVoice2, sizeof OpeningVoice2);
    music.Voice3(OpeningVoice3, sizeof OpeningVoice3);
    // The pass loop is the outer one, so the whole section goes out before it repeats: 15 lines
    // twice, then 12 lines twice for the next section.
    for (int pass = 0; pass < 2; ++pass)
        for (const TuneLine& line : SectionA) Send(music, line);
    for (int pass = 0; pass < 2; ++pass)
        for (const TuneLine& line : SectionB) Send(music, line);
    music.SetTickLength(TrioTickLength);
}

}  // namespace tunes
