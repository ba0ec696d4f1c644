// The sound chip's samples, made at 49716 Hz, played at the audio context's rate. The run's
// worker posts them as they are made (Int16Array messages) to the port the page hands over (the
// feed); they wait in a queue, which starts to play once a cushion of about 40 ms is queued and
// starts over with a new cushion if it runs dry. Resampling is linear interpolation between
// neighbouring samples. Every 100 ms or so the node reports to the worker how many samples came
// in, how many were not zero, and the queue length, which the worker's pacing follows.
class ChipPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.sourceRate = o.sourceRate;
    this.step = o.sourceRate / sampleRate;
    this.cushion = Math.round((o.sourceRate * o.cushionMs) / 1000);
    this.ring = new Float32Array(1 << 17);  // 2.6 s
    this.mask = this.ring.length - 1;
    this.written = 0;  // samples ever queued
    this.position = 0; // the play position, in samples ever queued (fractional)
    this.playing = false;
    this.samplesIn = 0;
    this.nonZero = 0;
    this.underruns = 0;
    this.blocks = 0;
    this.reportEvery = Math.max(1, Math.round((sampleRate * 0.1) / 128));
    this.feed = null;
    this.port.onmessage = (e) => {
      this.feed = e.data.feed;
      this.feed.onmessage = (m) => this.take(m.data);
    };
  }

  take(samples) {
    const ring = this.ring, mask = this.mask;
    let w = this.written;
    for (let i = 0; i < samples.length; ++i) {
      const s = samples[i];
      if (s !== 0) ++this.nonZero;
      ring[w & mask] = s / 32768;
      ++w;
    }
    this.written = w;
    this.samplesIn += samples.length;
    // A queue longer than the ring keeps its newest part.
    if (this.written - this.position > this.ring.length - 2) {
      this.position = this.written - (this.ring.length - 2);
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.playing && this.written - this.position >= this.cushion) this.playing = true;
    let i = 0;
    if (this.playing) {
      const ring = this.ring, mask = this.mask, step = this.step;
      let p = this.position;
      for (; i < out.length; ++i) {
        const at = Math.floor(p);
        if (at + 1 >= this.written) {
          this.playing = false;
          ++this.underruns;
          break;
        }
        const f = p - at;
        out[i] = ring[at & mask] * (1 - f) + ring[(at + 1) & mask] * f;
        p += step;
      }
      this.position = p;
    }
    out.fill(0, i);
    if (++this.blocks % this.reportEvery === 0) this.report();
    return true;
  }

  report() {
    const stats = {
      samplesIn: this.samplesIn,
      nonZero: this.nonZero,
      underruns: this.underruns,
      queuedMs: this.playing ? ((this.written - this.position) * 1000) / this.sourceRate : -1,
    };
    if (this.feed !== null) this.feed.postMessage(stats);
  }
}

registerProcessor('chip-player', ChipPlayer);
