// The page: open an image (file input, drop or paste), enlarge it 2x or 4x
// with the package's createScaler (in scope here: the build puts the package
// before this script), show it beside the original, save it as PNG.
const $ = (id) => document.getElementById(id);
const ui = {
  file: $('file'), zoom: $('zoom'), zoomValue: $('zoomValue'), download: $('download'),
  source: $('source'), result: $('result'), sourceView: $('sourceView'), resultView: $('resultView'),
  sourceInfo: $('sourceInfo'), resultInfo: $('resultInfo'), status: $('status'),
};
// ?simd=0 takes the module without SIMD.
const scalerReady = createScaler({ simd: new URLSearchParams(location.search).get('simd') !== '0' });

let original = null;   // { name, image: ImageData }
let downloadUrl = null;

function setStatus(text, error = false) {
  ui.status.textContent = text;
  ui.status.classList.toggle('error', error);
}

function factor() {
  return Number(document.querySelector('input[name="scale"]:checked').value);
}

// The canvas's true size times the zoom; the original at the same scale as
// the enlargement, so both panes show the same part of the picture.
function applyZoom() {
  const zoom = Number(ui.zoom.value);
  ui.zoomValue.textContent = `${zoom}×`;
  if (!original) return;
  const shown = (canvas, scale) => {
    canvas.style.width = `${canvas.width * scale}px`;
    canvas.style.height = `${canvas.height * scale}px`;
  };
  shown(ui.result, zoom);
  shown(ui.source, zoom * factor());
}

// The largest zoom at which the enlargement fits its pane, at least 1.
function fittingZoom() {
  const style = getComputedStyle(ui.resultView);
  const room = (size, a, b) => size - parseFloat(a) - parseFloat(b);
  const width = room(ui.resultView.clientWidth, style.paddingLeft, style.paddingRight);
  const height = room(ui.resultView.clientHeight, style.paddingTop, style.paddingBottom);
  const fit = Math.floor(Math.min(width / ui.result.width, height / ui.result.height));
  return Math.max(1, Math.min(Number(ui.zoom.max), fit));
}

async function render(fitZoom) {
  if (!original) return;
  const scaler = await scalerReady;
  const times = factor() === 4 ? 2 : 1;
  ui.download.setAttribute('aria-disabled', 'true');
  ui.download.removeAttribute('href');
  const targets = [];
  for (let i = 1, { width, height } = original.image; i <= times; ++i) {
    targets.push(new ImageData(width << i, height << i));
  }
  const start = performance.now();
  let image = original.image;
  for (const target of targets) image = scaler.scaleRgba(image, target);
  const took = performance.now() - start;
  ui.result.width = image.width;
  ui.result.height = image.height;
  ui.result.getContext('2d').putImageData(image, 0, 0);
  ui.resultInfo.textContent = `${image.width} × ${image.height}`;
  if (fitZoom) ui.zoom.value = fittingZoom();
  applyZoom();
  setStatus(`${times === 2 ? '4× (2× twice)' : '2×'} in ${took.toFixed(2)} ms · kernel ${scaler.kernel}`);
  const blob = await new Promise((resolve) => ui.result.toBlob(resolve, 'image/png'));
  if (downloadUrl) URL.revokeObjectURL(downloadUrl);
  downloadUrl = URL.createObjectURL(blob);
  ui.download.href = downloadUrl;
  ui.download.download = `${original.name}-${factor()}x.png`;
  ui.download.setAttribute('aria-disabled', 'false');
  document.body.dataset.state = 'ready';
}

async function open(file) {
  if (!file) return;
  document.body.dataset.state = 'loading';
  try {
    const bitmap = await createImageBitmap(file);
    ui.source.width = bitmap.width;
    ui.source.height = bitmap.height;
    const context = ui.source.getContext('2d', { willReadFrequently: true });
    context.clearRect(0, 0, bitmap.width, bitmap.height);
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    original = {
      name: (file.name || 'image').replace(/\.[^.]*$/, ''),
      image: context.getImageData(0, 0, ui.source.width, ui.source.height),
    };
    ui.sourceInfo.textContent = `${original.name} · ${original.image.width} × ${original.image.height}`;
    await render(true);
  } catch (error) {
    document.body.dataset.state = original ? 'ready' : 'empty';
    setStatus(`Could not open ${file.name || 'that'}: ${error.message}`, true);
  }
}

ui.file.addEventListener('change', () => open(ui.file.files[0]));
for (const radio of document.querySelectorAll('input[name="scale"]')) {
  radio.addEventListener('change', () => render(true));
}
ui.zoom.addEventListener('input', applyZoom);

// Drop anywhere on the page.
let dragDepth = 0;
document.addEventListener('dragenter', (event) => {
  event.preventDefault();
  if (++dragDepth === 1) document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => {
  if (--dragDepth === 0) document.body.classList.remove('dragging');
});
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  dragDepth = 0;
  document.body.classList.remove('dragging');
  open(event.dataTransfer.files[0]);
});
document.addEventListener('paste', (event) => {
  const item = [...event.clipboardData.items].find((i) => i.type.startsWith('image/'));
  if (item) open(item.getAsFile());
});

// Keys: 2 and 4 pick the scale, + and - zoom.
document.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const radio = { 2: 'scale2', 4: 'scale4' }[event.key];
  if (radio && !$(radio).checked) {
    $(radio).checked = true;
    render(true);
  } else if (event.key === '+' || event.key === '=' || event.key === '-') {
    ui.zoom.value = Number(ui.zoom.value) + (event.key === '-' ? -1 : 1);
    applyZoom();
  }
});

// The two panes scroll together.
let syncing = false;
function follow(from, to) {
  from.addEventListener('scroll', () => {
    if (syncing) return;
    syncing = true;
    to.scrollLeft = from.scrollLeft;
    to.scrollTop = from.scrollTop;
    requestAnimationFrame(() => { syncing = false; });
  });
}
follow(ui.sourceView, ui.resultView);
follow(ui.resultView, ui.sourceView);

scalerReady.then(
  (scaler) => setStatus(`Ready · kernel ${scaler.kernel}`),
  (error) => setStatus(`WebAssembly did not start: ${error.message}`, true));
