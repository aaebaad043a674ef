// What every part of the page shares: the state of the text's reading and
// of the sound, the settings as the controls hold them, the status line,
// and which controls may act.

export const SampleRate = 48000;  // the module's output rate; the AudioContext runs at it too
export const $ = (id) => document.getElementById(id);

export const state = {
    analysis: null,      // the last reading of the text
    analyzedText: null,  // the text it belongs to
    analyzedName: null,
    analyzedRead: null,  // the settings it was read at (ReadSettings)
    sound: null,         // the version playing (or starting): {text, name, read, analysis}
    playing: null,       // what is playing: its context, worklet, position and render
    starting: null,      // the Play that is setting up its audio
    lastGood: null,      // the last reading without errors: the roll shows it while the text has some
    lastGoodText: null,  // its text
    position: 0,         // seconds: where the clock stands while nothing plays, and Play starts
};

// The speed field's number, or null while it holds none the command line
// takes (a number from 0.01 to 100).
export function FieldSpeed() {
    const field = $("speed");
    const speed = field.value.trim() === "" ? NaN : Number(field.value);
    return !field.validity.badInput && speed >= 0.01 && speed <= 100 ? speed : null;
}

let speedTaken = 1;  // the field's last good number: the text is read at it while the field holds none

// Says at the speed field whether it holds a speed; while it does not, the
// tune neither plays nor downloads.
export function CheckSpeed() {
    const speed = FieldSpeed();
    if (speed !== null) speedTaken = speed;
    $("speed").setAttribute("aria-invalid", String(speed === null));
    $("speed-error").textContent = speed === null ? "Speed is a number from 0.01 to 100." : "";
    ShowPlayable();
}

export function Settings() {
    const mute = [...document.querySelectorAll("[data-voice]")].filter((c) => c.checked).map((c) => Number(c.dataset.voice));
    const settings = { model: $("model").value, speed: FieldSpeed() ?? speedTaken, mute };
    if ($("engine").value) settings.engine = $("engine").value;
    return settings;
}

// The settings that read the text: the engine and speed time its notes.
export function ReadSettings() {
    const { speed, engine } = Settings();
    return engine ? { speed, engine } : { speed };
}

// The status line under the roll; `undo`, when given, is offered beside it.
export function Status(message, undo = null) {
    $("status").textContent = message;
    offeredUndo = undo;
    $("undo").hidden = !undo;
}

export let offeredUndo = null;

// The version the clock, roll and marks show: the one playing, else the
// last reading of the text; while that cannot play (errors, or no speed),
// the last that could, which the roll shows dimmed.
export function Shown() {
    if ((state.playing || state.starting) && state.sound) return state.sound;
    if (!Playable() && state.lastGood) return { text: state.lastGoodText, analysis: state.lastGood };
    return { text: state.analyzedText, analysis: state.analysis };
}

// Whether the last reading of the text found no errors and the speed field
// holds a speed: only then does the tune play or download.
export function Playable() {
    const a = state.analysis;
    return !!a && !a.error && a.errors === 0 && FieldSpeed() !== null;
}

export function ShowPlayable() {
    const playable = Playable();
    $("play").disabled = !playable && !state.playing;
    for (const id of ["wav", "midi", "dos", "png", "svg"]) $(id).disabled = !playable;
    $("stop").disabled = !state.playing && !state.starting && state.position === 0;
}

export function TuneName() {
    return $("name").value.trim() || "untitled.tune";
}

export function Clock(seconds) {
    const s = Math.max(0, seconds || 0);
    const m = Math.floor(s / 60);
    return `${m}:${(s - m * 60).toFixed(1).padStart(4, "0")}`;
}
