// The panel bench (`gaugehost serve PANEL.toml`) in Debian's chromium,
// driven through its page as a person would: a click on a gauge of the
// panel, Record and Play, and the bench following a module file rebuilt
// under it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, modules } from './server.mjs';
import { launchBrowser, frame, waitFrames, pixelsDiffering, shownPicture } from './pages.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'panel-bench-'));
let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// The KI 204 at two thirds of its size beside the KI 203 and a third gauge
// of `module`, in a panel file of a folder of its own.
function panelFile(module, gauge) {
  const dir = mkdtempSync(join(scratch, 'panel-'));
  const place = (file, name, at, size) => `[[gauge]]\nmodule = "${file}"\nname = "${name}"\nat = [${at}]\n` +
    (size ? `size = [${size}]\n` : '');
  const file = join(dir, 'panel.toml');
  writeFileSync(file, 'size = [700, 280]\nbackground = "#1c1c1c"\n' +
    place(join(modules, 'navrecv.gau'), 'ki204', '10, 10', '168, 169') +
    place(join(modules, 'navrecv.gau'), 'ki203', '190, 10') + place(module, gauge, '460, 10'));
  return file;
}

// The KI 204's knob (right half, face 48, 220) and readout switch (face
// 82, 164), in panel pixels.
const ki204 = { knobUp: { x: 42, y: 156 }, readout: { x: 64, y: 119 } };

// Serves the panel file, opens its page, runs `body(page, server)`, and
// stops the server with Ctrl-C, which must end it cleanly.
async function onPanelPage(file, body) {
  const server = await startServer([file]);
  try {
    const page = await browser.page();
    await page.goto(server.url);
    await page.waitForSelector('#picture[src^="data:image/png"]');
    await waitFrames(page, 2);  // the first answers' rows in place, as in bench.test.mjs
    await body(page, server);
    await browser.leave(page);
  } finally {
    assert.equal(await server.stop(), 0, 'Ctrl-C ends serve cleanly');
  }
}

// Does `action` and waits until the server has answered the set it sends:
// requests travel on several connections, so a press sent next could
// otherwise reach the panel before the set.
async function answered(page, action) {
  const response = page.waitForResponse((r) => r.url().includes('/api/set'));
  await action();
  await response;
}

async function setField(page, id, value) {
  await page.fill('#value-' + id, String(value));
  await answered(page, () => page.press('#value-' + id, 'Enter'));
}

async function powerOn(page) {
  await answered(page, () => page.check('#switch-773'));
}

// Holds the button down at a panel pixel for `frames` frames the server ran.
async function hold(page, at, frames) {
  await page.locator('#picture').scrollIntoViewIfNeeded();
  const box = await page.locator('#picture').boundingBox();
  await page.mouse.move(box.x + at.x + 0.5, box.y + at.y + 0.5);
  await page.mouse.down();
  await page.waitForSelector('#picture[data-held="true"]');
  await waitFrames(page, frames);
  await page.mouse.up();
  await page.waitForSelector('#picture[data-held="false"]');
}

test('a click on the KI 204\'s knob on the panel turns its course up, and its details show', async () => {
  await onPanelPage(panelFile(join(modules, 'ampmeter.gau'), 'ampmeter'), async (page) => {
    await powerOn(page);
    await setField(page, 45, 100);
    await page.selectOption('#gauge', 'ki203');
    await waitFrames(page, 2);
    const before = await shownPicture(page);
    await page.click('#picture', { position: ki204.knobUp });
    // Up by one; by more if the machine is so busy that the server ran
    // frames between the press and the release, which makes it a hold.
    await page.waitForFunction(() => Number(document.getElementById('value-45').value) > 100);
    const course = await page.inputValue('#value-45');
    await page.waitForFunction((course) => document.getElementById('keys').textContent.includes('key event 65716 value ' + course),
      course);
    assert.equal(await page.inputValue('#gauge'), 'ki204', 'the gauge clicked is the one shown');
    await waitFrames(page, 2);
    assert.ok(await pixelsDiffering(page, before, await shownPicture(page)) > 0, 'the picture did not change');
    // The KI 203 took no part: its course is where it was.
    assert.equal(await page.inputValue('#value-54'), '0');
    assert.ok(await page.isHidden('#error'));
  });
});

test('Record, a few actions, Stop; Play on a reloaded panel ends on the same picture', async () => {
  await onPanelPage(panelFile(join(modules, 'ampmeter.gau'), 'ampmeter'), async (page) => {
    await powerOn(page);  // before Record: the recording sets what it reads at its start
    await waitFrames(page, 2);

    await page.click('#record');
    await page.waitForSelector('#picture[data-recording="true"]');
    await setField(page, 45, 200);
    await page.check('#switch-619');
    await waitFrames(page, 2);
    await hold(page, ki204.knobUp, 30);  // past the first repeat, at 25 frames held
    await page.click('#picture', { position: ki204.readout });
    await setField(page, 352, 50000);
    await waitFrames(page, 3);
    await page.click('#stop');
    await page.waitForSelector('#picture[data-recording="false"]');
    const steps = await page.inputValue('#steps');
    assert.match(steps, /^set 773 1$/m);
    assert.match(steps, /^click ki204 48 219 [1-9]\d*$/m);
    assert.match(steps, /^frames \d+$/m);
    assert.match(await page.getAttribute('#steps-download', 'href'), /^data:text\/plain/);
    await waitFrames(page, 2);
    const atStop = await shownPicture(page);
    const courseAtStop = await page.inputValue('#value-45');
    assert.ok(Number(courseAtStop) > 201, 'the knob held turned the course to ' + courseAtStop);

    // Elsewhere, then loaded afresh: another picture.
    await setField(page, 45, 5);
    await page.uncheck('#switch-773');
    await page.click('#reload-panel');
    await waitFrames(page, 3);
    assert.notEqual(await shownPicture(page), atStop);

    await page.click('#play');
    await page.waitForSelector('#picture[data-playing="true"]');
    await page.waitForSelector('#picture[data-playing="false"]', { timeout: 120000 });
    await waitFrames(page, 2);
    assert.ok(await page.isHidden('#fault'));
    assert.equal(await pixelsDiffering(page, await shownPicture(page), atStop), 0, 'pixels unlike those at Stop');
    assert.equal(await shownPicture(page), atStop, 'the PNG differs from the one at Stop');
    assert.equal(await page.inputValue('#value-45'), courseAtStop);
  });
});

test('the panel bench follows a module file replaced by a faulting build, then by the good one, without a touch', async () => {
  const dir = mkdtempSync(join(scratch, 'follow-'));
  const broken = join(dir, 'broken.gau');
  copyFileSync(join(modules, 'broken_none.gau'), broken);
  await onPanelPage(panelFile(broken, 'broken'), async (page, server) => {
    await powerOn(page);
    await setField(page, 45, 90);
    await page.click('#picture', { position: ki204.readout });
    await page.waitForFunction(() => document.getElementById('chain').textContent.includes('" 90"'));
    await waitFrames(page, 2);
    const before = await shownPicture(page);
    const load = Number(await page.getAttribute('#picture', 'data-load'));

    copyFileSync(join(modules, 'broken_null_write.gau'), broken);
    await page.waitForSelector('#fault:not([hidden])');
    assert.match(await page.textContent('#fault-reason'), /broken\.gau.*unmapped/);
    // Every answer carries the reason, none is an error.
    for (const [method, path] of [['GET', 'api/panel'], ['POST', 'api/tick?gauge=ki204'], ['POST', 'api/set?id=81&value=3'],
      ['POST', 'api/press?x=42&y=156&click=1'], ['POST', 'api/release?click=1']]) {
      const response = await fetch(server.url + path, { method });
      assert.equal(response.status, 200, path);
      assert.match((await response.json()).fault, /unmapped/, path);
    }

    copyFileSync(join(modules, 'broken_none.gau'), broken);
    await page.waitForSelector('#fault', { state: 'hidden' });
    assert.ok(Number(await page.getAttribute('#picture', 'data-load')) > load + 1);
    await waitFrames(page, 2);
    // As before (variable 81, set while it stood stopped, is not read here).
    assert.equal(await pixelsDiffering(page, await shownPicture(page), before), 0, 'the panel came back otherwise');
    assert.ok(await page.isHidden('#error'));
    assert.ok(await frame(page) > 0);
  });
});
