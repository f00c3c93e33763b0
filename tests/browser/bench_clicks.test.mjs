// Clicks on the bench page in Debian's chromium, as a person makes them:
// a quick click and a held one on the KI 204's OBS knob, on a panel file
// and on modules served alone, each meaning what it means on the command
// line; a press and its release kept in order; and a finger's hold.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, waitFrames, benches, onBench, openPage, panelFile, navrecv, powerOn, setField, course, areaMiddle,
         onPicture, clickAt, hold, recorded, render } from './pages.mjs';
import { startServer } from './server.mjs';

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// The course's key events the page lists, latest first.
async function courseEvents(page) {
  return page.$$eval('#keys li', (items) => items.map((item) => item.textContent.replace(/^frame \d+: /, ''))
    .filter((text) => text.startsWith('key event 65716 ')));
}

for (const bench of benches) {
  test(`${bench.name}: a quick click on the KI 204's knob turns its course up by exactly one, recorded as a click held for no frame`, async () => {
    await onBench(browser, bench.files(), async (page, server) => {
      await powerOn(page);
      await setField(page, 45, 100);
      await page.selectOption('#gauge', 'ki203');
      const knob = await areaMiddle(server, 'ki204', 'increment');
      const steps = await recorded(page, async () => {
        await clickAt(page, knob);
        await page.waitForFunction(() => document.getElementById('keys').textContent.includes('key event 65716 value 101'));
        await waitFrames(page, 30);  // well past the repeat delay: a click left held would turn on
      });
      assert.equal(await course(page), 101);
      assert.deepEqual(await courseEvents(page), ['key event 65716 value 101']);
      assert.equal(await page.inputValue('#gauge'), 'ki204', 'the gauge clicked is the one shown');
      assert.equal(await page.inputValue('#value-54'), '0', 'the KI 203 took no part');
      assert.equal(steps.match(/^click .*$/gm).length, 1, steps);
      assert.match(steps, /^click ki204 \d+ \d+ 0$/m);
      assert.ok(await page.isHidden('#error'));
    });
  });

  test(`${bench.name}: a two-second hold on the knob turns the course as far as the same hold on the command line`, async () => {
    await onBench(browser, bench.files(), async (page, server) => {
      await powerOn(page);
      await setField(page, 45, 100);
      const knob = await areaMiddle(server, 'ki204', 'increment');
      // Two seconds by the clock, as a person holds it: the frames the
      // bench ran meanwhile are what the recording says.
      const steps = await recorded(page, () => hold(page, knob, 0, { during: () => page.waitForTimeout(2000) }));
      const [, x, y, frames] = /^click ki204 (\d+) (\d+) (\d+)$/m.exec(steps) ?? assert.fail('no click in\n' + steps);
      assert.ok(Number(frames) >= 20, 'held for ' + frames + ' frames');
      const line = render([navrecv, 'ki204', '773=1', '45=100', '--hold', frames, '--click', `${x},${y}`]);
      const turned = line.keyEvents.filter(([id]) => id === 65716).map(([, value]) => 'key event 65716 value ' + value);
      assert.ok(turned.length > 1, 'the hold on the command line turned the course ' + turned.length + ' times');
      await waitFrames(page, 2);
      assert.deepEqual(await courseEvents(page), turned.reverse());
      assert.equal(await course(page), 100 + turned.length);
    });
  });
}

test('a release that arrives before its press makes a click, not a hold; the page sends them in order', async () => {
  await onBench(browser, [panelFile()], async (page, server) => {
    await powerOn(page);
    await setField(page, 45, 100);
    const knob = await areaMiddle(server, 'ki204', 'increment');
    const post = async (what, params) => {
      const response = await page.request.post(server.url + 'api/' + what + '?gauge=ki204' + params,
        { headers: { 'X-Gaugehost': '1' } });
      assert.equal(response.status(), 200, what + params);
      return response.json();
    };

    // Over HTTP: release 7001, then its press: one click, and nothing held.
    assert.equal((await post('release', '&click=7001')).held, false);
    assert.equal((await post('press', `&x=${knob.x}&y=${knob.y}&click=7001`)).held, false);
    await waitFrames(page, 10);
    assert.equal((await post('tick', '')).held, false);
    assert.equal(await course(page), 101);
    // Without click numbers a press holds until its release, as ever.
    assert.equal((await post('press', `&x=${knob.x}&y=${knob.y}`)).held, true);
    assert.equal((await post('release', '')).held, false);
    await waitFrames(page, 3);
    const before = await course(page);

    // The page: a press answered slowly, its release 1 ms after it. The
    // release leaves only once the press is answered, and the knob stops.
    const order = [];
    await page.route((url) => url.pathname === '/api/press', async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 300));
      order.push('press');
      await route.continue();
    });
    await page.route((url) => url.pathname === '/api/release', async (route) => {
      order.push('release');
      await route.continue();
    });
    const { x, y } = await onPicture(page, knob);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.waitForTimeout(1);
    await page.mouse.up();
    while (order.length < 2) await page.waitForTimeout(20);
    assert.deepEqual(order, ['press', 'release']);
    await page.unrouteAll();
    await page.waitForSelector('#picture[data-held="false"]');  // the release answered
    await waitFrames(page, 3);
    const after = await course(page);
    // A step or a few while the release was on its way; a lease's worth would be some 75.
    assert.ok(after > before && after <= before + 10, `course ${before} before the click, ${after} after it`);
    await waitFrames(page, 15);
    assert.equal(await course(page), after, 'the knob goes on turning after the click');
    assert.equal(await page.getAttribute('#picture', 'data-held'), 'false');
  });
});

// A finger held on the knob: the pointer's touch, as a phone or a touch
// screen sends it (through the browser's own input, not a synthetic mouse).
// Held for `ms` by the clock from the touch.
async function touchHold(page, at, ms) {
  const cdp = await page.context().newCDPSession(page);
  const started = Date.now();
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: at.x, y: at.y }] });
  await page.waitForSelector('#picture[data-held="true"]');
  await page.waitForTimeout(ms - (Date.now() - started));
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await page.waitForSelector('#picture[data-held="false"]');
  await cdp.detach();
}

test('a two-second touch on the KI 204\'s knob turns it as --hold 120 does; a finger beside the knob\'s half reaches it', async () => {
  const server = await startServer([panelFile()]);
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 }, hasTouch: true });
  try {
    await openPage(page, server.url);
    await powerOn(page);
    await setField(page, 45, 100);
    const knob = await areaMiddle(server, 'ki204', 'increment');
    const on = onPage(await pictureBox(page), knob);
    const steps = await recorded(page, () => touchHold(page, on, 2000));
    const [, x, y, frames] = /^click ki204 (\d+) (\d+) (\d+)$/m.exec(steps) ?? assert.fail('no click in\n' + steps);
    assert.ok(Math.abs(Number(frames) - 120) <= 6, 'two seconds held for ' + frames + ' frames');
    const turns = (hold) => render([navrecv, 'ki204', '773=1', '45=100', '--hold', String(hold), '--click', `${x},${y}`])
      .keyEvents.filter(([id]) => id === 65716).length;
    await waitFrames(page, 2);
    const turned = await course(page) - 100;
    assert.equal(turned, turns(Number(frames)), 'the course turned as the same hold on the command line');
    assert.ok(Math.abs(turned - turns(120)) <= 1, `turned ${turned} times; --hold 120 turns ${turns(120)}`);

    // Just off the knob's outer edge (a finger is broader than the knob's
    // half): the touch reaches the decrement area, the mouse reaches none.
    const panel = await (await fetch(server.url + 'api/panel')).json();
    const g = panel.gauges.find((g) => g.gauge === 'ki204');
    const down = g.areas.find((a) => a.does === 'decrement').onPanel;
    const beside = { x: Math.floor(down.x) - 4, y: Math.floor(down.y + down.height / 2) };
    assert.ok(beside.x >= g.x, 'still on the gauge');
    const before = await course(page);
    await page.touchscreen.tap(...Object.values(onPage(await pictureBox(page), beside)));
    await page.waitForFunction((c) => Number(document.getElementById('value-45').value) === c, before - 1);
  } finally {
    await page.context().close();
    assert.equal(await server.stop(), 0);
  }
});

async function pictureBox(page) {
  await page.locator('#picture').scrollIntoViewIfNeeded();
  return page.locator('#picture').boundingBox();
}

function onPage(box, at) {
  return { x: box.x + at.x + 0.5, y: box.y + at.y + 0.5 };
}
