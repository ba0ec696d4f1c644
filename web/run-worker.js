// One run of a program, or one module of the player, in a worker of its own: the page (page.js)
// makes a worker for each run and ends it when the run has ended, so that the run's instance of
// the WebAssembly module, its emulated PC and its memory, last only as long as the run.
//
// The program draws into the panel's canvas, handed over as an OffscreenCanvas, at each of this
// worker's animation frames; its samples go straight to the page's AudioWorklet through a port.
// Where the browser lacks either, the worker does without: it posts the pictures to the page to
// draw, and waits on timers.
'use strict';

importScripts('bbsads.js');

const kWidth = 320, kHeight = 200;
const kFrameWaitMs = 50;  // a wait this short or shorter ends at the next animation frame
const kFrameMs = 16;  // what stands for an animation frame where a worker has none
const kStatsEveryMs = 100;

let instance = null;
let hidden = false;
let audio = null;  // the port to the worklet, once it has come
let heldSamples = [];  // samples made before it came
let queue = { ms: -1, fresh: false };
let audioStats = null;  // the worklet's last report

// --- Faults: any failure of the instance is one line for the page. -------------------------

let faulted = false;
function fault(what) {
  if (faulted) return;
  faulted = true;
  postMessage({ type: 'fault', text: String(what && what.message ? what.message : what) });
}
self.addEventListener('error', (e) => {
  e.preventDefault();
  fault(e.message || e.error || 'the run failed');
});
self.addEventListener('unhandledrejection', (e) => {
  e.preventDefault();
  fault(e.reason);
});

// The instance, from the module the page compiled once.
async function makeInstance(module) {
  if (instance === null) {
    instance = await createBbsads({
      // At once: the module is compiled, and a worker may instantiate it without waiting.
      instantiateWasm(imports, receive) {
        try {
          const i = new WebAssembly.Instance(module, imports);
          receive(i);
          return i.exports;
        } catch (e) {
          fault(e);
          return {};
        }
      },
      onAbort: fault,
      print: () => {},
      printErr: () => {},
    });
  }
  return instance;
}

function cString(text) {
  const bytes = new TextEncoder().encode(text);
  const at = instance._malloc(bytes.length + 1);
  instance.HEAPU8.set(bytes, at);
  instance.HEAPU8[at + bytes.length] = 0;
  return at;
}

// --- Pictures ------------------------------------------------------------------------------

function widen(level) {
  const v = level & 0x3f;
  return (v << 2) | (v >> 4);
}

class Picture {
  constructor(canvas) {
    this.context2d = canvas ? canvas.getContext('2d', { alpha: false }) : null;
    this.image = this.context2d ? this.context2d.createImageData(kWidth, kHeight) : null;
    // Without a canvas of its own: two buffers, one drawn by the page while the other is filled.
    this.spare = this.image ? null : [0, 1].map(() => new ArrayBuffer(kWidth * kHeight * 4));
    this.palette = new Uint32Array(256);
    this.indices = new Uint8Array(kWidth * kHeight);
    this.pending = null;  // the latest refresh the program made, not drawn yet
    this.number = -1;  // the refresh drawn last
    this.graphics = false;
    this.drawn = 0;
    this.refreshes = 0;
    this.lit = false;
  }

  // Draws the latest refresh, if there is a new one.
  draw() {
    if (this.pending === null) return;
    const { number, graphics } = this.pending;
    let words;
    if (this.image) {
      words = new Uint32Array(this.image.data.buffer);
    } else if (this.spare.length > 0) {
      words = new Uint32Array(this.spare.pop());
    } else {
      return;  // the page has not drawn the last one yet
    }
    this.pending = null;
    const heap = instance.HEAPU8;
    if (graphics) {
      const dac = instance._web_frame_dac();
      for (let i = 0; i < 256; ++i) {
        this.palette[i] = 0xff000000 | (widen(heap[dac + 3 * i + 2]) << 16) |
                          (widen(heap[dac + 3 * i + 1]) << 8) | widen(heap[dac + 3 * i]);
      }
      const pixels = instance._web_frame_pixels();
      this.indices.set(heap.subarray(pixels, pixels + kWidth * kHeight));
      const palette = this.palette, indices = this.indices;
      for (let i = 0; i < indices.length; ++i) words[i] = palette[indices[i]];
    } else {
      words.fill(0xff000000);  // text mode: the closing text follows
    }
    const lit = !this.lit && graphics && words.some((w) => w !== 0xff000000);
    if (this.image) {
      this.context2d.putImageData(this.image, 0, 0);
    } else {
      postMessage({ type: 'pixels', buffer: words.buffer }, [words.buffer]);
    }
    this.number = number;
    this.graphics = graphics !== 0;
    ++this.drawn;
    if (lit) {
      this.lit = true;
      postMessage({ type: 'lit', time: performance.timeOrigin + performance.now() });
    }
  }

  stats() {
    return { frameNumber: this.number, frameGraphics: this.graphics, framesDrawn: this.drawn,
             refreshes: this.refreshes };
  }
}

let picture = null;
let lastStats = 0;

function postStats(force) {
  const now = performance.now();
  if (!force && now - lastStats < kStatsEveryMs) return;
  lastStats = now;
  const stats = picture ? picture.stats() : {};
  stats.audio = audioStats;
  if (instance && program === 2) {
    stats.position = instance.UTF8ToString(instance._web_radplay_position());
  }
  postMessage({ type: 'stats', ...stats });
}

// The program's wait, once it has run ahead of the clock: the latest refresh is drawn, and the
// program goes on at the next animation frame. A longer wait (a hidden page) is a timer; one of
// 0 (a program that cannot keep up) only lets the worker take its messages.
function wait(ms) {
  if (picture) picture.draw();
  postStats(false);
  const toFrame = ms > 0 && ms <= kFrameWaitMs && !hidden;
  return new Promise((resolve) => {
    if (toFrame && typeof requestAnimationFrame === 'function') {
      requestAnimationFrame(() => resolve());
    } else {
      setTimeout(resolve, toFrame ? kFrameMs : ms);
    }
  });
}

// --- Sound ---------------------------------------------------------------------------------

function takeAudio(port) {
  audio = port;
  audio.onmessage = (e) => {
    audioStats = e.data;
    queue = { ms: e.data.queuedMs, fresh: true };
  };
  for (const s of heldSamples) audio.postMessage(s, [s.buffer]);
  heldSamples = [];
}

function post(s) {
  if (audio !== null) {
    audio.postMessage(s, [s.buffer]);
  } else if (heldSamples.length < 64) {
    heldSamples.push(s);
  }
}

// The samples go to the worklet in posts of at least 20 ms of them: the piece an animation frame
// makes waits to go with the next frame's, or goes alone when that frame is late. Each post wakes
// the audio thread, which costs the renderer more than the samples it carries.
const kPostAtLeastSamples = 994;  // 20 ms at the chip's rate
const kPieceWaitMs = 24;
let piece = null;  // samples that wait for more
let pieceTimer = 0;

function postPiece() {
  clearTimeout(pieceTimer);
  if (piece !== null) post(piece);
  piece = null;
}

function samples(s) {
  if (piece !== null) {
    const joined = new Int16Array(piece.length + s.length);
    joined.set(piece);
    joined.set(s, piece.length);
    s = joined;
  } else if (s.length < kPostAtLeastSamples) {
    pieceTimer = setTimeout(postPiece, kPieceWaitMs);
  }
  piece = s;
  if (piece.length >= kPostAtLeastSamples) postPiece();
}

// --- The run -------------------------------------------------------------------------------

let program = -1;

async function run(message) {
  program = message.program;
  picture = message.picture ? new Picture(message.canvas) : null;
  if (message.audio) takeAudio(message.audio);
  const inst = await makeInstance(message.module);
  if (message.advert) {
    const bytes = new Uint8Array(message.advert);
    inst.HEAPU8.set(bytes, inst._web_content_buffer(bytes.length));
    if (!inst._web_use_content()) throw new Error('advert.dat is no content block');
  }
  inst.bbsads = {
    frame: (number, graphics) => {
      if (picture) {
        picture.pending = { number, graphics };
        ++picture.refreshes;
      }
    },
    samples,
    playsSound: () => message.sound,
    audioQueueMs: () => {
      if (!queue.fresh) return -1;
      queue.fresh = false;
      return queue.ms;
    },
    hidden: () => hidden,
    wait,
    message: (text) => postMessage({ type: 'message', text }),
  };
  postMessage({ type: 'started', memoryBytes: inst.HEAPU8.length });
  const code = await inst.ccall('web_run', 'number', ['number'], [program], { async: true });
  postPiece();
  if (picture) picture.draw();
  postStats(true);
  postMessage({
    type: 'end', code, memoryBytes: inst.HEAPU8.length,
    html: picture ? inst.UTF8ToString(inst._web_text_html()) : '',
  });
}

// A module file for the player: its size first, then its bytes, as the command-line radplay
// checks them; then how long one pass through its order list plays.
async function check(message) {
  const inst = await makeInstance(message.module);
  const tooLong = inst.UTF8ToString(inst._web_radplay_check_length(message.file.size));
  if (tooLong !== '') {
    postMessage({ type: 'checked', fault: tooLong });
    return;
  }
  const bytes = new Uint8Array(await message.file.arrayBuffer());
  const at = inst._web_module_buffer(bytes.length);
  inst.HEAPU8.set(bytes, at);
  const faultLine = inst.UTF8ToString(inst._web_radplay_check());
  if (faultLine !== '') {
    postMessage({ type: 'checked', fault: faultLine });
    return;
  }
  const warnings = inst.UTF8ToString(inst._web_radplay_warnings());
  const passMs = inst._web_radplay_pass_ms(message.passLimitMs);
  postMessage({ type: 'checked', fault: '', warnings, passMs });
}

function key(code, modifiers) {
  if (instance === null) return;
  const at = cString(code.slice(0, 31));
  instance._web_key(at, modifiers);
  instance._free(at);
}

onmessage = (e) => {
  const m = e.data;
  const guard = (p) => Promise.resolve(p).catch(fault);
  switch (m.type) {
    case 'run': guard(run(m)); break;
    case 'check': guard(check(m)); break;
    case 'key': key(m.code, m.modifiers); break;
    case 'stop': if (instance) instance._web_stop(0); break;
    case 'hidden': hidden = m.hidden; break;
    case 'audio': takeAudio(m.port); break;
    case 'pixels': if (picture && picture.spare) picture.spare.push(m.buffer); break;
    case 'snapshot':
      postMessage({ type: 'snapshot', number: picture ? picture.number : -1,
                    indices: picture ? picture.indices.slice() : null,
                    palette: picture ? picture.palette.slice() : null });
      break;
    default: break;
  }
};
