// What the bench page says is true, in Debian's chromium: the frames a
// second it shows are the server's, the pictures a second the page's own;
// one Enter sends one set; a field shows the value as the bench stores it,
// and a slider where the value stands or that it is off its scale; a sweep
// records short numbers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, onBench, panelFile, setField, waitFrames, recorded } from './pages.mjs';

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

async function tick(server) {
  return (await fetch(server.url + 'api/tick', { method: 'POST', headers: { 'X-Gaugehost': '1' } })).json();
}

test('idle, the page\'s frames a second read within 2 of the rate the server runs at; its pictures a second are those it drew', async () => {
  await onBench(browser, [panelFile()], async (page, server) => {
    // The server's rate, by its frame numbers over three seconds.
    const [a, t0] = [(await tick(server)).frame, performance.now()];
    await page.waitForTimeout(3000);
    const [b, t1] = [(await tick(server)).frame, performance.now()];
    const served = (b - a) / ((t1 - t0) / 1000);
    const text = await page.textContent('#rate');
    const [, shown, pictures] = /· ([\d.]+) frames\/s · (\d+) pictures?\/s$/.exec(text) ?? assert.fail(text);
    assert.ok(Math.abs(Number(shown) - served) <= 2, `the page says ${shown} frames/s, the server ran ${served.toFixed(1)}`);
    // Idle, the panel's picture does not change: the page draws nothing.
    assert.equal(Number(pictures), 0, text);
    assert.doesNotMatch(text, /\b1 pictures\b/);
  });
});

test('one Enter in a field sends one set; the field then shows the value as set, the slider where it stands or off its scale', async () => {
  await onBench(browser, [panelFile()], async (page) => {
    const sets = [];
    page.on('request', (r) => { if (r.url().includes('/api/set')) sets.push(new URL(r.url()).searchParams.get('value')); });
    // What is typed, what the field shows once set, and where the slider stands.
    const table = [
      [' 45 ', '45', { at: 45, off: false }],
      ['+5', '5', { at: 5, off: false }],
      ['1e999', 'inf', { at: 359, off: true }],
      ['-inf', '-inf', { at: 0, off: true }],
      ['nan', 'nan', { off: true }],
      ['400', '400', { at: 359, off: true }],
      ['123.25', '123.25', { at: 123, off: false }],
    ];
    for (const [typed, shown, slider] of table) {
      sets.length = 0;
      await setField(page, 45, typed);
      await waitFrames(page, 3);
      assert.deepEqual(sets, [typed.trim()], 'the requests of one Enter on ' + JSON.stringify(typed));
      await page.waitForFunction((s) => document.getElementById('value-45').value === s, shown);
      const state = await page.$eval('#slider-45', (s) => ({ value: Number(s.value), off: s.classList.contains('off'), title: s.title }));
      assert.equal(state.off, slider.off, typed + ': ' + JSON.stringify(state));
      if (slider.at !== undefined) assert.equal(state.value, slider.at, typed + ': ' + JSON.stringify(state));
      if (slider.off) assert.match(state.title, /off the scale/);
    }
    // Leaving a changed field sets it too, once.
    sets.length = 0;
    await page.fill('#value-45', '77');
    await page.focus('#value-54');
    await page.waitForFunction(() => document.getElementById('value-45').value === '77');
    await waitFrames(page, 3);
    assert.deepEqual(sets, ['77']);
  });
});

test('a sweep sets its values at the resolution the variable is read with: the recording and the fields hold short numbers', async () => {
  await onBench(browser, [panelFile()], async (page) => {
    await page.selectOption('#sweep-var', '45');
    await page.fill('#sweep-from', '0');
    await page.fill('#sweep-to', '0.1');
    await page.fill('#sweep-seconds', '0.5');
    const fields = new Set();
    const steps = await recorded(page, async () => {
      await page.click('#sweep-start');
      await page.waitForFunction(() => document.getElementById('sweep-start').textContent === 'Stop');
      while (await page.textContent('#sweep-start') === 'Stop') fields.add(await page.inputValue('#value-45'));
    });
    const values = [...steps.matchAll(/^set 45 (\S+)$/gm)].map((m) => m[1]).slice(1);
    assert.ok(values.length >= 20, steps);
    for (const value of [...values, ...fields]) assert.match(value, /^-?\d+(\.\d{1,2})?$/, 'a value of the sweep: ' + value);
  });
});
