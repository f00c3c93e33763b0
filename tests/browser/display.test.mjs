// The display view (/display) in Debian's chromium: the panel alone, as
// large as the window allows and drawn by the server at the size shown in
// the screen's own pixels; a click by mouse or touch on a knob, and the
// knob's keys, each turn it, through the same press and release as the
// bench's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, waitFrames, panelFile, areaMiddle, navrecv } from './pages.mjs';
import { startServer } from './server.mjs';

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

async function post(server, path) {
  const response = await fetch(server.url + path, { method: 'POST', headers: { 'X-Gaugehost': '1' } });
  assert.equal(response.status, 200, path);
  return response.json();
}

async function variable(server, id) {
  const state = await post(server, 'api/tick');
  return Number(state.variables.find((v) => v.id === id).value);
}

// Waits until variable `id` is `value` on the bench.
async function becomes(server, id, value) {
  for (let tries = 0; tries < 100; ++tries) {
    if (await variable(server, id) === value) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.equal(await variable(server, id), value, 'variable ' + id);
}

async function openDisplay(page, server) {
  await page.goto(server.url + 'display');
  await page.waitForFunction(() => document.getElementById('picture').width > 0);
  await waitFrames(page, 2);
}

// The canvas on the page, its own pixels, and the window.
async function layout(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('picture');
    const box = canvas.getBoundingClientRect();
    return { box: { x: box.x, y: box.y, width: box.width, height: box.height }, pixels: [canvas.width, canvas.height],
             window: [innerWidth, innerHeight], ratio: devicePixelRatio };
  });
}

// Where a panel pixel is on the page.
async function onDisplay(page, server, at) {
  const { box } = await layout(page);
  const panel = await (await fetch(server.url + 'api/panel')).json();
  const fit = box.width / panel.width;
  return { x: box.x + (at.x + 0.5) * fit, y: box.y + (at.y + 0.5) * fit };
}

test('the display view fills the window at its pixel ratio, and follows the window\'s size', async () => {
  const server = await startServer([panelFile()]);
  try {
    const panel = await (await fetch(server.url + 'api/panel')).json();
    for (const [options, sizes] of [[{ viewport: { width: 1500, height: 900 } }, [[1500, 900], [600, 900]]], [{ deviceScaleFactor: 2, viewport: { width: 800, height: 500 } }, [[800, 500]]]]) {
      const page = await browser.newPage(options);
      await openDisplay(page, server);
      for (const [width, height] of sizes) {
        await page.setViewportSize({ width, height });
        const fit = Math.min(width / panel.width, height / panel.height);
        await page.waitForFunction((w) => Math.abs(document.getElementById('picture').getBoundingClientRect().width - w) < 1,
                                   panel.width * fit);
        const ratio = options?.deviceScaleFactor ?? 1;
        await page.waitForFunction((w) => document.getElementById('picture').width === w, Math.round(panel.width * fit * ratio));
        const shown = await layout(page);
        const { box } = shown;
        assert.ok(Math.abs(box.width - width) < 1 || Math.abs(box.height - height) < 1, JSON.stringify(shown));
        assert.ok(box.width <= width + 0.5 && box.height <= height + 0.5, JSON.stringify(shown));
        assert.ok(Math.abs(box.x - (width - box.width) / 2) < 1 && Math.abs(box.y - (height - box.height) / 2) < 1,
                  'in the middle: ' + JSON.stringify(shown));
        assert.deepEqual(shown.pixels, [Math.round(panel.width * fit * ratio), Math.round(panel.height * fit * ratio)],
                         'drawn at the size shown in the screen\'s pixels');
      }
      await page.context().close();
    }
  } finally {
    assert.equal(await server.stop(), 0);
  }
});

test('a click on a knob, a touch and the knob\'s keys each turn it; a key held keeps it turning', async () => {
  const server = await startServer([panelFile()]);
  let page;
  try {
    await post(server, 'api/set?id=773&value=1');
    await post(server, 'api/set?id=45&value=100');
    await post(server, 'api/set?id=54&value=200');
    page = await browser.newPage({ viewport: { width: 1100, height: 600 }, hasTouch: true });
    await openDisplay(page, server);

    const up = await onDisplay(page, server, await areaMiddle(server, 'ki204', 'increment'));
    await page.mouse.click(up.x, up.y);
    await becomes(server, 45, 101);
    const down = await onDisplay(page, server, await areaMiddle(server, 'ki204', 'decrement'));
    await page.touchscreen.tap(down.x, down.y);
    await becomes(server, 45, 100);

    // The keys: knob 1 is the KI 204's, Tab goes on to the KI 203's.
    await page.keyboard.press('1');
    assert.equal(await page.getAttribute('#knob', 'data-gauge'), 'ki204');
    for (const [key, course] of [['ArrowUp', 101], ['ArrowUp', 102], ['-', 101], ['ArrowLeft', 100], ['+', 101]]) {
      await page.keyboard.press(key);
      await becomes(server, 45, course);
    }
    await page.keyboard.press('Tab');
    assert.equal(await page.getAttribute('#knob', 'data-gauge'), 'ki203');
    await page.keyboard.press('ArrowRight');
    await becomes(server, 54, 201);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.getAttribute('#knob', 'data-gauge'), 'ki204');

    // Held for a second and a half: past the repeat delay, it turns on.
    await page.keyboard.down('ArrowUp');
    await page.waitForTimeout(1500);
    await page.keyboard.up('ArrowUp');
    await page.waitForSelector('#picture[data-held="false"]');
    const held = await variable(server, 45);
    assert.ok(held > 103, 'held, the course went to ' + held);
    await waitFrames(page, 30);
    assert.equal(await variable(server, 45), held, 'the knob went on turning after the key came up');
    assert.equal(await variable(server, 54), 201, 'the KI 203 took no part');
  } finally {
    // Ctrl-C with the page still open ends its stream and the server cleanly.
    assert.equal(await server.stop(), 0);
    await page?.context().close();
  }
});

// What the keys act on: the knob chosen, the two courses and readouts, the
// help and fullscreen.
async function keysState(page, server) {
  const gauges = {};
  for (const gauge of ['ki204', 'ki203']) {
    const state = await post(server, 'api/tick?gauge=' + gauge);
    gauges[gauge] = {
      course: Number(state.variables.find((v) => v.id === { ki204: 45, ki203: 54 }[gauge]).value),
      readout: state.chain.some((e) => e.type === 'string' && !e.hidden && /\d/.test(e.text ?? '')),
    };
  }
  return {
    knob: await page.getAttribute('#knob', 'data-gauge'),
    gauges,
    help: await page.isVisible('#help'),
    fullscreen: await page.evaluate(() => document.fullscreenElement !== null),
  };
}

test('every key of the display view does what its help says, to the knob chosen', async () => {
  // A third knob, the KI 227's, to tell a step back from one on.
  const server = await startServer([panelFile(navrecv, 'ki227', '168, 169')]);
  let page;
  try {
    await post(server, 'api/set?id=773&value=1');
    await post(server, 'api/set?id=45&value=100');
    await post(server, 'api/set?id=54&value=200');
    page = await browser.newPage({ viewport: { width: 1100, height: 600 } });
    await openDisplay(page, server);

    const knob = (gauge) => (s) => { s.knob = gauge; };
    const effects = {
      up: (s) => { s.gauges[s.knob].course += 1; },
      down: (s) => { s.gauges[s.knob].course -= 1; },
      push: (s) => { s.gauges[s.knob].readout = !s.gauges[s.knob].readout; },
      'knob ki204': knob('ki204'),
      'knob ki203': knob('ki203'),
      'knob ki227': knob('ki227'),
      help: (s) => { s.help = !s.help; },
      fullscreen: (s) => { s.fullscreen = !s.fullscreen; },
      nothing: () => {},
    };
    const turns = [['ArrowUp', 'up'], ['ArrowRight', 'up'], ['+', 'up'], ['=', 'up'],
                   ['ArrowDown', 'down'], ['ArrowLeft', 'down'], ['-', 'down']];
    const table = [
      // The first knob is chosen from the start: the KI 204's.
      ...turns, ['Enter', 'push'],
      ['Tab', 'knob ki203'], ...turns, ['Space', 'push'],
      ['Tab', 'knob ki227'], ['Tab', 'knob ki204'], ['Shift+Tab', 'knob ki227'], ['Shift+Tab', 'knob ki203'],
      ['Shift+Tab', 'knob ki204'], ['3', 'knob ki227'], ['2', 'knob ki203'], ['ArrowDown', 'down'], ['1', 'knob ki204'], ['ArrowDown', 'down'], ['Space', 'push'],
      ['2', 'knob ki203'], ['Enter', 'push'],
      ['?', 'help'], ['?', 'help'], ['F', 'fullscreen'], ['f', 'fullscreen'], ['f', 'fullscreen'], ['F', 'fullscreen'],
      // With Ctrl or Alt a key is the browser's; an unknown one nobody's.
      ['Control+ArrowUp', 'nothing'], ['Alt+Enter', 'nothing'], ['Control+1', 'nothing'], ['x', 'nothing'],
    ];
    const expected = await keysState(page, server);
    assert.deepEqual(expected, { knob: 'ki204', gauges: { ki204: { course: 100, readout: false }, ki203: { course: 200, readout: false } },
                                 help: false, fullscreen: false });
    for (const [key, effect] of table) {
      effects[effect](expected);
      await page.keyboard.press(key);
      // A key that does nothing on the server is given time to do it anyway.
      if (['nothing', 'help', 'fullscreen'].includes(effect) || effect.startsWith('knob')) await waitFrames(page, 5);
      let shown;
      for (let tries = 0; tries < 100; ++tries) {
        shown = await keysState(page, server);
        if (JSON.stringify(shown) === JSON.stringify(expected)) break;
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      assert.deepEqual(shown, expected, key + ': ' + effect);
    }
    // Nothing went on after the last key.
    await waitFrames(page, 10);
    assert.deepEqual(await keysState(page, server), expected);
  } finally {
    assert.equal(await server.stop(), 0);
    await page?.context().close();
  }
});
