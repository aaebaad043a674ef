// The tune notation's colours in the editor: a tokenizer of the rows as the
// reader takes them (comments, directives, voice rows), one line at a time,
// and the style of each kind of token. What is wrong the diagnostics say;
// here a character the notation does not know is only coloured as such.
import { HighlightStyle, StreamLanguage, syntaxHighlighting } from "@codemirror/language";
import { Tag, tags } from "@lezer/highlight";

// Each voice's prefix in the voice's colour, as in the roll.
const voiceTags = [Tag.define(tags.labelName), Tag.define(tags.labelName), Tag.define(tags.labelName)];
const restTag = Tag.define(tags.literal);
const octaveTag = Tag.define(tags.operator);
const lengthTag = Tag.define(tags.number);

const Directives = new Set(["tick", "engine", "repeat", "end"]);

// Returns the token name of what `stream` stands on in a voice's notation.
function NotationToken(stream) {
    if (stream.eatSpace()) return null;
    if (stream.match(/^[A-G][#b]?/)) return "note";
    const c = stream.next();
    if (c === "R") return "rest";
    if (c === "u" || c === "d") return "octave";
    if (c === "*" || c === "/") {
        stream.match(/^[1-9]/);
        return "length";
    }
    if (c === "3") return "length";
    return "invalid";
}

// After a directive's word: its value, a number or an engine's name.
function ValueToken(stream) {
    if (stream.eatSpace()) return null;
    if (stream.match(/^\d+/)) return "number";
    if (stream.match(/^\w+/)) return "atom";
    stream.next();
    return "invalid";
}

const tuneParser = {
    name: "tune",
    startState: () => ({ row: "start" }),  // start, notation or value: what the rest of the row is
    copyState: (s) => ({ ...s }),
    token(stream, state) {
        if (stream.sol()) state.row = "start";
        if (state.row === "notation") return NotationToken(stream);
        if (state.row === "value") return ValueToken(stream);
        // The row's start: blanks may indent anything.
        if (stream.eatSpace()) return null;
        if (stream.peek() === "#") {
            stream.skipToEnd();
            return "comment";
        }
        const voice = stream.match(/^([1-3]): ?/);
        if (voice) {
            state.row = "notation";
            return `voice${voice[1]}`;
        }
        const word = stream.match(/^\w+/);
        state.row = "value";
        if (word && Directives.has(word[0])) return "keyword";
        if (!word) stream.next();
        return "invalid";
    },
    tokenTable: {
        voice1: voiceTags[0], voice2: voiceTags[1], voice3: voiceTags[2],
        note: tags.atom, rest: restTag, octave: octaveTag, length: lengthTag,
    },
};

// Colours dark enough to read on the editor's near-white (4.5:1 at least).
const tuneStyle = HighlightStyle.define([
    { tag: voiceTags[0], color: "#1f5fa8", fontWeight: "bold" },
    { tag: voiceTags[1], color: "#a0461a", fontWeight: "bold" },
    { tag: voiceTags[2], color: "#2e7d32", fontWeight: "bold" },
    { tag: tags.atom, color: "#1d1d1b" },
    { tag: restTag, color: "#6b6a64" },
    { tag: octaveTag, color: "#7b1fa2" },
    { tag: lengthTag, color: "#80500a" },
    { tag: tags.keyword, color: "#6a3d9a", fontWeight: "bold" },
    { tag: tags.number, color: "#80500a" },
    { tag: tags.comment, color: "#6b6a64", fontStyle: "italic" },
    { tag: tags.invalid, color: "#c62828" },
]);

export const tuneLanguage = [StreamLanguage.define(tuneParser), syntaxHighlighting(tuneStyle)];
