// The bench page laid out in a laptop's window, in Debian's chromium: the
// shipped flight panel at 1x in 1280 x 800 and 1024 x 768 without scrolling
// sideways (the controls beside the picture, or below it), at 2x and 3x the
// picture scrolling in its box while the controls stay in the window; the
// controls grouped, power and the panel lights first; and outlines that
// say what each click area does, inside it, without overlapping.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, scratch, openPage } from './pages.mjs';
import { startServer, modules } from './server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
// Screenshots to look at beside the one the variables' test takes.
const shots = process.env.SCREENSHOT ? dirname(process.env.SCREENSHOT) : join(scratch, 'shots');
let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// panels/flight.toml with its modules from the build (it names dist/).
function flightPanel() {
  const dir = mkdtempSync(join(scratch, 'flight-'));
  const file = join(dir, 'flight.toml');
  writeFileSync(file, readFileSync(join(here, '../../panels/flight.toml'), 'utf8').replaceAll('../dist/', modules + '/'));
  return file;
}

// Where the page's parts stand, in CSS pixels.
async function measure(page) {
  return page.evaluate(() => {
    const box = (e) => e.getBoundingClientRect().toJSON();
    const controls = [...document.querySelectorAll('#variables .variable')].map((row) => box(row));
    return {
      document: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
      window: [innerWidth, innerHeight],
      picture: box(document.getElementById('picture')),
      view: box(document.getElementById('view')),
      inputs: box(document.getElementById('inputs')),
      chain: box(document.getElementById('chain')),
      controls,
      // The tallest row: a name wrapped to lines makes a row tall.
      tallestRow: Math.max(...controls.map((r) => r.height)),
      first: [...document.querySelectorAll('#variables .variable')].slice(0, 2)
        .map((row) => row.querySelector('input').id),
      groups: [...document.querySelectorAll('#variables .group h3')].map((h) => h.textContent),
    };
  });
}

test('the flight panel at 1x: the whole page in 1280 x 800 and 1024 x 768 without scrolling sideways; power and lights first', async () => {
  const server = await startServer([flightPanel()]);
  try {
    for (const [width, height, below] of [[1280, 800, false], [1024, 768, true]]) {
      const page = await browser.newPage({ viewport: { width, height } });
      await openPage(page, server.url);
      await page.check('#outline');
      const m = await measure(page);
      assert.ok(m.document[0] <= width, `the page is ${m.document[0]} px wide in a ${width} px window`);
      assert.deepEqual(m.first, ['switch-773', 'switch-619'], 'the first two controls: avionics power, the panel lights');
      assert.equal(m.groups[0], 'Power and lights');
      // Then each gauge's own, in the panel's order (the KI 227 reads
      // nothing the KI 229 has not listed already).
      assert.deepEqual(m.groups.slice(1), ['ki204 (navrecv.gau)', 'ki203 (navrecv.gau)', 'ki229 (navrecv.gau)',
                                           'ampmeter (ampmeter.gau)'], 'the groups: ' + m.groups);
      assert.ok(m.tallestRow < 40, 'a control\'s row is ' + m.tallestRow + ' px tall: its name wraps');
      for (const part of ['picture', 'inputs', 'chain'])
        assert.ok(m[part].x >= 0 && m[part].x + m[part].width <= width + 0.5, part + ' in the window: ' + JSON.stringify(m[part]));
      if (below) {
        assert.ok(m.inputs.y >= m.picture.y + m.picture.height, 'the controls below the picture at ' + width);
      } else {
        assert.ok(m.inputs.x >= m.picture.x + m.picture.width, 'the controls beside the picture at ' + width);
      }
      mkdirSync(shots, { recursive: true });
      await page.screenshot({ path: join(shots, `bench-${width}x${height}.png`) });
      await page.context().close();
    }
  } finally {
    assert.equal(await server.stop(), 0);
  }
});

test('at 2x and 3x the picture scrolls in its box; the controls stay in the window', async () => {
  const server = await startServer([flightPanel()]);
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await openPage(page, server.url);
    for (const scale of [2, 3]) {
      await page.click(`#scales button[data-scale="${scale}"]`);
      await page.waitForFunction((s) => location.search.includes('scale=' + s), scale);
      const m = await measure(page);
      assert.ok(m.document[0] <= 1280, `at ${scale}x the page is ${m.document[0]} px wide`);
      assert.ok(m.picture.width > m.view.width, `at ${scale}x the picture (${m.picture.width}) scrolls in its box (${m.view.width})`);
      for (const row of m.controls) assert.ok(row.x >= 0 && row.x + row.width <= 1280.5, `at ${scale}x a control at ${JSON.stringify(row)}`);
      await page.screenshot({ path: join(shots, `bench-1280x800-${scale}x.png`) });
    }
    await page.context().close();
  } finally {
    assert.equal(await server.stop(), 0);
  }
});

test('the outlines say what each area does, inside it, their labels apart; the picture\'s title names the area under the mouse', async () => {
  const server = await startServer([flightPanel()]);
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await openPage(page, server.url);
    await page.check('#outline');
    const outlines = await page.$$eval('#areas div', (divs) => divs.map((d) => {
      const label = d.querySelector('span');
      return { area: d.getBoundingClientRect().toJSON(), label: label.getBoundingClientRect().toJSON(),
               sign: getComputedStyle(label, '::after').content, title: d.title };
    }));
    const panel = await (await fetch(server.url + 'api/panel')).json();
    assert.equal(outlines.length, panel.gauges.reduce((n, g) => n + g.areas.length, 0));
    const within = (a, b) => a.x >= b.x - 0.5 && a.y >= b.y - 0.5 && a.x + a.width <= b.x + b.width + 0.5 && a.y + a.height <= b.y + b.height + 0.5;
    const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    outlines.forEach((o, i) => {
      assert.ok(within(o.label, o.area), 'label inside its area: ' + JSON.stringify(o));
      for (const other of outlines.slice(i + 1)) assert.ok(!overlap(o.label, other.label), 'labels overlap: ' + o.title + ' / ' + other.title);
    });
    // At 1x the knob's halves show + and -; the push its word.
    const signs = outlines.map((o) => o.sign);
    for (const sign of ['"+"', '"−"', '"push"']) assert.ok(signs.includes(sign), sign + ' among ' + signs);
    assert.match(await page.textContent('#legend'), /ki204: 1 decrement \(held: repeats\) · 2 increment \(held: repeats\) · 3 toggle/);
    // The title the mouse finds over the KI 204's knob.
    const knob = panel.gauges.find((g) => g.gauge === 'ki204').areas.find((a) => a.does === 'increment');
    const box = await page.locator('#picture').boundingBox();
    await page.mouse.move(box.x + knob.middle.x + 0.5, box.y + knob.middle.y + 0.5);
    assert.equal(await page.getAttribute('#picture', 'title'), 'ki204: click area 2: increment, repeats while held');
    await page.context().close();
  } finally {
    assert.equal(await server.stop(), 0);
  }
});
