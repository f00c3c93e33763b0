// The bench page's picture and variables in Debian's chromium: what the
// controls set is drawn as `gaugehost render` draws it, Reproduce's
// command and steps file draw the picture seen, the scales and outlines,
// sweeps, NaN, answers that must not move a control, and two pages at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { gaugehost } from './server.mjs';
import { launchBrowser, frame, waitFrames, decodeInPage, pixelsDiffering, shownPicture, shownWithCommand, scratch,
         navrecv, ampmeter, panelFile, onBench, openPage, setField, powerOn, areaMiddle, clickAt,
         render, answered } from './pages.mjs';

const screenshot = process.env.SCREENSHOT || join(scratch, 'bench.png');
let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// Ink (bright pixels) in a window of a PNG.
async function inkWindow(page, png, x0, y0, w, h) {
  return page.evaluate(async ({ decode, png, x0, y0, w, h }) => {
    const picture = await eval(decode)(png);
    const ink = [];
    for (let y = y0; y < y0 + h; ++y) {
      for (let x = x0; x < x0 + w; ++x) {
        const i = (y * picture.width + x) * 4, d = picture.data;
        ink.push(0.299 * d[i] + 0.587 * d[i + 1] + 0.114 * d[i + 2] > 128);
      }
    }
    return ink;
  }, { decode: decodeInPage, png, x0, y0, w, h });
}

// Both ways to serve the bench from a folder of their own, the module files
// named relative to it (the navigation receiver's outside ASCII), as a
// person serves them from where they build: [files, the folder].
const servedFrom = {
  'modules served alone': (dir) => ['n\u00e4vrecv.gau', 'ampmeter.gau'],
  'a panel file': (dir) => {
    writeFileSync(join(dir, 'flight.toml'), 'size = [460, 200]\n' +
      '[[gauge]]\nmodule = "n\u00e4vrecv.gau"\nname = "ki204"\nat = [10, 10]\nsize = [168, 169]\n' +
      '[[gauge]]\nmodule = "ampmeter.gau"\nname = "ampmeter"\nat = [200, 10]\n');
    return ['flight.toml'];
  },
};

for (const [name, files] of Object.entries(servedFrom)) {
  test(`${name}: Reproduce's command with its steps file, run where the bench runs, draws the picture seen; files go by their names`, async () => {
    const dir = mkdtempSync(join(scratch, 'reproduce-'));
    copyFileSync(navrecv, join(dir, 'n\u00e4vrecv.gau'));
    copyFileSync(ampmeter, join(dir, 'ampmeter.gau'));
    const served = files(dir);
    await onBench(browser, served, async (page, server) => {
      assert.equal(await page.textContent('#panel-file'), served.join(' '));
      assert.equal(await page.$eval('#gauge option:checked', (o) => o.textContent), 'ki204 (n\u00e4vrecv.gau, version 700)');
      await powerOn(page);
      await setField(page, 45, 90);
      await clickAt(page, await areaMiddle(server, 'ki204', 'toggle'));
      await setField(page, 352, 50000);
      await page.waitForFunction(() => document.getElementById('chain').textContent.includes('" 90"'));
      await waitFrames(page, 3);
      const { command, steps, picture } = await shownWithCommand(page);
      // The tool as serve was started (here by its full path), so that the
      // command runs as shown.
      assert.ok(command.startsWith(gaugehost + ' render '), command);
      assert.match(command, / render .* --steps reproduce\.steps -o \S+\.png$/);
      assert.match(steps, new RegExp('^# the steps of this picture: ' + command.replace(/ -o \S+$/, '').replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$', 'm'));
      assert.ok(!command.includes(dir) && !steps.includes(dir), 'a full path in\n' + command + '\n' + steps);
      assert.match(await page.getAttribute('#reproduce-download', 'href'), /^data:text\/plain/);
      assert.equal(await page.getAttribute('#reproduce-download', 'download'), 'reproduce.steps');
      // The command exactly as shown, with the built tool, where the bench runs.
      writeFileSync(join(dir, 'reproduce.steps'), steps);
      execFileSync('bash', ['-c', command], { cwd: dir });
      const drawn = readFileSync(join(dir, / -o (\S+)$/.exec(command)[1])).toString('base64');
      // The panel's picture, or the gauge shown's part of it.
      const panel = await (await fetch(server.url + 'api/panel')).json();
      const ki204 = panel.gauges.find((g) => g.gauge === 'ki204');
      const at = name === 'a panel file' ? { x: 0, y: 0 } : ki204;
      assert.equal(await pixelsDiffering(page, drawn, picture, at), 0, 'pixels of the command\'s picture unlike the page\'s');
    }, { cwd: dir });
  });
}

test('KI 204 served alone: power, OBS 90 and the readout switch show E under the index and " 90" in the readout', async () => {
  await onBench(browser, [navrecv, ampmeter], async (page, server) => {
    await powerOn(page);
    await setField(page, 45, 90);
    await clickAt(page, await areaMiddle(server, 'ki204', 'toggle'));
    await page.waitForFunction(() => document.getElementById('chain').textContent.includes('" 90"'));
    await waitFrames(page, 2);

    // The window under the course index, compared with the gauge drawn by
    // gaugehost render at each cardinal course: the closest is E (90).
    const panel = await (await fetch(server.url + 'api/panel')).json();
    const ki204 = panel.gauges.find((g) => g.gauge === 'ki204');
    assert.deepEqual([ki204.width, ki204.height], [ki204.faceWidth, ki204.faceHeight], 'modules served alone are at their own size');
    const window = [114, 26, 25, 15];
    const shown = await inkWindow(page, await shownPicture(page), window[0] + ki204.x, window[1] + ki204.y, window[2], window[3]);
    const distances = {};
    for (const [letter, course] of [['N', 0], ['E', 90], ['S', 180], ['W', 270]]) {
      const reference = await inkWindow(page, render([navrecv, 'ki204', '773=1', `45=${course}`]).picture, ...window);
      distances[letter] = reference.filter((ink, i) => ink !== shown[i]).length;
    }
    const closest = Object.entries(distances).sort((a, b) => a[1] - b[1])[0][0];
    assert.equal(closest, 'E', JSON.stringify(distances));

    await page.check('#outline');
    mkdirSync(dirname(screenshot), { recursive: true });
    await page.screenshot({ path: screenshot });
  });
});

test('1×, 2× and 3× with crisp pixels; outlines numbered as render --click counts each gauge\'s areas; the address keeps the gauge and scale', async () => {
  await onBench(browser, [panelFile()], async (page, server) => {
    const panel = await (await fetch(server.url + 'api/panel')).json();
    for (const scale of [3, 2, 1]) {
      await page.click(`#scales button[data-scale="${scale}"]`);
      const box = await page.locator('#picture').boundingBox();
      assert.deepEqual([box.width, box.height], [panel.width * scale, panel.height * scale]);
    }
    // Drawn at the size shown: at 2× the canvas holds twice the panel's
    // pixels, drawn by the server at that size, and they reach the screen
    // pixel for pixel (where the canvas starts, the page's layout may put
    // half a pixel off).
    await page.click('#scales button[data-scale="2"]');
    await page.waitForFunction((width) => document.getElementById('picture').width === width, panel.width * 2);
    await waitFrames(page, 2);
    const shown = await shownPicture(page);
    // The part of the picture in view: at 2x it may scroll in its box.
    const box = await page.locator('#picture').boundingBox(), view = await page.locator('#view').boundingBox();
    const clip = { x: Math.round(box.x), y: Math.round(box.y), width: Math.round(Math.min(box.width, view.x + view.width - box.x)),
                   height: Math.round(Math.min(box.height, view.y + view.height - box.y)) };
    const screen = (await page.screenshot({ clip })).toString('base64');
    const unlike = await page.evaluate(async ({ decode, shown, screen }) => {
      const [p, s] = [await eval(decode)(shown), await eval(decode)(screen)];
      if (s.width > p.width || s.height > p.height || s.width < p.width / 2) return -1;
      const counts = [];
      for (const [dx, dy] of [[0, 0], [-1, 0], [0, -1], [-1, -1], [1, 0], [0, 1], [1, 1], [1, -1], [-1, 1]]) {
        let unlike = 0;
        for (let y = 2; y < s.height - 2; ++y) {
          for (let x = 2; x < s.width - 2; ++x) {
            const i = (y * s.width + x) * 4, j = ((y + dy) * p.width + x + dx) * 4;
            if ([0, 1, 2].some((c) => Math.abs(s.data[i + c] - p.data[j + c]) > 2)) ++unlike;
          }
        }
        counts.push(unlike);
      }
      return Math.min(...counts);
    }, { decode: decodeInPage, shown, screen });
    assert.equal(unlike, 0, 'pixels at 2× unlike the picture\'s');
    assert.equal(shown, await shownPicture(page), 'the picture moved meanwhile');

    await page.check('#outline');
    const outlines = await page.$$eval('#areas div', (divs) => divs.map((d) => [d.title.split(':')[0], d.textContent]));
    assert.deepEqual(outlines, panel.gauges.flatMap((g) => g.areas.map((a, n) => [g.gauge, String(n + 1)])));
    assert.ok(outlines.some(([gauge]) => gauge === 'ki203'));
    // Each over its area where the gauge is drawn on the panel (the KI 204
    // at two thirds of its face's size), at the scale shown.
    const picture = await page.locator('#picture').boundingBox();
    const boxes = await page.$$eval('#areas div', (divs) => divs.map((d) => d.getBoundingClientRect().toJSON()));
    const areas = panel.gauges.flatMap((g) => g.areas.map((a) => {
      const sx = g.width / g.faceWidth, sy = g.height / g.faceHeight;
      return [g.x + a.x * sx, g.y + a.y * sy, a.width * sx, a.height * sy];
    }));
    assert.equal(boxes.length, areas.length);
    boxes.forEach((b, i) => {
      const shown = [(b.x - picture.x) / 2, (b.y - picture.y) / 2, b.width / 2, b.height / 2];
      assert.ok(shown.every((v, k) => Math.abs(v - areas[i][k]) < 0.5), JSON.stringify({ shown, area: areas[i] }));
    });

    await page.click('#scales button[data-scale="2"]');
    await page.selectOption('#gauge', 'ki203');
    await page.waitForFunction(() => location.search === '?gauge=ki203&scale=2');
    await openPage(page, page.url());
    assert.equal(await page.inputValue('#gauge'), 'ki203');
    assert.equal((await page.locator('#picture').boundingBox()).width, panel.width * 2);
    await page.waitForFunction(() => document.getElementById('chain').tBodies[0].rows.length > 0);
  });
});

test('NaN typed into a variable leaves the gauges running', async () => {
  await onBench(browser, [panelFile()], async (page) => {
    for (const id of ['45', '40']) await setField(page, id, 'NaN');
    await waitFrames(page, 5);
    // The field shows the bench's value once a state comes (at most ten a
    // second on the bench page).
    await page.waitForFunction(() => document.getElementById('value-45').value === 'nan');
    assert.ok(await page.isHidden('#fault'));
    assert.equal(await page.$$eval('#stopped .module', (banners) => banners.length), 0);
    assert.ok(await page.isHidden('#error'));
  });
});

test('a state the bench made before a set, arriving on the stream after the set\'s own answer, leaves the switch as clicked', async () => {
  await onBench(browser, [panelFile()], async (page, server) => {
    await page.selectOption('#gauge', 'ki203');
    // A state of the bench before the set, as the stream brings it late.
    const stale = await (await fetch(server.url + 'api/tick?gauge=ki203', { method: 'POST', headers: { 'X-Gaugehost': '1' } })).json();
    assert.equal(Number(stale.variables.find((v) => v.id === 773).value), 0);
    await answered(page, () => page.check('#switch-773'));
    await page.evaluate((state) => streamedState(state), { ...stale, frame: stale.frame + 1 });
    assert.ok(await page.isChecked('#switch-773'), 'the switch was put back by a state made before the set');
    await waitFrames(page, 2);
    assert.ok(await page.isChecked('#switch-773'));
  });
});

test('a sweep of the ammeter\'s 352 over its range moves the needle', async () => {
  await onBench(browser, [panelFile()], async (page) => {
    await page.selectOption('#sweep-var', '352');
    const max = await page.getAttribute('#slider-352', 'max');
    assert.equal(await page.inputValue('#sweep-to'), max, 'a sweep runs over the whole range unless told otherwise');
    await setField(page, 352, 0);
    await waitFrames(page, 2);
    const pictures = new Set([await shownPicture(page)]);
    await page.fill('#sweep-seconds', '2');
    const started = Date.now();
    const frameBefore = await frame(page);
    await page.click('#sweep-start');
    while (Date.now() - started < 2500) {
      pictures.add(await shownPicture(page));
      await page.waitForTimeout(50);
    }
    console.log(`sweep: ${(await frame(page)) - frameBefore} frames and ${pictures.size} different pictures in 2.5 s`);
    assert.ok(pictures.size >= 5, 'needle positions seen: ' + pictures.size);
    await page.waitForFunction((max) => document.getElementById('value-352').value === max, max);
    assert.equal(await page.textContent('#sweep-start'), 'Start');
  });
});

test('a set through the interface is painted on two open pages, each as the bench draws it', async () => {
  await onBench(browser, [navrecv, ampmeter], async (a, server) => {
    const b = await openPage(await browser.newPage(), server.url);
    for (const [id, value] of [[773, 1], [54, 123], [352, 40000]]) {
      const set = await fetch(server.url + `api/set?id=${id}&value=${value}`, { method: 'POST', headers: { 'X-Gaugehost': '1' } });
      assert.equal(set.status, 200);
    }
    for (const page of [a, b]) {
      await page.waitForFunction(() => document.getElementById('value-54').value === '123' &&
                                        document.getElementById('switch-773').checked);
      // The needles swing to their values over some frames: the page and
      // the bench's own picture meet once they stand.
      let differing = -1;
      for (let tries = 0; tries < 50 && differing !== 0; ++tries) {
        const drawn = (await (await fetch(server.url + 'api/tick', { method: 'POST', headers: { 'X-Gaugehost': '1' } })).json()).picture.png;
        differing = await pixelsDiffering(page, drawn, await shownPicture(page));
        if (differing) await page.waitForTimeout(100);
      }
      assert.equal(differing, 0, 'pixels unlike the bench\'s picture');
    }
    await b.close();
  });
});
