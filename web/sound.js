// The machine's sound on its way out: a queue of stream frames that the worker sends in chunks,
// played in order. Loaded twice: as the AudioWorklet's module (the processor below) and, where the
// browser has no AudioWorklet, as a plain script on the page, whose ScriptProcessorNode plays the
// same queue from the same messages.
//
// Messages in: {type: 'pcm', first, data: Int16Array of interleaved stereo}, {type: 'reset', position,
// gen} (drop what is queued and go on from that stream frame, fading in), {type: 'fade'} (a seek: fade
// out and hold until the reset), {type: 'pause', on} (fade out and hold, or go on fading in), {type:
// 'end'} (no more sound: running dry is then no underrun). Reports out: {type: 'played', position,
// contextTime, queued, underruns, underrunFrames, gen}: the stream frame the device starts playing at
// contextTime, and what lies queued (none while it holds, so that no clock runs on).
'use strict';

const PrebufferFrames = 2048;  // 46 ms
// Pauses and seeks fade over this many frames (6 ms): long enough not to click, short enough to feel
// immediate. Only what is heard fades; the stream itself is untouched.
const FadeFrames = 256;

class SoundQueue {
  constructor() {
    this.chunks = [];
    this.position = 0;  // the next stream frame to play
    this.started = false;
    this.playing = false;
    this.ended = false;
    this.underruns = 0;       // times the queue ran dry while sound was still coming
    this.underrunFrames = 0;  // frames of silence played for it (the stream waits meanwhile)
    this.dry = false;
    this.lastUnderrunAt = -1;  // the stream frame where it last ran dry
    this.gen = 0;       // the stretch of output the worker is sending (one more at every seek)
    this.gain = 1;      // what is heard of the stream, 0..1, moving by 1 / FadeFrames a frame
    this.paused = false;
    this.hold = false;  // a seek is under way: silent until the reset
  }

  held() { return this.paused || this.hold; }

  take(message) {
    if (message.type === 'pcm') {
      this.chunks.push(message);
      this.started = true;
    } else if (message.type === 'reset') {
      this.chunks = [];
      this.playing = false;
      this.position = message.position;
      this.ended = false;
      if (message.gen !== undefined) this.gen = message.gen;
      this.hold = false;
      this.gain = 0;
    } else if (message.type === 'fade') {
      this.hold = true;
    } else if (message.type === 'pause') {
      this.paused = !!message.on;
    } else if (message.type === 'end') {
      this.ended = true;
    }
  }

  queued() {
    let n = 0;
    for (const c of this.chunks) n += Math.max(0, c.first + (c.data.length >> 1) - Math.max(c.first, this.position));
    return n;
  }

  // Fills the two channels with what comes next. A chunk that starts after the position (the worker
  // went on from there after a reset) is reached through silence; when the queue runs dry the
  // stream waits, so that nothing is skipped and the picture, which follows the position, waits too.
  fill(left, right) {
    // Held and faded out: silence, and the stream stands still where it is.
    if (this.held() && this.gain === 0) {
      left.fill(0);
      right.fill(0);
      return;
    }
    this.fillStream(left, right);
    const target = this.held() ? 0 : 1;
    if (this.gain === target) return;
    const step = 1 / FadeFrames;
    for (let j = 0; j < left.length; ++j) {
      this.gain = target > this.gain ? Math.min(target, this.gain + step) : Math.max(target, this.gain - step);
      left[j] *= this.gain;
      right[j] *= this.gain;
    }
  }

  fillStream(left, right) {
    const n = left.length;
    let i = 0;
    // Starting (and after running dry), wait for a little sound in hand, so that the first chunks
    // are not played the moment each arrives; the stream does not move meanwhile.
    if (!this.playing) {
      if (this.queued() < PrebufferFrames && !this.ended) {
        left.fill(0);
        right.fill(0);
        return;
      }
      this.playing = true;
    }
    while (i < n && this.chunks.length) {
      const c = this.chunks[0], frames = c.data.length >> 1;
      if (c.first + frames <= this.position) {
        this.chunks.shift();
        continue;
      }
      if (c.first > this.position) {
        const k = Math.min(n - i, c.first - this.position);
        left.fill(0, i, i + k);
        right.fill(0, i, i + k);
        i += k;
        this.position += k;
        continue;
      }
      const at = this.position - c.first, k = Math.min(n - i, frames - at), d = c.data;
      for (let j = 0, s = 2 * at; j < k; ++j, s += 2) {
        left[i + j] = d[s] / 32768;
        right[i + j] = d[s + 1] / 32768;
      }
      i += k;
      this.position += k;
    }
    if (i < n) {
      left.fill(0, i);
      right.fill(0, i);
      if (this.started && !this.ended && !this.held()) {
        this.playing = false;
        if (!this.dry) {
          this.underruns++;
          this.lastUnderrunAt = this.position;
        }
        this.underrunFrames += n - i;
      }
      this.dry = true;
    } else {
      this.dry = false;
    }
  }

  report(position, contextTime) {
    const still = this.held() && this.gain === 0;
    return {type: 'played', position, contextTime, queued: still ? 0 : this.queued(), underruns: this.underruns,
            underrunFrames: this.underrunFrames, lastUnderrunAt: this.lastUnderrunAt, gen: this.gen,
            paused: this.paused};
  }
}

if (typeof registerProcessor === 'function') {
  // In the AudioWorklet: the page hands over the worker's port first; reports go to both.
  class SoundProcessor extends AudioWorkletProcessor {
    constructor() {
      super();
      this.queue = new SoundQueue();
      this.worker = null;
      this.quanta = 0;
      this.port.onmessage = (event) => {
        if (event.data.type === 'port') {
          this.worker = event.data.port;
          this.worker.onmessage = (e) => this.queue.take(e.data);
        } else {
          this.queue.take(event.data);  // the page's pause
        }
      };
    }
    process(inputs, outputs) {
      const out = outputs[0];
      const at = this.queue.position, time = currentTime;
      this.queue.fill(out[0], out[1] || out[0]);
      // About every 12 ms for the page's clock; every 46 ms for the worker's pacing, which moves the
      // report on by the time since (and at once when a stretch begins, a hold begins or ends, or the
      // queue runs dry), so that its thread is woken less.
      const q = this.quanta++;
      if (q % 4 === 0) {
        const report = this.queue.report(at, time);
        this.port.postMessage(report);
        const empty = report.queued === 0;
        if (this.worker && (q % 16 === 0 || report.gen !== this.toldGen || empty !== this.toldEmpty ||
                            report.underruns !== this.toldUnderruns)) {
          this.toldGen = report.gen;
          this.toldEmpty = empty;
          this.toldUnderruns = report.underruns;
          this.worker.postMessage(report);
        }
      }
      return true;
    }
  }
  registerProcessor('zendel-sound', SoundProcessor);
}
