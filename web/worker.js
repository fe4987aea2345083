// The page's Worker: the whole machine runs here, exactly as headless, and the web host (web_host.cpp)
// paces it by what the sound device has played. This side carries the messages: pictures and console
// text to the page, sound to the device's queue (sound.js), keys, the answer, seeks and pauses in.
'use strict';

const AudioRate = 44100;
const epochMs = () => performance.timeOrigin + performance.now();

const DemoWorker = {
  sound: null,         // the port to the sound queue (in the AudioWorklet, or on the page)
  audioOn: false,      // the device plays: its reports pace the machine
  report: null,        // the device's latest report, and when it came
  reportAt: 0,
  wall: {frame: 0, at: 0},  // without a device: the stream position on the steady clock
  lastClockPost: 0,
  sent: 0,             // stream frames handed to the device
  recent: [],          // without a device: the last sound made, handed over when it starts
  keys: [],            // {code, heardNs}, in order
  answer: null,
  coprocessor: true,
  seek: null,          // the page's newest seek request, {kind: 'tick' | 'time', value}
  paused: false,
  takenSeq: 0,         // the page's number of the newest seek the host has taken
  gen: 0,              // the stretch of output now playing: one more at every start and seek
  record: null,        // tests: every chunk handed to the device since output last began
  recordFrom: 0,       // its first stream frame
  wakeUps: [],
  channel: new MessageChannel(),

  post(message, transfer) { postMessage(message, transfer || []); },

  // --- called by the host ---
  consoleWrite(text, timeNs) { this.post({type: 'console', text, timeNs}); },
  wantInput(wanted) { this.post({type: 'wantInput', wanted}); },
  takeAnswer() {
    const a = this.answer;
    this.answer = null;
    return a;
  },
  runningOrder(json) { this.post({type: 'order', order: JSON.parse(json)}); },
  takeSeek() {
    const s = this.seek;
    this.seek = null;
    if (s) this.takenSeq = s.seq;
    return s;
  },
  replaying(on) { this.post({type: 'replaying', on}); },
  // Output begins at stream frame `sample` (the start, or where a seek landed): the device drops what
  // it holds and goes on from there, fading in; the page drops the stretch before.
  opened(tick, timeNs, sample, mode) {
    this.gen++;
    this.keys = [];
    this.sent = sample;
    this.recent = [];
    if (this.record) {
      this.record = [];
      this.recordFrom = sample;
    }
    this.wall = {frame: sample, at: epochMs()};
    this.lastClockPost = 0;
    if (this.sound) this.sound.postMessage({type: 'reset', position: sample, gen: this.gen});
    this.report = {position: sample, queued: 0};
    this.reportAt = performance.now();
    this.post({type: 'opened', tick, timeNs, sample, mode, gen: this.gen, seq: this.takenSeq});
    this.playedFrames();
  },
  videoMode(mode, timeNs) { this.post({type: 'mode', mode, timeNs}); },
  postFrame(indices, colours, timeNs, ticks) {
    this.post({type: 'frame', timeNs, ticks, indices, colours}, [indices.buffer, colours.buffer]);
  },
  postSound(data, first) {
    const message = {type: 'pcm', first, data};
    this.sent = first + (data.length >> 1);
    if (this.record) this.record.push(data.slice());
    if (this.audioOn && this.sound) {
      this.sound.postMessage(message, [data.buffer]);
    } else {
      this.recent.push(message);
      const played = this.playedFrames();
      while (this.recent.length > 1 && this.recent[0].first + (this.recent[0].data.length >> 1) < played)
        this.recent.shift();
    }
  },
  endSound() { if (this.sound) this.sound.postMessage({type: 'end'}); },
  // The stream frame the device is playing now: its last report moved on by the time since, but never
  // past what it holds. Without a device, the steady clock, which waits as a device would when the
  // machine falls behind.
  playedFrames() {
    const now = performance.now();
    if (this.audioOn) {
      if (!this.report) return 0;
      const moved = Math.min((now - this.reportAt) * AudioRate / 1000, this.report.queued);
      return this.report.position + Math.max(0, moved);
    }
    let p = this.paused ? this.wall.frame : this.wall.frame + (epochMs() - this.wall.at) * AudioRate / 1000;
    if (p > this.sent) {
      this.wall = {frame: this.sent, at: epochMs()};
      p = this.sent;
    }
    if (now - this.lastClockPost > 20) {
      this.lastClockPost = now;
      this.post({type: 'clock', frame: this.wall.frame, at: this.wall.at, sent: this.sent, paused: this.paused,
                 gen: this.gen});
    }
    return p;
  },
  takeKey() { return this.keys.length ? this.keys[0] : null; },
  dropKey() { this.keys.shift(); },
  stats(s) { this.post({type: 'stats', ...s}); },
  programEnded(code, timeNs) { this.post({type: 'ended', code, timeNs, soundFrames: this.sent}); },

  // The program's waits: a timer, then a message hop to resume it (nested timers are held to 4 ms).
  sleep(ms, wakeUp) {
    const resume = () => {
      this.wakeUps.push(wakeUp);
      this.channel.port2.postMessage(0);
    };
    if (ms > 0) setTimeout(resume, ms); else resume();
  },

  setAudio(on) {
    if (on === this.audioOn) return;
    const played = this.playedFrames();
    this.audioOn = on;
    if (on) {
      // The device goes on from where the steady clock stood, with the sound made since.
      this.report = null;
      this.sound.postMessage({type: 'reset', position: Math.floor(played), gen: this.gen});
      this.report = {position: Math.floor(played), queued: 0};
      this.reportAt = performance.now();
      for (const m of this.recent) this.sound.postMessage(m, [m.data.buffer]);
      this.recent = [];
    } else {
      this.wall = {frame: played, at: epochMs()};
      this.lastClockPost = 0;
      this.playedFrames();
    }
  },

  onMessage(m) {
    switch (m.type) {
      case 'start':
        this.coprocessor = m.coprocessor;
        if (m.record) this.record = [];
        this.sound = m.sound;
        if (this.sound) {
          this.sound.onmessage = (e) => {
            if (e.data.type === 'played' && this.audioOn && e.data.gen === this.gen) {
              this.report = e.data;
              this.reportAt = performance.now();
            }
          };
        }
        this.wall = {frame: 0, at: epochMs()};
        this.setAudio(!!m.audioOn && !!this.sound);
        // The page fetched the WebAssembly itself, to show its progress.
        if (m.wasm) Module.wasmBinary = m.wasm;
        importScripts('zendel.js');
        break;
      case 'answer': this.answer = m.text; break;
      case 'key': this.keys.push({code: m.code, heardNs: m.heardNs}); break;
      case 'audio': this.setAudio(m.on && !!this.sound); break;
      case 'seek':
        // The sound fades out now, while the machine gets there; it fades in from the new point.
        this.seek = {kind: m.kind, value: m.value, seq: m.seq};
        this.keys = [];
        if (this.sound) this.sound.postMessage({type: 'fade'});
        break;
      case 'pause':
        // Without a device the steady clock stops too (the device's queue holds by itself).
        if (m.on !== this.paused) {
          const played = this.playedFrames();
          this.paused = m.on;
          this.wall = {frame: played, at: epochMs()};
          this.lastClockPost = 0;
          this.playedFrames();
        }
        break;
      case 'sound': {
        // Tests: the sound handed to the device so far, as one buffer.
        const chunks = this.record || [];
        const total = chunks.reduce((n, c) => n + c.length, 0);
        const all = new Int16Array(total);
        let at = 0;
        for (const c of chunks) {
          all.set(c, at);
          at += c.length;
        }
        this.post({type: 'sound', data: all, first: this.recordFrom}, [all.buffer]);
        break;
      }
      case 'log':
        this.post({type: 'log', text: Module.calledRun ? UTF8ToString(Module._WebInputLog()) : ''});
        break;
    }
  },
};

DemoWorker.channel.port1.onmessage = () => DemoWorker.wakeUps.shift()();
onmessage = (event) => DemoWorker.onMessage(event.data);

var Module = {
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
  onAbort: (what) => DemoWorker.post({type: 'abort', what: String(what), calledRun: !!Module.calledRun}),
  locateFile: (path) => path,
};
