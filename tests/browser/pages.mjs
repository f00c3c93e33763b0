// What the bench page's tests share: the browser, a bench served and its
// page opened, the frame number the page shows, the pictures it shows
// (decoded as the browser decodes them), and what a person does on it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { startServer, modules, gaugehost } from './server.mjs';

export const scratch = mkdtempSync(join(tmpdir(), 'gauge-bench-'));
export const navrecv = join(modules, 'navrecv.gau');
export const ampmeter = join(modules, 'ampmeter.gau');

// Debian's chromium, or the one CHROMIUM names, with one context that all
// the pages of a test file open in, at 1500 x 900: a context for each page
// cost a quarter more processor time for each page opened. What the pages
// keep is on the server, not in the browser, so they share nothing else.
// `page()` is the one page the tests of a file go to in turn: chromium took
// two fifths less processor time for the bench tests so than with a page
// opened for each test, and they ran in three quarters of the time.
// `leave(page)` takes it off a server about to stop, so that it stops
// asking for frames.
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  });
  const context = await browser.newContext({ viewport: { width: 1500, height: 900 } });
  let shared;
  return {
    // `options`: a context of its own (another pixel ratio, touch).
    newPage: async (options) => (options ? await browser.newContext(options) : context).newPage(),
    page: async () => (shared ??= await context.newPage()),
    leave: (page) => page.goto('about:blank'),
    close: () => browser.close(),
  };
}

// The number of the frame the page last showed, and a wait for n more: the
// page shows the frame's number as it draws what came with it, so once it
// has moved past a frame the picture is of that frame or a later one.
export async function frame(page) {
  return Number(await page.getAttribute('#rate', 'data-frame'));
}

export async function waitFrames(page, n) {
  const start = await frame(page);
  await page.waitForFunction((target) => Number(document.getElementById('rate').dataset.frame) >= target, start + n);
}

// The pixels of a PNG (base64 or a data address), as the browser decodes them.
export const decodeInPage = `async (png) => {
  const image = new Image();
  image.src = png.startsWith('data:') ? png : 'data:image/png;base64,' + png;
  await image.decode();
  const canvas = Object.assign(document.createElement('canvas'), { width: image.width, height: image.height });
  const context = canvas.getContext('2d');
  context.drawImage(image, 0, 0);
  return context.getImageData(0, 0, image.width, image.height);
}`;

// How many pixels of two PNGs differ (all of them if their sizes do); with
// `at`, of `a` and the part of `b` that starts at `at` (a gauge on a panel).
export async function pixelsDiffering(page, a, b, at = null) {
  return page.evaluate(async ({ decode, a, b, at }) => {
    const [pa, pb] = [await eval(decode)(a), await eval(decode)(b)];
    const { x, y } = at ?? { x: 0, y: 0 };
    if ((at === null && (pa.width !== pb.width || pa.height !== pb.height)) ||
        x + pa.width > pb.width || y + pa.height > pb.height) return pa.width * pa.height;
    let differing = 0;
    for (let row = 0; row < pa.height; ++row) {
      for (let column = 0; column < pa.width; ++column) {
        const i = (row * pa.width + column) * 4, j = ((row + y) * pb.width + column + x) * 4;
        if ([0, 1, 2].some((c) => pa.data[i + c] !== pb.data[j + c])) ++differing;
      }
    }
    return differing;
  }, { decode: decodeInPage, a, b, at: at && { x: at.x, y: at.y } });
}

// The picture shown: the canvas's pixels as a PNG, in base64.
const canvasPicture = `() => document.getElementById('picture').toDataURL('image/png').replace('data:image/png;base64,', '')`;

// The picture shown with Reproduce's command and steps file beside it,
// read at once, once the steps are of the picture's frame or a later one
// (the page shows the steps once a second at most, the picture as it
// changes).
export async function shownWithCommand(page) {
  await page.waitForFunction(() => Number(document.getElementById('reproduce').dataset.frame) >=
                                   Number(document.getElementById('picture').dataset.drawn));
  return page.evaluate((picture) => ({
    picture: eval(picture)(),
    command: document.getElementById('command').value,
    steps: document.getElementById('reproduce-steps').value,
  }), canvasPicture);
}

// The picture shown, as base64.
export async function shownPicture(page) {
  return page.evaluate((picture) => eval(picture)(), canvasPicture);
}

// ----- benches -----

// The KI 204 at two thirds of its size beside the KI 203 and a third gauge
// (by default the ammeter; `size`, its size if not its own), in a panel
// file of a folder of its own.
export function panelFile(module = ampmeter, gauge = 'ampmeter', size = null) {
  const dir = mkdtempSync(join(scratch, 'panel-'));
  const place = (file, name, at, size) => `[[gauge]]\nmodule = "${file}"\nname = "${name}"\nat = [${at}]\n` +
    (size ? `size = [${size}]\n` : '');
  const file = join(dir, 'panel.toml');
  writeFileSync(file, 'size = [700, 280]\nbackground = "#1c1c1c"\n' +
    place(navrecv, 'ki204', '10, 10', '168, 169') + place(navrecv, 'ki203', '190, 10') + place(module, gauge, '460, 10', size));
  return file;
}

// The two ways to serve the bench, for tables of cases: a panel file, and
// modules served alone (the navigation receiver's gauges, then the ammeter).
export const benches = [
  { name: 'a panel file', files: () => [panelFile()] },
  { name: 'modules served alone', files: () => [navrecv, ampmeter] },
];

// Serves `files`, opens the page (at `query`), runs `body(page, server)`
// once the page has shown a picture and two frames more (what the first
// answers set up, the gauge and its variables' rows, in place), and stops
// the server with Ctrl-C, which must end it cleanly.
export async function onBench(browser, files, body, { query = '', cwd } = {}) {
  const server = await startServer(files, { cwd });
  const page = await browser.page();
  try {
    await openPage(page, server.url + query);
    await body(page, server);
  } finally {
    await browser.leave(page);
    assert.equal(await server.stop(), 0, 'Ctrl-C ends serve cleanly');
  }
}

export async function openPage(page, url) {
  await page.goto(url);
  await page.waitForSelector('#picture[data-drawn]');
  await waitFrames(page, 2);
  return page;
}

// Does `action` and waits until the server has answered the set it sends:
// requests travel on several connections, so a press sent next could
// otherwise reach the bench before the set.
export async function answered(page, action) {
  const response = page.waitForResponse((r) => r.url().includes('/api/set'));
  await action();
  await response;
}

export async function setField(page, id, value) {
  await page.fill('#value-' + id, String(value));
  await answered(page, () => page.press('#value-' + id, 'Enter'));
}

export async function powerOn(page) {
  await answered(page, () => page.check('#switch-773'));
}

export async function course(page, id = 45) {
  return Number(await page.inputValue('#value-' + id));
}

// The middle of the click area of `gauge` that does `does`, in panel
// pixels, from the bench's layout.
export async function areaMiddle(server, gauge, does) {
  const panel = await (await fetch(server.url + 'api/panel')).json();
  const g = panel.gauges.find((g) => g.gauge === gauge);
  const a = g.areas.find((area) => area.does === does);
  const face = { x: a.x + Math.floor(a.width / 2), y: a.y + Math.floor(a.height / 2) };
  return { x: g.x + Math.floor(face.x * g.width / g.faceWidth), y: g.y + Math.floor(face.y * g.height / g.faceHeight) };
}

// Where a panel pixel is on the page, at the picture's scale.
export async function onPicture(page, at, scale = 1) {
  await page.locator('#picture').scrollIntoViewIfNeeded();
  const box = await page.locator('#picture').boundingBox();
  return { x: box.x + (at.x + 0.5) * scale, y: box.y + (at.y + 0.5) * scale };
}

// A click at a panel pixel: a press and its release at once.
export async function clickAt(page, at, scale) {
  const { x, y } = await onPicture(page, at, scale);
  await page.mouse.click(x, y);
}

// Holds the button down at a panel pixel while `during()` runs (by default
// for `frames` frames the server ran from the one it has the button down).
export async function hold(page, at, frames, { scale = 1, during } = {}) {
  const { x, y } = await onPicture(page, at, scale);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.waitForSelector('#picture[data-held="true"]');
  await (during ? during() : waitFrames(page, frames));
  await page.mouse.up();
  await page.waitForSelector('#picture[data-held="false"]');
}

// Record, `actions()`, Stop: the recording's steps file.
export async function recorded(page, actions) {
  await page.click('#record');
  await page.waitForSelector('#picture[data-recording="true"]');
  await actions();
  await page.click('#stop');
  await page.waitForSelector('#picture[data-recording="false"]');
  return page.inputValue('#steps');
}

// Runs `gaugehost render ARGS... -o OUT.png` (in `cwd`); its picture as
// base64, and the key events it logged, as [id, value].
export function render(args, { cwd = scratch } = {}) {
  const out = join(mkdtempSync(join(scratch, 'render-')), 'out.png');
  const log = execFileSync(gaugehost, ['render', ...args, '-o', out, '--log'], { cwd, encoding: 'utf8' });
  const keyEvents = [...log.matchAll(/key event (\d+) value (\S+)/g)].map((m) => [Number(m[1]), Number(m[2])]);
  return { picture: readFileSync(out).toString('base64'), keyEvents };
}
