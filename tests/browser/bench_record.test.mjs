// Record, Stop, Download and Play on the bench page in Debian's chromium,
// on a panel file and on modules served alone: a recording played on the
// gauges loaded afresh ends on the picture seen at Stop.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { launchBrowser, waitFrames, pixelsDiffering, shownPicture, benches, onBench, powerOn, setField, course,
         areaMiddle, clickAt, hold, recorded } from './pages.mjs';

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

for (const bench of benches) {
  test(`${bench.name}: Record, a few actions, Stop; Play on the gauges reloaded ends on the same picture`, async () => {
    await onBench(browser, bench.files(), async (page, server) => {
      await powerOn(page);  // before Record: the recording sets what it reads at its start
      await waitFrames(page, 2);
      const knob = await areaMiddle(server, 'ki204', 'increment');
      const steps = await recorded(page, async () => {
        await setField(page, 45, 200);
        await page.check('#switch-619');
        await waitFrames(page, 2);
        await hold(page, knob, 40);  // past the repeat delay
        await clickAt(page, await areaMiddle(server, 'ki204', 'toggle'));
        await setField(page, 352, 50000);
        await waitFrames(page, 3);
      });
      assert.match(steps, /^set 773 1$/m);
      assert.match(steps, /^click ki204 \d+ \d+ [1-9]\d*$/m);
      assert.match(steps, /^frames \d+$/m);
      assert.match(await page.getAttribute('#steps-download', 'href'), /^data:text\/plain/);
      assert.equal(await page.getAttribute('#steps-download', 'download'), 'recording.steps');
      await waitFrames(page, 2);
      const atStop = await shownPicture(page);
      const courseAtStop = await course(page);
      assert.ok(courseAtStop > 201, 'the knob held turned the course to ' + courseAtStop);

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
      assert.equal(await course(page), courseAtStop);
    });
  });
}

test('a Record over a recording under way is refused with the reason; the page, agreed, ends it (saved) and records anew', async () => {
  await onBench(browser, benches[0].files(), async (page, server) => {
    await page.click('#record');
    await page.waitForSelector('#picture[data-recording="true"]');
    await setField(page, 45, 123);
    await waitFrames(page, 2);
    const first = (await readdir(server.recordings)).find((f) => f.endsWith('.steps.partial'));
    assert.match(first, /^recording-\d{8}-\d{6}\.steps\.partial$/);
    assert.equal(await page.textContent('#record-status'), '● recording to ' + join(server.recordings, first.replace(/\.partial$/, '')));

    // As from another page: refused, the recording as it was.
    for (const path of ['api/record', 'api/play']) {
      const refused = await fetch(server.url + path, { method: 'POST', headers: { 'X-Gaugehost': '1' }, body: 'frames 1\n' });
      assert.equal(refused.status, 409);
      assert.match(await refused.text(), /^a recording is under way \(\d+ steps\): Stop it first, or ask to end it\n$/);
    }
    assert.equal(await page.getAttribute('#picture', 'data-recording'), 'true');

    // The page's own Record, sent while it is under way: it says why and asks.
    let asked = '';
    page.once('dialog', (dialog) => { asked = dialog.message(); dialog.accept(); });
    await page.evaluate(() => record());
    assert.match(asked, /^a recording is under way \(\d+ steps\)/);
    await page.waitForSelector('#picture[data-recording="true"]');
    const files = (await readdir(server.recordings)).sort();
    assert.equal(files.length, 2, files.join(' '));
    const saved = files.find((f) => f.endsWith('.steps'));
    assert.equal(saved, first.replace(/\.partial$/, ''));
    assert.match(await readFile(join(server.recordings, saved), 'utf8'), /^set 45 123$/m);
    assert.ok(files.some((f) => f.endsWith('.steps.partial') && f !== first), 'a new recording under way');
  });
});

test('a mistake in the steps played names its file and line, and the gauges go on as they were', async () => {
  await onBench(browser, benches[0].files(), async (page) => {
    await page.fill('#steps', 'frames 2\nframe ki205\n');
    await page.click('#play');
    await page.waitForSelector('#error:not([hidden])');
    assert.match(await page.textContent('#error'), /^steps:2: /);
    assert.equal(await page.getAttribute('#picture', 'data-playing'), 'false');
    assert.ok(await page.isEnabled('#play'));
  });
});
