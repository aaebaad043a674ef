// Plays the chunks a render sends, in order, and tells the page how far it
// has played and how much waits. It starts once a little is buffered (or
// the render is done), and counts a dropout whenever the queue runs dry
// before the end.
const StartSeconds = 0.25;
const FadeFrames = 240;  // 5 ms of fade-in where playing starts inside the sound
const ReportBlocks = 8;  // a position report every 8 blocks of 128 frames

class SpeakerPlayer extends AudioWorkletProcessor {
    constructor() {
        super();
        this.queue = [];
        this.offset = 0;     // into queue[0]
        this.buffered = 0;   // frames waiting
        this.played = 0;     // the stream's frames up to the one playing (from the start message on)
        this.started = false;
        this.ended = false;  // no more chunks will come
        this.stopped = false;
        this.dropouts = 0;
        this.blocks = 0;
        this.fade = 0;       // frames of fade-in done (FadeFrames: none to do)
        this.port.onmessage = (e) => {
            const m = e.data;
            if (m.type === "start") {
                this.played = m.played;
                this.fade = m.fade ? 0 : FadeFrames;
            } else if (m.type === "chunk") {
                const samples = m.samples;
                if (this.fade < FadeFrames) {
                    const n = Math.min(FadeFrames - this.fade, samples.length);
                    for (let k = 0; k < n; ++k) samples[k] *= (this.fade + k) / FadeFrames;
                    this.fade += n;
                }
                this.queue.push(samples);
                this.buffered += samples.length;
            } else if (m.type === "end") {
                this.ended = true;
            } else if (m.type === "stop") {
                this.stopped = true;
            }
        };
    }

    process(inputs, outputs) {
        if (this.stopped) return false;
        const out = outputs[0][0];
        if (!this.started) this.started = this.ended || this.buffered >= StartSeconds * sampleRate;
        let i = 0;
        if (this.started) {
            while (i < out.length && this.queue.length > 0) {
                const chunk = this.queue[0];
                const n = Math.min(out.length - i, chunk.length - this.offset);
                out.set(chunk.subarray(this.offset, this.offset + n), i);
                i += n;
                this.offset += n;
                if (this.offset === chunk.length) {
                    this.queue.shift();
                    this.offset = 0;
                }
            }
            this.played += i;
            this.buffered -= i;
        }
        out.fill(0, i);
        const done = this.ended && this.queue.length === 0;
        if (this.started && !done && i < out.length) ++this.dropouts;
        if (done) {
            this.port.postMessage({ type: "ended", played: this.played, dropouts: this.dropouts });
            return false;
        }
        if (++this.blocks % ReportBlocks === 0)
            this.port.postMessage({ type: "position", played: this.played, buffered: this.buffered, dropouts: this.dropouts });
        return true;
    }
}

registerProcessor("speaker-player", SpeakerPlayer);
