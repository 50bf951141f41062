// Runs the library off the page's thread, so the page stays responsive
// however long a chain takes (the page can end this worker and start a new one).
//
// Messages in:  {type: 'load', id, bytes}              a picture file the library reads (BMP)
//               {type: 'load', id, rgba, width, height} pixels the browser decoded
//               {type: 'file', name, bytes}            a file that -composite and -morph may name
//               {type: 'run', id, words}               a chain over the loaded picture
// Messages out: {type: 'ready'} once, then per request {type: 'loaded' | 'result' | 'error', id, ...}
importScripts('options.js', 'sha256.js', 'engine.js');

let engine = null;
let source = 0;  // the loaded picture (img_image *), 0 before the first load
const pending = [];

function lastError() {
  return engine.UTF8ToString(engine._img_last_error_message()) || 'the library gave no reason';
}

// Calls fn(out), where out points at a fresh pointer-sized slot; returns the slot's value.
function withOut(fn) {
  const out = engine._malloc(8);
  try {
    engine.HEAPU32[out >> 2] = 0;
    engine.HEAPU32[(out >> 2) + 1] = 0;
    const status = fn(out);
    return { status, value: engine.HEAPU32[out >> 2], second: engine.HEAPU32[(out >> 2) + 1] };
  } finally {
    engine._free(out);
  }
}

function copyIn(bytes) {
  const at = engine._malloc(Math.max(bytes.length, 1));
  if (!at) throw new Error('not enough memory for a picture of ' + bytes.length + ' bytes');
  engine.HEAPU8.set(bytes, at);
  return at;
}

function pixelsOf(image) {
  const width = engine._img_width(image), height = engine._img_height(image);
  const at = engine._img_pixels(image);
  const rgba = at ? engine.HEAPU8.slice(at, at + width * height * 4) : new Uint8Array(0);
  return { width, height, rgba };
}

function load(message) {
  let made;
  if (message.bytes) {
    const bytes = new Uint8Array(message.bytes);
    const at = copyIn(bytes);
    try {
      made = withOut((out) => engine._img_read_memory(at, bytes.length, out));
    } finally {
      engine._free(at);
    }
  } else {
    const rgba = new Uint8Array(message.rgba);
    const at = copyIn(rgba);
    try {
      made = withOut((out) => engine._img_from_rgba(at, message.width, message.height, message.width * 4, out));
    } finally {
      engine._free(at);
    }
  }
  if (made.status !== 0) return { type: 'error', id: message.id, message: 'The picture cannot be read: ' + lastError() + '.' };
  if (source) engine._img_destroy(source);
  source = made.value;
  const shown = pixelsOf(source);
  return { type: 'loaded', id: message.id, ...shown, transfer: [shown.rgba.buffer] };
}

// Applies one step's words to *slot (an img_image ** in the heap).
function applyStep(slot, words) {
  const strings = words.map((word) => {
    const size = engine.lengthBytesUTF8(word) + 1;
    const at = engine._malloc(size);
    engine.stringToUTF8(word, at, size);
    return at;
  });
  const list = engine._malloc(4 * Math.max(strings.length, 1));
  strings.forEach((at, i) => { engine.HEAPU32[(list >> 2) + i] = at; });
  try {
    return engine._img_apply(slot, strings.length, list);
  } finally {
    strings.forEach((at) => engine._free(at));
    engine._free(list);
  }
}

async function fingerprint(bytes) {
  if (self.crypto && self.crypto.subtle) {
    const digest = new Uint8Array(await self.crypto.subtle.digest('SHA-256', bytes));
    return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
  }
  return self.sha256Hex(bytes);
}

async function run(message) {
  if (!source) return { type: 'error', id: message.id, message: 'No picture is loaded yet.' };
  const copy = withOut((out) => engine._img_copy(source, out));
  if (copy.status !== 0) return { type: 'error', id: message.id, message: 'The picture cannot be copied: ' + lastError() + '.' };
  const slot = engine._malloc(4);
  engine.HEAPU32[slot >> 2] = copy.value;
  const steps = [];
  try {
    for (const words of self.splitChain(message.words)) {
      const start = performance.now();
      const status = applyStep(slot, words);
      const ms = performance.now() - start;
      if (status !== 0) {
        return { type: 'error', id: message.id, steps, failed: words.join(' '),
                 message: 'Step ' + (steps.length + 1) + ' (' + words.join(' ') + ') failed: ' + lastError() + '.' };
      }
      steps.push({ words: words.join(' '), ms });
    }
    const image = engine.HEAPU32[slot >> 2];
    const start = performance.now();
    const written = withOut((out) => engine._img_write_memory(image, engine.bmpFormat, 0, out, out + 4));
    if (written.status !== 0) return { type: 'error', id: message.id, steps, message: 'The result cannot be written as BMP: ' + lastError() + '.' };
    const bmp = engine.HEAPU8.slice(written.value, written.value + written.second);
    engine._img_free(written.value);
    const sha256 = await fingerprint(bmp);
    const writeMs = performance.now() - start;
    const shown = pixelsOf(image);
    return { type: 'result', id: message.id, steps, writeMs, sha256, bmp, ...shown,
             transfer: [bmp.buffer, shown.rgba.buffer] };
  } finally {
    const image = engine.HEAPU32[slot >> 2];
    if (image) engine._img_destroy(image);
    engine._free(slot);
  }
}

async function handle(message) {
  try {
    if (message.type === 'file') {
      engine.FS.writeFile(message.name, new Uint8Array(message.bytes));
      return null;
    }
    if (message.type === 'load') return load(message);
    if (message.type === 'run') return await run(message);
    return { type: 'error', id: message.id, message: 'Unknown request ' + message.type + '.' };
  } catch (e) {
    // A failure of the glue or an exhausted heap, not a refusal by the library.
    return { type: 'error', id: message.id, message: 'The engine failed: ' + (e && e.message ? e.message : e) + '.' };
  }
}

// Requests are answered one at a time, in order.
let queue = Promise.resolve();
function enqueue(message) {
  queue = queue.then(async () => {
    const reply = await handle(message);
    if (reply) {
      const transfer = reply.transfer || [];
      delete reply.transfer;
      self.postMessage(reply, transfer);
    }
  });
}

self.onmessage = (event) => (engine ? enqueue(event.data) : pending.push(event.data));

createImageEngine().then((module) => {
  engine = module;
  const format = 'bmp';
  engine.bmpFormat = engine._malloc(format.length + 1);
  engine.stringToUTF8(format, engine.bmpFormat, format.length + 1);
  self.postMessage({ type: 'ready' });
  pending.splice(0).forEach(enqueue);
}, (e) => self.postMessage({ type: 'fatal', message: 'The WebAssembly engine cannot start: ' + e + '.' }));
