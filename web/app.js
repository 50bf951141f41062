// The playground page: the chain editor, the address, the pictures. The
// library itself runs in worker.js.
'use strict';

const OPTIONS = self.IMAGE_OPTIONS;
const byName = new Map(OPTIONS.map((option) => [option.name, option]));
const $ = (id) => document.getElementById(id);

const page = {
  steps: [],            // {name, values: [word]} for a known option, or {raw: 'words'}
  src: null,            // the address's src, or null for the sample
  sourceName: 'coffee.bmp',
  extraFiles: new Map(),  // name -> bytes, for -composite and -morph
  worker: null,
  ready: false,
  lastLoad: null,       // the message that loaded the current picture, sent again to a new worker
  loadId: 0,
  runId: 0,
  runStart: 0,
  resultBmp: null,
  timer: 0,
};

// ---- the chain ------------------------------------------------------------

function stepsFromWords(words) {
  return self.splitChain(words).map((group) => {
    const option = byName.get(group[0]);
    if (option && group.length - 1 === option.values.length) return { name: group[0], values: group.slice(1) };
    return { raw: group.join(' ') };
  });
}

function chainOf(steps) {
  return steps.flatMap((step) => (step.raw !== undefined ? self.chainWords(step.raw) : [step.name, ...step.values]));
}

// A word as a POSIX shell reads it back.
function quote(word) {
  return /^[A-Za-z0-9_.,:/+=@%^-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
}

// The words of a typed command line: shell quoting, an optional leading
// "image", and redirections at the end left out.
function commandWords(text) {
  const words = [];
  const pattern = /'([^']*)'|"([^"]*)"|(\S+)/g;
  for (let m; (m = pattern.exec(text));) words.push(m[1] ?? m[2] ?? m[3]);
  if (words[0] === 'image') words.shift();
  const redirect = words.findIndex((word) => word === '<' || word === '>' || /^[<>]/.test(word));
  return redirect < 0 ? words : words.slice(0, redirect);
}

function commandLine() {
  const words = chainOf(page.steps).map(quote);
  return ['image', ...words, '<', quote(page.sourceName), '>', 'result.bmp'].join(' ');
}

function updateAddress() {
  const query = ['chain=' + encodeURIComponent(chainOf(page.steps).join(' '))];
  if (page.src) query.push('src=' + encodeURIComponent(page.src));
  history.replaceState(null, '', '?' + query.join('&'));
}

function chainChanged({ render = true } = {}) {
  if (render) renderSteps();
  $('command-line').value = commandLine();
  updateAddress();
  clearTimeout(page.timer);
  page.timer = setTimeout(runChain, 250);
}

function button(text, label, onClick, disabled = false) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = text;
  b.setAttribute('aria-label', label);
  b.title = label;
  b.disabled = disabled;
  b.addEventListener('click', onClick);
  return b;
}

function renderSteps() {
  const list = $('steps');
  list.replaceChildren();
  page.steps.forEach((step, index) => {
    const item = document.createElement('li');
    item.dataset.index = index;
    const line = document.createElement('div');
    line.className = 'line';
    const name = document.createElement('span');
    name.className = 'name';
    const about = document.createElement('p');
    about.className = 'about';
    const option = byName.get(step.name);
    if (step.raw !== undefined) {
      item.className = 'unknown';
      const first = self.chainWords(step.raw)[0] || '';
      const known = byName.get(first);
      name.textContent = first || '(empty)';
      about.textContent = known
        ? `${first} takes ${known.values.length} value${known.values.length === 1 ? '' : 's'}: ${known.values.map((v) => v.name).join(', ') || 'none'}.`
        : 'Not an option of the tool; edit the words or remove the step.';
      const input = document.createElement('input');
      input.type = 'text';
      input.className = 'words';
      input.value = step.raw;
      input.setAttribute('aria-label', `Words of step ${index + 1}`);
      input.addEventListener('change', () => {
        const replaced = stepsFromWords(self.chainWords(input.value));
        page.steps.splice(index, 1, ...replaced);
        chainChanged();
      });
      line.append(name, input);
    } else {
      name.textContent = step.name;
      about.textContent = option.about;
      line.append(name);
      option.values.forEach((value, v) => {
        const label = document.createElement('label');
        label.textContent = value.name;
        const input = document.createElement('input');
        input.type = 'text';
        input.value = step.values[v];
        input.dataset.value = v;
        input.setAttribute('aria-label', `${step.name} ${value.name}`);
        if (value.kind === 'file') input.setAttribute('list', 'extra-list');
        else if (value.kind !== 'word') input.inputMode = value.kind === 'int' ? 'numeric' : 'decimal';
        input.addEventListener('input', () => {
          step.values[v] = input.value.trim();
          chainChanged({ render: false });
        });
        label.append(input);
        line.append(label);
      });
    }
    const tools = document.createElement('span');
    tools.className = 'tools';
    const move = (to) => () => {
      const [moved] = page.steps.splice(index, 1);
      page.steps.splice(to, 0, moved);
      chainChanged();
    };
    tools.append(
      button('↑', `Move step ${index + 1} up`, move(index - 1), index === 0),
      button('↓', `Move step ${index + 1} down`, move(index + 1), index === page.steps.length - 1),
      button('×', `Remove step ${index + 1}`, () => { page.steps.splice(index, 1); chainChanged(); }));
    line.append(tools);
    item.append(line, about);
    list.append(item);
  });
}

function setupEditor() {
  const select = $('add-option');
  for (const option of OPTIONS) {
    const entry = document.createElement('option');
    entry.value = option.name;
    entry.textContent = option.name + option.values.map((v) => ` <${v.name}>`).join('');
    select.append(entry);
  }
  const showAbout = () => { $('add-about').textContent = byName.get(select.value).about; };
  select.addEventListener('change', showAbout);
  showAbout();
  $('add-button').addEventListener('click', () => {
    const option = byName.get(select.value);
    page.steps.push({ name: option.name, values: option.values.map((v) => v.start) });
    chainChanged();
    const inputs = $('steps').lastElementChild.querySelectorAll('input');
    if (inputs.length) inputs[0].focus();
  });
  const commandInput = $('command-line');
  const takeCommand = () => {
    page.steps = stepsFromWords(commandWords(commandInput.value));
    chainChanged();
  };
  commandInput.addEventListener('keydown', (event) => { if (event.key === 'Enter') takeCommand(); });
  commandInput.addEventListener('change', takeCommand);
  $('copy-button').addEventListener('click', async () => {
    const text = commandLine();
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      commandInput.value = text;
      commandInput.select();
      document.execCommand('copy');
    }
    $('status').textContent = 'Command line copied.';
  });
  $('run-button').addEventListener('click', runChain);
  $('stop-button').addEventListener('click', stop);
  const datalist = document.createElement('datalist');
  datalist.id = 'extra-list';
  document.body.append(datalist);
}

// ---- the worker -----------------------------------------------------------

function startWorker() {
  page.ready = false;
  page.worker = new Worker('worker.js');
  page.worker.onmessage = (event) => receive(event.data);
  page.worker.onerror = (event) => {
    event.preventDefault();
    failed('The engine stopped: ' + (event.message || 'an unknown failure') + '. It has been restarted; run again.');
    restartWorker();
  };
  for (const [name, bytes] of page.extraFiles) page.worker.postMessage({ type: 'file', name, bytes });
  if (page.lastLoad) {
    page.lastLoad.replay = true;  // loaded again, not run again
    page.worker.postMessage(page.lastLoad);
  }
}

function restartWorker() {
  page.worker.terminate();
  startWorker();
}

function stop() {
  page.runId++;  // whatever the old worker still sends is stale
  restartWorker();
  setRunning(false);
  failed('Stopped. Change the chain or press Run to try again.');
}

function setRunning(running) {
  $('stop-button').disabled = !running;
  $('run-button').disabled = running;
}

function failed(message) {
  setRunning(false);
  $('error').textContent = message;
  $('error').hidden = false;
  $('status').textContent = '';
  document.body.dataset.state = 'error';
}

function receive(message) {
  if (message.type === 'ready') {
    page.ready = true;
    return;
  }
  if (message.type === 'fatal') return failed(message.message);
  if (message.type === 'loaded' && message.id === page.loadId) {
    drawPixels($('original'), message);
    $('original-size').textContent = `${message.width} × ${message.height}`;
    if (!page.lastLoad.replay) runChain();
    page.lastLoad.replay = false;
    return;
  }
  if (message.id !== page.runId && message.id !== page.loadId) return;
  if (message.type === 'error') {
    showTimings(message.steps || [], null);
    clearResult();
    return failed(message.message);
  }
  if (message.type === 'result') showResult(message);
}

function runChain() {
  clearTimeout(page.timer);
  if (!page.lastLoad) return failed('No picture is open: open one with the button or drop one on the page.');
  $('error').hidden = true;
  $('result-sha256').textContent = '';
  for (const [index, step] of page.steps.entries()) {
    if (step.raw !== undefined) continue;  // the library says what is wrong with it
    const missing = byName.get(step.name).values.findIndex((v, i) => step.values[i] === '');
    if (missing >= 0) {
      clearResult();
      return failed(`Step ${index + 1} (${step.name}) needs a value for ${byName.get(step.name).values[missing].name}.`);
    }
  }
  page.runId++;
  page.runStart = performance.now();
  setRunning(true);
  document.body.dataset.state = 'running';
  $('status').textContent = 'Running…';
  page.worker.postMessage({ type: 'run', id: page.runId, words: chainOf(page.steps) });
}

// ---- pictures -------------------------------------------------------------

function drawPixels(canvas, { width, height, rgba }) {
  canvas.width = width;
  canvas.height = height;
  if (width > 0 && height > 0)
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, width * height * 4), width, height), 0, 0);
  applyZoom();
}

function clearResult() {
  const canvas = $('result');
  canvas.width = canvas.height = 0;
  $('result-size').textContent = '';
  page.resultBmp = null;
  $('download-bmp').disabled = $('download-png').disabled = true;
}

function showResult(message) {
  drawPixels($('result'), message);
  $('result-size').textContent = `${message.width} × ${message.height}`;
  page.resultBmp = message.bmp;
  $('download-bmp').disabled = false;
  $('download-png').disabled = message.width === 0 || message.height === 0;
  showTimings(message.steps, message.writeMs);
  $('result-sha256').textContent = message.sha256;
  setRunning(false);
  const total = performance.now() - page.runStart;
  $('status').textContent = `Done in ${total.toFixed(0)} ms.`;
  document.body.dataset.state = 'done';
}

function showTimings(steps, writeMs) {
  const body = $('timings').tBodies[0];
  body.replaceChildren();
  const row = (what, ms) => {
    const tr = body.insertRow();
    tr.insertCell().textContent = what;
    tr.insertCell().textContent = ms.toFixed(1) + ' ms';
  };
  for (const step of steps) row(step.words, step.ms);
  if (writeMs !== null) row('BMP writing and SHA-256', writeMs);
}

function applyZoom() {
  const zoom = $('zoom').value;
  for (const canvas of [$('original'), $('result')]) {
    canvas.classList.toggle('fit', zoom === 'fit');
    canvas.classList.toggle('pixels', zoom !== 'fit' && Number(zoom) > 1);
    canvas.style.width = zoom === 'fit' ? '' : canvas.width * Number(zoom) + 'px';
  }
}

// Pictures in BMP go to the library's reader; anything else the browser
// decodes, and its pixels go to the library.
async function openBytes(bytes, name) {
  page.sourceName = name;
  $('source-name').textContent = name;
  $('command-line').value = commandLine();
  page.loadId = ++page.runId;
  if (bytes[0] === 0x42 && bytes[1] === 0x4d) {
    page.lastLoad = { type: 'load', id: page.loadId, bytes: bytes.buffer };
  } else {
    let bitmap;
    try {
      bitmap = await createImageBitmap(new Blob([bytes]), { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    } catch {
      return failed(`${name} is not a picture this browser can decode (nor a BMP file).`);
    }
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    let pixels;
    try {
      pixels = context.getImageData(0, 0, bitmap.width, bitmap.height);
    } catch (e) {
      return failed(`The browser cannot give the pixels of ${name}: ${e.message}.`);
    }
    page.lastLoad = { type: 'load', id: page.loadId, rgba: pixels.data.buffer, width: bitmap.width, height: bitmap.height };
  }
  document.body.dataset.state = 'running';
  $('status').textContent = 'Reading the picture…';
  // Posting copies the pixels; this copy stays for a restarted worker.
  page.worker.postMessage(page.lastLoad);
}

async function openUrl(url) {
  let response;
  try {
    response = await fetch(url);
    if (!response.ok) throw new Error(`the server answered ${response.status} ${response.statusText}`);
  } catch (e) {
    return failed(`The picture ${url} cannot be fetched: ${e.message}.`);
  }
  const name = decodeURIComponent(new URL(url, location.href).pathname.split('/').pop() || 'picture');
  await openBytes(new Uint8Array(await response.arrayBuffer()), name);
}

async function openFile(file) {
  page.src = null;  // a file of this machine is not in the link
  updateAddress();
  await openBytes(new Uint8Array(await file.arrayBuffer()), file.name);
}

async function addExtraFiles(files) {
  for (const file of files) {
    const name = file.name.replace(/\s+/g, '_');
    const bytes = await file.arrayBuffer();
    page.extraFiles.set(name, bytes);
    page.worker.postMessage({ type: 'file', name, bytes });
  }
  $('extra-names').textContent = [...page.extraFiles.keys()].join(', ');
  $('extra-list').replaceChildren(...[...page.extraFiles.keys()].map((name) => Object.assign(document.createElement('option'), { value: name })));
  runChain();
}

function setupPictures() {
  $('file-input').addEventListener('change', (event) => event.target.files[0] && openFile(event.target.files[0]));
  $('extra-input').addEventListener('change', (event) => addExtraFiles(event.target.files));
  $('zoom').addEventListener('change', applyZoom);
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', (event) => {
    if (!event.relatedTarget) document.body.classList.remove('dragging');
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    const file = event.dataTransfer.files[0];
    if (file) openFile(file);
  });
  const base = () => page.sourceName.replace(/\.[^.]*$/, '') + '-result';
  const download = (blob, name) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  };
  $('download-bmp').addEventListener('click', () => download(new Blob([page.resultBmp], { type: 'image/bmp' }), base() + '.bmp'));
  $('download-png').addEventListener('click', () => $('result').toBlob((blob) => download(blob, base() + '.png'), 'image/png'));
}

// ---- start ----------------------------------------------------------------

function start() {
  const params = new URLSearchParams(location.search);
  page.src = params.get('src');
  page.steps = stepsFromWords(self.chainWords(params.get('chain') || ''));
  setupEditor();
  setupPictures();
  renderSteps();
  $('command-line').value = commandLine();
  startWorker();
  openUrl(page.src || 'coffee.bmp');
  // Offline once loaded: a service worker keeps the site (secure contexts only).
  if ('serviceWorker' in navigator && window.isSecureContext)
    navigator.serviceWorker.register('sw.js').catch(() => {});
}

start();
