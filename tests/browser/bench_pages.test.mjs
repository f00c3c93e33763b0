// The bench's pages among others, in Debian's chromium: a server that
// stops and comes back, a rebuild's note, a fault's banner over the
// picture, two pages holding knobs, a gauge placed twice in the picker,
// and the icon.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServer } from './server.mjs';
import { launchBrowser, waitFrames, scratch, navrecv, panelFile, onBench, openPage, powerOn, setField, course,
         areaMiddle, onPicture } from './pages.mjs';

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

const stopped = 'the bench has stopped; reconnecting';

test('when the server stops both pages say the bench stopped and they reconnect; it comes back by itself', async () => {
  const file = panelFile();
  let server = await startServer([file]), running = true;
  const port = Number(new URL(server.url).port);
  const bench = await openPage(await browser.newPage(), server.url);
  const display = await browser.newPage();
  await display.goto(server.url + 'display');
  await display.waitForFunction(() => document.getElementById('picture').width > 0);
  try {
    running = false;
    assert.equal(await server.stop(), 0);
    for (const page of [bench, display]) {
      await page.waitForSelector('#error:not([hidden])');
      assert.equal((await page.textContent('#error')).trim(), stopped);
    }
    server = await startServer([file], { port });
    running = true;
    for (const page of [bench, display]) await page.waitForSelector('#error', { state: 'hidden', timeout: 10000 });
    // The new server's state reaches both pages' streams, and the bench's controls.
    assert.equal((await fetch(server.url + 'api/set?id=45&value=77', { method: 'POST', headers: { 'X-Gaugehost': '1' } })).status, 200);
    await bench.waitForFunction(() => document.getElementById('value-45').value === '77');
    await setField(bench, 54, 33);
    assert.equal(await course(bench, 54), 33);
  } finally {
    await bench.close();
    await display.close();
    if (running) assert.equal(await server.stop(), 0);
  }
});

test('a rebuild that loads the same gauges says so with the file and the time; a fault\'s banner lies over the picture', async () => {
  const dir = mkdtempSync(join(scratch, 'rebuilt-'));
  const nav = join(dir, 'navrecv.gau');
  copyFileSync(navrecv, nav);
  const file = join(dir, 'panel.toml');
  const good = 'size = [300, 300]\n[[gauge]]\nmodule = "navrecv.gau"\nname = "ki204"\nat = [0, 0]\n';
  writeFileSync(file, good);
  await onBench(browser, [file], async (page) => {
    assert.ok(await page.isHidden('#note'));
    const load = Number(await page.getAttribute('#picture', 'data-load'));
    // As a build writes it: a new file put in its place.
    writeFileSync(nav + '.new', readFileSync(navrecv));
    renameSync(nav + '.new', nav);
    await page.waitForFunction((l) => Number(document.getElementById('picture').dataset.load) > l, load);
    await page.waitForSelector('#note:not([hidden])');
    assert.match(await page.textContent('#note'), /^navrecv\.gau rebuilt: loaded again at \d\d:\d\d:\d\d$/);

    const before = await page.locator('#picture').boundingBox();
    writeFileSync(file, good.replace('at = [0, 0]', 'at = [0, 0'));
    await page.waitForSelector('#fault:not([hidden])');
    const after = await page.locator('#picture').boundingBox();
    assert.deepEqual(after, before, 'the banner moved the picture');
    const banner = await page.locator('#fault').boundingBox();
    assert.ok(banner.y >= after.y && banner.y < after.y + after.height, 'the banner over the picture: ' + JSON.stringify({ banner, after }));
    writeFileSync(file, good);
    await page.waitForSelector('#fault', { state: 'hidden' });
  });
});

test('a press on a second page leaves the first page\'s hold turning: the second is told another page holds a knob', async () => {
  await onBench(browser, [panelFile()], async (a, server) => {
    const b = await openPage(await browser.newPage(), server.url);
    try {
      await powerOn(a);
      await setField(a, 45, 100);
      const knob = await onPicture(a, await areaMiddle(server, 'ki204', 'increment'));
      const other = await onPicture(b, await areaMiddle(server, 'ki203', 'increment'));
      await a.mouse.move(knob.x, knob.y);
      await a.mouse.down();
      await a.waitForSelector('#picture[data-held="true"]');
      await a.waitForTimeout(500);
      await b.mouse.click(other.x, other.y);
      await b.waitForSelector('#error:not([hidden])');
      assert.match(await b.textContent('#error'), /another page holds a knob/);
      await a.waitForTimeout(1500);
      assert.equal(await a.getAttribute('#picture', 'data-held'), 'true', 'the first page\'s hold ended');
      await a.mouse.up();
      await a.waitForSelector('#picture[data-held="false"]');
      await waitFrames(a, 2);
      // Two seconds held turn it some 24 times (5 when the second page's press ended the hold).
      const turned = await course(a) - 100;
      assert.ok(turned >= 20, 'the two-second hold turned it ' + turned + ' times');
      assert.equal(await b.inputValue('#value-54'), '0', 'the second page\'s press turned the KI 203');
      // Once the first lets go, the second page's press is taken.
      await b.mouse.click(other.x, other.y);
      await b.waitForFunction(() => document.getElementById('value-54').value === '1');
    } finally {
      await b.close();
    }
  });
});

test('a gauge placed twice is one entry of the picker, told apart from the others; the icon is served', async () => {
  const dir = mkdtempSync(join(scratch, 'twice-'));
  const file = join(dir, 'panel.toml');
  const place = (name, at) => `[[gauge]]\nmodule = "${navrecv}"\nname = "${name}"\nat = [${at}]\nsize = [168, 169]\n`;
  writeFileSync(file, 'size = [560, 200]\n' + place('ki204', '0, 0') + place('ki203', '180, 0') + place('ki204', '360, 0'));
  const missing = [];
  const page = await browser.newPage();
  page.on('response', (r) => { if (r.status() >= 400) missing.push(r.url() + ' ' + r.status()); });
  const server = await startServer([file]);
  try {
    await openPage(page, server.url);
    const options = await page.$$eval('#gauge option', (list) => list.map((o) => [o.value, o.textContent, o.title]));
    assert.deepEqual(options, [['ki204', 'ki204 (navrecv.gau, version 700), at 2 places', 'at 0,0 · 360,0'],
                               ['ki203', 'ki203 (navrecv.gau, version 700)', 'at 180,0']]);
    await page.selectOption('#gauge', 'ki203');
    await page.waitForFunction(() => location.search === '?gauge=ki203');
    const icon = await fetch(server.url + 'favicon.ico');
    assert.equal(icon.status, 200);
    assert.equal(icon.headers.get('content-type'), 'image/svg+xml');
    assert.match(await icon.text(), /^<svg /);
    assert.deepEqual(missing, [], 'requests the page made that failed');
  } finally {
    await page.close();
    assert.equal(await server.stop(), 0);
  }
});
