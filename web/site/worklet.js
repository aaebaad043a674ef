// Plays the chunks a render sends, in order, and tells the page where in
// the stream the sound is and how much waits. A chunk may say where in the
// stream it starts (`at`; else it follows the one before), so that a loop
// that wraps back to its start is told as the place it is, and that the
// sound rises from silence there (`fade`: the pass before ended with the
// end time's fade). It starts once a little is buffered (or the render is
// done), and counts a dropout whenever the queue runs dry before the end.
const StartSeconds = 0.25;
const FadeFrames = 240;  // 5 ms of rise where the sound starts inside a tune or a loop wraps
const ReportBlocks = 8;  // a position report every 8 blocks of 128 frames

class SpeakerPlayer extends AudioWorkletProcessor {
    constructor() {
        super();
        this.queue = [];     // {samples, at}
        this.offset = 0;     // into queue[0]
        this.buffered = 0;   // frames waiting
        this.played = 0;     // the stream's frame that plays next (from the start message on)
        this.frames = 0;     // frames played since the start, across every wrap
        this.next = 0;       // the stream's frame after the last one queued
        this.started = false;
        this.ended = false;  // no more chunks will come
        this.stopped = false;
        this.dropouts = 0;
        this.blocks = 0;
        this.fade = FadeFrames;  // frames of fade-in done (FadeFrames: none to do)
        this.port.onmessage = (e) => {
            const m = e.data;
            if (m.type === "start") {
                this.played = this.next = m.played;
                this.fade = m.fade ? 0 : FadeFrames;
            } else if (m.type === "chunk") {
                this.Queue(m.samples, m.at ?? this.next, !!m.fade);
            } else if (m.type === "end") {
                this.ended = true;
            } else if (m.type === "stop") {
                this.stopped = true;
            }
        };
    }

    // Queues `samples`, which start at the stream's frame `at`; `fade`: the
    // sound starts again there, rising along a half cosine as the command
    // line's loop does (no corner where it starts, none where it ends).
    Queue(samples, at, fade) {
        if (fade) this.fade = 0;
        if (this.fade < FadeFrames) {
            const n = Math.min(FadeFrames - this.fade, samples.length);
            for (let k = 0; k < n; ++k) samples[k] *= 0.5 - 0.5 * Math.cos(Math.PI * (this.fade + k) / FadeFrames);
            this.fade += n;
        }
        this.queue.push({ samples, at });
        this.buffered += samples.length;
        this.next = at + samples.length;
    }

    process(inputs, outputs) {
        if (this.stopped) return false;
        const out = outputs[0][0];
        if (!this.started) this.started = this.ended || this.buffered >= StartSeconds * sampleRate;
        let i = 0;
        if (this.started) {
            while (i < out.length && this.queue.length > 0) {
                const chunk = this.queue[0];
                const n = Math.min(out.length - i, chunk.samples.length - this.offset);
                out.set(chunk.samples.subarray(this.offset, this.offset + n), i);
                i += n;
                this.offset += n;
                this.played = chunk.at + this.offset;
                if (this.offset === chunk.samples.length) {
                    this.queue.shift();
                    this.offset = 0;
                }
            }
            this.frames += i;
            this.buffered -= i;
        }
        out.fill(0, i);
        const done = this.ended && this.queue.length === 0;
        if (this.started && !done && i < out.length) ++this.dropouts;
        if (done) {
            this.port.postMessage({ type: "ended", played: this.played, frames: this.frames, dropouts: this.dropouts });
            return false;
        }
        if (++this.blocks % ReportBlocks === 0) {
            this.port.postMessage({ type: "position", played: this.played, frames: this.frames, buffered: this.buffered,
                dropouts: this.dropouts });
        }
        return true;
    }
}

registerProcessor("speaker-player", SpeakerPlayer);
