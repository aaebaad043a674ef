// What the page keeps of the user's work: the draft in this browser's
// localStorage, saved as it changes, and the share link, which carries the
// same draft compressed in the address's fragment. A draft is
// {name, text, model, speed (the field's text), mute: [voices], engine
// ("" for the tune's own), volume (the slider's text), silenced: bool}.
// The volume and its mute are this browser's: links leave them out.

const DraftKey = "speaker.draft";

export const Defaults = {
    name: "untitled.tune", text: "", model: "pc", speed: "1", mute: [], engine: "", volume: "100", silenced: false,
};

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
    return d;
}

// Saves `draft`; false when the browser keeps nothing (storage off or full).
export function SaveDraft(draft) {
    try {
        localStorage.setItem(DraftKey, JSON.stringify(draft));
        return true;
    } catch {
        return false;
    }
}

// The draft saved by the last visit, or null.
export function LoadDraft() {
    try {
        const stored = localStorage.getItem(DraftKey);
        return stored === null ? null : Clean(JSON.parse(stored));
    } catch {
        return null;
    }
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
