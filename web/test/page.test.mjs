// The page quorvix.html in headless Chromium (Debian's, through
// playwright-core), used as a person uses it: opaque images opened through
// #file and by dropping, at 2x and 4x, the drawing in #result and the PNG
// behind #download held to the plain rule, the kernel and the time shown;
// any page error or failed request fails the test.
//   node page.test.mjs --page quorvix.html --packages NODE_DIR --chromium PATH
//        --kernel NAME --sample SAMPLE.png [--serve] [--no-simd] [--screenshot OUT.png]
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { basename, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

import { makeFrame } from '../support/frames.mjs';
import { encodePng } from '../support/png.mjs';
import { scale2xRgba } from '../support/rule.mjs';

const { values: args } = parseArgs({
  options: {
    page: { type: 'string' }, packages: { type: 'string' }, chromium: { type: 'string' },
    kernel: { type: 'string' }, sample: { type: 'string' }, screenshot: { type: 'string' },
    serve: { type: 'boolean', default: false }, 'no-simd': { type: 'boolean', default: false },
  },
});
const { chromium } = createRequire(join(resolve(args.packages), 'package.json'))('playwright-core');

// Chromium as this machine runs it headless: nothing of its own goes to the
// network (playwright adds --no-sandbox when run as root). Without SIMD in
// V8, the page must fall back to the plain module by itself.
const kChromiumFlags = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--force-color-profile=srgb'];

let browser;
let page;
let server;
const problems = [];

before(async () => {
  let url = pathToFileURL(resolve(args.page)).href;
  if (args.serve) {
    const html = readFileSync(args.page);
    server = createServer((request, response) => {
      const found = new URL(request.url, 'http://localhost').pathname === `/${basename(args.page)}`;
      response.writeHead(found ? 200 : 404, { 'content-type': 'text/html; charset=utf-8' });
      response.end(found ? html : '');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    url = `http://127.0.0.1:${server.address().port}/${basename(args.page)}`;
  }
  browser = await chromium.launch({
    executablePath: args.chromium,
    args: [...kChromiumFlags, ...(args['no-simd'] ? ['--js-flags=--no-enable-sse4-1'] : [])],
  });
  page = await browser.newPage({ viewport: { width: 1280, height: 720 }, acceptDownloads: true });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  await page.goto(url);
  await page.waitForFunction(() => /Ready/.test(document.getElementById('status').textContent));
});

after(async () => {
  await browser?.close();
  server?.close();
});

// An image as Chromium decodes it, through a canvas of its own (not the
// page's): { width, height, data }.
async function decode(png) {
  const decoded = await page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { width: bitmap.width, height: bitmap.height, base64: btoa(text) };
  }, Buffer.from(png).toString('base64'));
  return { width: decoded.width, height: decoded.height, data: new Uint8ClampedArray(Buffer.from(decoded.base64, 'base64')) };
}

async function resultCanvas() {
  const drawn = await page.evaluate(() => {
    const canvas = document.getElementById('result');
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { width: canvas.width, height: canvas.height, base64: btoa(text) };
  });
  return { width: drawn.width, height: drawn.height, data: new Uint8ClampedArray(Buffer.from(drawn.base64, 'base64')) };
}

function enlarged(image, times) {
  let { width, height, data } = image;
  for (let i = 0; i < times; ++i) {
    data = scale2xRgba(data, width, height);
    width *= 2;
    height *= 2;
  }
  return { width, height, data };
}

function assertSameImage(actual, expected, what) {
  assert.equal(`${actual.width}x${actual.height}`, `${expected.width}x${expected.height}`, what);
  for (let i = 0; i < expected.data.length; i += 4) {
    if (actual.data.slice(i, i + 4).join() !== expected.data.slice(i, i + 4).join()) {
      const pixel = i / 4;
      assert.fail(`${what}: pixel (${pixel % actual.width}, ${Math.floor(pixel / actual.width)}) is `
        + `${actual.data.slice(i, i + 4).join()}, not ${expected.data.slice(i, i + 4).join()}`);
    }
  }
}

// Waits for the page to finish drawing after `action`.
async function drawn(action) {
  await page.evaluate(() => { document.body.dataset.state = 'waiting'; });
  await action();
  await page.waitForSelector('body[data-state="ready"]');
}

async function checkDrawing(name, png, factor) {
  const what = `${name} at ${factor}x`;
  const expected = enlarged(await decode(png), factor === 4 ? 2 : 1);
  assertSameImage(await resultCanvas(), expected, `#result, ${what}`);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.equal(download.suggestedFilename(), `${name.replace(/\.png$/, '')}-${factor}x.png`);
  const saved = readFileSync(await download.path());
  assert.deepEqual([...saved.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'a PNG file');
  assertSameImage(await decode(saved), expected, `the downloaded PNG, ${what}`);
  const status = await page.textContent('#status');
  assert.match(status, new RegExp(`^${factor === 4 ? '4×' : '2×'}.* in \\d+\\.\\d\\d ms · kernel ${args.kernel}$`));
}

function generated(pattern, width, height) {
  const pixels = makeFrame(pattern, 32, width, height);
  return encodePng(width, height, new Uint8Array(pixels.buffer));
}

test(`opens images through #file, draws them at 2x and 4x by the rule, with the ${args.kernel} kernel`, async () => {
  const images = [
    ['sample.png', readFileSync(args.sample)],
    ['sprite.png', generated('sprite', 37, 23)],
    ['one-bit.png', generated('oneBit', 29, 17)],
  ];
  for (const [name, png] of images) {
    await drawn(() => page.setInputFiles('#file', { name, mimeType: 'image/png', buffer: png }));
    await checkDrawing(name, png, 2);
    await drawn(() => page.click('label[for="scale4"]'));
    await checkDrawing(name, png, 4);
    await drawn(() => page.click('label[for="scale2"]'));
  }
});

test('opens an image dropped on the page', async () => {
  const png = generated('sprite', 19, 11);
  await drawn(() => page.evaluate((base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'dropped.png', { type: 'image/png' }));
    document.querySelector('main').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, png.toString('base64')));
  await checkDrawing('dropped.png', png, 2);
});

test('shows both pictures pixelated, side by side, at the zoom chosen, with the note on transparency', async () => {
  await drawn(() => page.setInputFiles('#file', { name: 'sample.png', mimeType: 'image/png', buffer: readFileSync(args.sample) }));
  const layout = await page.evaluate(() => {
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    const style = (id) => getComputedStyle(document.getElementById(id)).imageRendering;
    return {
      zoom: Number(document.getElementById('zoom').value), source: box('source'), result: box('result'),
      resultWidth: document.getElementById('result').width, rendering: [style('source'), style('result')],
    };
  });
  assert.deepEqual(layout.rendering, ['pixelated', 'pixelated']);
  assert.ok(layout.zoom > 1, 'the small sample is zoomed in to fit');
  assert.equal(layout.result.width, layout.resultWidth * layout.zoom);
  assert.equal(layout.source.width, layout.result.width, 'the original at the same scale');
  assert.ok(layout.source.right <= layout.result.left, 'side by side');
  assert.match(await page.textContent('.note'), /semi-transparent pixels pass through the browser's canvas/i);
  if (args.screenshot) await page.screenshot({ path: args.screenshot });
  await page.fill('#zoom', '1');
  assert.equal((await page.evaluate(() => document.getElementById('result').getBoundingClientRect().width)),
    layout.resultWidth);
});

test('?simd=0 takes the plain module', async () => {
  await page.goto(`${page.url().split('?')[0]}?simd=0`);
  await page.waitForFunction(() => /Ready/.test(document.getElementById('status').textContent));
  assert.match(await page.textContent('#status'), /kernel reference$/);
  const png = generated('sprite', 23, 13);
  await drawn(() => page.setInputFiles('#file', { name: 'plain.png', mimeType: 'image/png', buffer: png }));
  assert.match(await page.textContent('#status'), /kernel reference$/);
  assertSameImage(await resultCanvas(), enlarged(await decode(png), 1), '#result with ?simd=0');
});

test('no page error, console error or failed request', () => {
  assert.deepEqual(problems, []);
});
