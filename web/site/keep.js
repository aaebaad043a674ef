// What the page keeps of the user's work: the draft in this browser, saved
// as it changes, and the share link, which carries the same draft
// compressed in the address's fragment. A draft is {name, text, model,
// speed (the field's text), mute: [voices], engine ("" for the tune's own),
// volume (the slider's text), silenced: bool, place}; its place is where
// the user was, {clock (seconds), loop: bool, section: [start, end] or
// null, cursor (the editor's), top (the editor's scroll)}. The volume,
// its mute and the place are this browser's: links leave them out.
//
// Each tab keeps its own draft (sessionStorage, which a reload keeps), so
// that two tabs open at once never take each other's work on a reload;
// the draft last saved in any tab is also kept for the next visit
// (localStorage).

const DraftKey = "speaker.draft";

export const Defaults = {
    name: "untitled.tune", text: "", model: "pc", speed: "1", mute: [], engine: "", volume: "100", silenced: false,
    place: null,
};

// The place of a draft, or null where it holds none that reads.
function CleanPlace(raw) {
    if (!raw || typeof raw !== "object") return null;
    const number = (v) => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : 0);
    const section = Array.isArray(raw.section) && raw.section.length === 2 && raw.section.every((v) => typeof v === "number")
        ? raw.section : null;
    return { clock: number(raw.clock), loop: raw.loop === true, section, cursor: Math.floor(number(raw.cursor)), top: number(raw.top) };
}

// A draft from anything stored or linked: unknown fields are dropped and
// missing or mistyped ones take their defaults, so an old or hand-made
// record never breaks the page.
function Clean(raw) {
    const d = { ...Defaults };
    if (!raw || typeof raw !== "object") return d;
    for (const key of ["name", "text", "model", "speed", "engine", "volume"]) {
        if (typeof raw[key] === "string") d[key] = raw[key];
        else if (typeof raw[key] === "number") d[key] = String(raw[key]);
    }
    if (typeof raw.silenced === "boolean") d.silenced = raw.silenced;
    if (Array.isArray(raw.mute)) d.mute = raw.mute.filter((v) => v === 1 || v === 2 || v === 3);
    d.place = CleanPlace(raw.place);
    return d;
}

// The storage named; with storage turned off the property itself throws.
const Kept = (storage) => (storage === "session" ? sessionStorage : localStorage);

let lastSaved = null;  // the record this tab last kept for the next visit

// Saves `draft` for this tab and for the next visit; false when the browser
// keeps nothing (storage off or full). `leaving`: the tab is going (a
// reload, a close), and its place is saved; the next visit's draft is only
// brought up to date where it is still this tab's, not another's saved since.
export function SaveDraft(draft, leaving = false) {
    const record = JSON.stringify(draft);
    try {
        Kept("session").setItem(DraftKey, record);
        const local = Kept("local");
        if (!leaving || local.getItem(DraftKey) === lastSaved) {
            local.setItem(DraftKey, record);
            lastSaved = record;
        }
        return true;
    } catch {
        return false;
    }
}

// The draft this tab saved (before a reload), else the one saved last in
// any tab, or null.
export function LoadDraft() {
    const Stored = (storage) => {
        try {
            return Kept(storage).getItem(DraftKey);
        } catch {
            return null;
        }
    };
    const own = Stored("session"), last = Stored("local");
    if (own === null || own === last) lastSaved = last;
    for (const stored of [own, last]) {
        try {
            if (stored !== null) return Clean(JSON.parse(stored));
        } catch {
            // unreadable: the next, or none
        }
    }
    return null;
}

// ---- Links -----------------------------------------------------------------

async function Pipe(bytes, transform) {
    const stream = new Blob([bytes]).stream().pipeThrough(transform);
    return new Uint8Array(await new Response(stream).arrayBuffer());
}

function Base64Url(bytes) {
    let binary = "";
    for (const b of bytes) binary += String.fromCharCode(b);
    return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function FromBase64Url(text) {
    const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
    return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

// The fragment of a link to `draft` (without the '#'): z= and the draft's
// JSON, short keys, deflated raw and in base64url, which needs no escaping
// in an address.
export async function LinkFragment(draft) {
    const short = { n: draft.name, t: draft.text, m: draft.model, s: draft.speed, u: draft.mute, e: draft.engine };
    const bytes = await Pipe(new TextEncoder().encode(JSON.stringify(short)), new CompressionStream("deflate-raw"));
    return `z=${Base64Url(bytes)}`;
}

// The draft a fragment carries: null when it carries none; throws when it
// is damaged. Links of the first form, name= and tune= in plain text, still
// open (with the default settings they never carried).
export async function FromFragment(fragment) {
    const params = new URLSearchParams(fragment);
    if (params.has("z")) {
        let short;
        try {
            const bytes = await Pipe(FromBase64Url(params.get("z")), new DecompressionStream("deflate-raw"));
            short = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
        } catch {
            throw new Error("This link is damaged (cut short or changed): its tune cannot be read.");
        }
        if (!short || typeof short.t !== "string") throw new Error("This link carries no tune.");
        return Clean({ name: short.n, text: short.t, model: short.m, speed: short.s, mute: short.u, engine: short.e });
    }
    if (params.has("tune")) return Clean({ name: params.get("name") || Defaults.name, text: params.get("tune") });
    return null;
}
