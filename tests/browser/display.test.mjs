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
      // Only the knobs there are: the panel has three.
      ['4', 'nothing'], ['9', 'nothing'],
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

async function openAt(page, server, query) {
  await page.goto(server.url + 'display' + query);
  await page.waitForFunction(() => document.getElementById('picture').width > 0);
  await waitFrames(page, 2);
}

// The part of the panel in view: the stage's box, and where the panel's
// picture lies under it.
async function stage(page) {
  return page.evaluate(() => ({
    stage: document.getElementById('stage').getBoundingClientRect().toJSON(),
    picture: document.getElementById('picture').getBoundingClientRect().toJSON(),
    window: [innerWidth, innerHeight],
    filter: document.getElementById('stage').style.filter,
  }));
}

test('/display?gauge=ki204 shows that gauge alone, filling the window; gauges= a set of them; dim= the brightness, kept in the address', async () => {
  const server = await startServer([panelFile(navrecv, 'ki227', '168, 169')]);
  const page = await browser.newPage({ viewport: { width: 900, height: 600 } });
  try {
    const panel = await (await fetch(server.url + 'api/panel')).json();
    const place = (name) => panel.gauges.find((g) => g.gauge === name);
    for (const [query, names] of [['?gauge=ki204', ['ki204']], ['?gauges=ki204,ki203', ['ki204', 'ki203']], ['', null]]) {
      await openAt(page, server, query);
      const shown = await stage(page);
      const gauges = names ? names.map(place) : panel.gauges;
      const box = { x: Math.min(...gauges.map((g) => g.x)), y: Math.min(...gauges.map((g) => g.y)) };
      box.width = Math.max(...gauges.map((g) => g.x + g.width)) - box.x;
      box.height = Math.max(...gauges.map((g) => g.y + g.height)) - box.y;
      if (!names) Object.assign(box, { x: 0, y: 0, width: panel.width, height: panel.height });
      const fit = Math.min(900 / box.width, 600 / box.height);
      const { stage: s, picture: p } = shown;
      assert.ok(Math.abs(s.width - box.width * fit) < 1 && Math.abs(s.height - box.height * fit) < 1, query + ': ' + JSON.stringify(shown));
      assert.ok(Math.abs(s.width - 900) < 1 || Math.abs(s.height - 600) < 1, query + ' fills the window: ' + JSON.stringify(s));
      // The gauges named at the stage's corner; every other gauge outside it.
      assert.ok(Math.abs(p.x + box.x * fit - s.x) < 1 && Math.abs(p.y + box.y * fit - s.y) < 1, query + ': ' + JSON.stringify(shown));
      for (const g of panel.gauges.filter((g) => names && !names.includes(g.gauge))) {
        const [x, y] = [p.x + g.x * fit, p.y + g.y * fit];
        const apart = x >= s.x + s.width - 0.5 || y >= s.y + s.height - 0.5 || x + g.width * fit <= s.x + 0.5 || y + g.height * fit <= s.y + 0.5;
        assert.ok(apart, `${query}: ${g.gauge} shows`);
      }
      // The knobs the keys choose: only of the gauges shown.
      for (let k = 0; k < 4; ++k) {
        await page.keyboard.press('Tab');
        const knob = await page.getAttribute('#knob', 'data-gauge');
        assert.ok(!names || names.includes(knob), query + ': knob of ' + knob);
      }
    }

    // The dimmer: from the address, and the slider into it.
    await openAt(page, server, '?gauge=ki204&dim=40');
    assert.equal((await stage(page)).filter, 'brightness(0.4)');
    await page.mouse.move(450, 300);
    await page.waitForSelector('#tools:not([hidden])');
    await page.$eval('#dim', (d) => { d.value = '70'; d.dispatchEvent(new Event('input')); });
    assert.equal((await stage(page)).filter, 'brightness(0.7)');
    assert.equal(new URL(page.url()).search, '?gauge=ki204&dim=70');
  } finally {
    await page.context().close();
    assert.equal(await server.stop(), 0);
  }
});

test('on the display view the wheel over a knob turns it a step a notch, a drag a step each few pixels; a hold ends off the gauge', async () => {
  const server = await startServer([panelFile()]);
  const page = await browser.newPage({ viewport: { width: 900, height: 600 } });
  try {
    await post(server, 'api/set?id=773&value=1');
    await post(server, 'api/set?id=45&value=100');
    await post(server, 'api/set?id=54&value=200');
    await openAt(page, server, '?gauge=ki204');
    const up = await onDisplay(page, server, await areaMiddle(server, 'ki204', 'increment'));
    await page.mouse.move(up.x, up.y);
    for (const [dy, course] of [[-100, 101], [-100, 102], [-100, 103], [100, 102], [-300, 105]]) {
      await page.mouse.wheel(0, dy);
      await becomes(server, 45, course);
    }
    // Half a notch twice is a notch.
    await page.mouse.wheel(0, 50);
    await page.mouse.wheel(0, 50);
    await becomes(server, 45, 104);

    // A drag up from the knob: the press is a step, then one each 12 px.
    await page.mouse.down();
    await becomes(server, 45, 105);
    for (let n = 1; n <= 4; ++n) await page.mouse.move(up.x, up.y - 12 * n);
    await becomes(server, 45, 109);
    await page.mouse.up();
    await waitFrames(page, 40);
    assert.equal(await variable(server, 45), 109, 'the drag left nothing held');

    // Held, then dragged off the gauge to the side: the hold ends there.
    const [box] = [await (await fetch(server.url + 'api/panel')).json()].map((p) => p.gauges.find((g) => g.gauge === 'ki204'));
    await page.mouse.move(up.x, up.y);
    await page.mouse.down();
    await page.waitForSelector('#picture[data-held="true"]');
    await page.mouse.move(up.x - (box.width + 20) * 600 / box.height, up.y);
    await page.waitForSelector('#picture[data-held="false"]');
    const left = await variable(server, 45);
    await waitFrames(page, 40);
    assert.equal(await variable(server, 45), left, 'the knob went on turning off the gauge');
    await page.mouse.up();
    assert.equal(await variable(server, 54), 200, 'the KI 203 took no part');
  } finally {
    await page.context().close();
    assert.equal(await server.stop(), 0);
  }
});

test('the display view says that ? shows the keys, and its help covers no knob', async () => {
  const server = await startServer([panelFile(navrecv, 'ki227', '168, 169')]);
  try {
    for (const viewport of [{ width: 1100, height: 600 }, { width: 700, height: 280 }, { width: 500, height: 500 }]) {
      const page = await browser.newPage({ viewport });
      await openDisplay(page, server);
      assert.match(await page.textContent('#hint'), /\? shows the keys/);
      assert.ok(await page.isVisible('#hint'));
      await page.keyboard.press('?');
      assert.ok(await page.isVisible('#help'));
      const { help, areas } = await page.evaluate(async () => {
        const panel = await (await fetch('api/panel')).json();
        const box = document.getElementById('picture').getBoundingClientRect(), fit = box.width / panel.width;
        return { help: document.getElementById('help').getBoundingClientRect().toJSON(),
                 areas: panel.gauges.flatMap((g) => g.areas.filter((a) => a.does).map((a) => ({ gauge: g.gauge,
                   x: box.x + a.onPanel.x * fit, y: box.y + a.onPanel.y * fit, width: a.onPanel.width * fit, height: a.onPanel.height * fit }))) };
      });
      for (const a of areas) {
        const overlap = a.x < help.x + help.width && help.x < a.x + a.width && a.y < help.y + help.height && help.y < a.y + a.height;
        assert.ok(!overlap, `${JSON.stringify(viewport)}: the help covers ${a.gauge}'s area ${JSON.stringify(a)}: ${JSON.stringify(help)}`);
      }
      await page.context().close();
    }
  } finally {
    assert.equal(await server.stop(), 0);
  }
});
