// Faults and rebuilt files on the bench page in Debian's chromium: the page
// follows module files rebuilt under the bench without a touch; a module
// that faults, or whose file will not load, stops its own gauges, shown
// with the reason and a Reload of its own, while the other gauges go on;
// and a panel file that will not load shows why.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { modules } from './server.mjs';
import { launchBrowser, waitFrames, pixelsDiffering, shownPicture, scratch, navrecv, ampmeter, onBench, powerOn,
         setField, areaMiddle, clickAt } from './pages.mjs';

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// The KI 204 of a copy of the navigation receiver beside the gauge of a
// copy of a module that runs cleanly until replaced by one that faults,
// served both ways from a folder of their own.
const served = {
  'modules served alone': () => ['navrecv.gau', 'broken.gau'],
  'a panel file': (dir) => {
    writeFileSync(join(dir, 'panel.toml'), 'size = [560, 280]\n' +
      '[[gauge]]\nmodule = "navrecv.gau"\nname = "ki204"\nat = [0, 0]\n' +
      '[[gauge]]\nmodule = "broken.gau"\nname = "broken"\nat = [260, 0]\n');
    return ['panel.toml'];
  },
};

const loaded = (page, load) => page.waitForFunction((load) => Number(document.getElementById('picture').dataset.load) > load, load);
const load = async (page) => Number(await page.getAttribute('#picture', 'data-load'));
const readout = (page, text) => page.waitForFunction((text) => document.getElementById('chain').textContent.includes(text), text);

for (const [name, files] of Object.entries(served)) {
  test(`${name}: rebuilt modules are followed as they stood; one that faults or will not load stops its own gauges alone, with its own Reload`, async () => {
    const dir = mkdtempSync(join(scratch, 'faults-'));
    const nav = join(dir, 'navrecv.gau'), broken = join(dir, 'broken.gau'), aside = join(dir, 'aside.gau');
    copyFileSync(navrecv, nav);
    copyFileSync(join(modules, 'broken_none.gau'), broken);
    await onBench(browser, files(dir), async (page, server) => {
      const panel = await (await fetch(server.url + 'api/panel')).json();
      const brokenModule = panel.modules.findIndex((m) => m.file === 'broken.gau');
      const banner = `#stopped .module[data-module="${brokenModule}"]`;
      await powerOn(page);
      await setField(page, 45, 90);
      await clickAt(page, await areaMiddle(server, 'ki204', 'toggle'));
      await readout(page, '" 90"');
      await waitFrames(page, 2);

      // Another build of the same gauges: the KI 204 comes back as it stood.
      const before = await shownPicture(page);
      let at = await load(page);
      copyFileSync(join(modules, 'navrecv_p6.gau'), nav);
      await loaded(page, at);
      await waitFrames(page, 2);
      assert.equal(await pixelsDiffering(page, await shownPicture(page), before), 0, 'the gauges came back otherwise');
      assert.equal(await page.inputValue('#value-45'), '90');

      // A build that faults: its gauge stopped and marked, the KI 204 going on.
      copyFileSync(join(modules, 'broken_null_write.gau'), broken);
      await page.waitForSelector(banner);
      assert.match(await page.textContent(banner + ' .reason'), /broken\.gau.*unmapped/);
      assert.ok(await page.isVisible('#marks div[data-gauge="broken"]'));
      assert.ok(await page.isHidden('#marks div[data-gauge="ki204"]'));
      assert.ok(await page.isHidden('#fault'), 'the panel itself runs');
      assert.match(await page.$eval('#gauge option[value="broken"]', (o) => o.textContent), /, stopped$/);
      await setField(page, 45, 120);
      await readout(page, '"120"');
      // The good build back: followed by itself.
      copyFileSync(join(modules, 'broken_none.gau'), broken);
      await page.waitForSelector(banner, { state: 'detached' });
      assert.ok(await page.isHidden('#marks div[data-gauge="broken"]'));

      // A file gone at a reload (as while a build relinks it): stopped with
      // the reason; back, its own Reload starts it again.
      renameSync(broken, aside);
      const answer = await (await fetch(server.url + `api/reload?module=${brokenModule}`, { method: 'POST', headers: { 'X-Gaugehost': '1' } })).json();
      assert.match(answer.modules[brokenModule].fault, /broken\.gau/);
      assert.equal(answer.modules.filter((m) => m.fault !== null).length, 1);
      await page.waitForSelector(banner);
      renameSync(aside, broken);
      at = await load(page);
      const reload = page.waitForRequest((r) => r.url().includes(`/api/reload?`) && r.url().includes(`module=${brokenModule}`));
      await page.click(banner + ' button');
      await reload;
      await page.waitForSelector(banner, { state: 'detached' });
      await readout(page, '"120"');
      assert.ok(await page.isHidden('#error'));
    }, { cwd: dir });
  });
}

test('modules served alone: a build without the gauge shown goes to a gauge it has, and the address follows', async () => {
  const dir = mkdtempSync(join(scratch, 'other-'));
  const nav = join(dir, 'navrecv.gau');
  copyFileSync(navrecv, nav);
  await onBench(browser, [nav], async (page) => {
    assert.equal(await page.$eval('#gauge option:checked', (o) => o.textContent), 'ki203 (navrecv.gau, version 700)');
    copyFileSync(ampmeter, nav);
    await page.waitForFunction(() => document.querySelector('#gauge option:checked')?.textContent ===
                                     'ampmeter (navrecv.gau, version 610)');
    await page.waitForFunction(() => location.search === '?gauge=ampmeter');
    // A frame of the gauge gone may have been refused meanwhile.
    await page.waitForSelector('#error', { state: 'hidden' });
  }, { query: '?gauge=ki203' });
});

test('a panel file that will not load shows why, the last picture kept; fixed, the bench follows it', async () => {
  const dir = mkdtempSync(join(scratch, 'panel-fault-'));
  const file = join(dir, 'panel.toml');
  const good = 'size = [270, 270]\n[[gauge]]\nmodule = "' + navrecv + '"\nname = "ki204"\nat = [0, 0]\n';
  writeFileSync(file, good);
  await onBench(browser, [file], async (page) => {
    const at = await load(page);
    writeFileSync(file, good.replace('at = [0, 0]', 'at = [0, 0'));
    await page.waitForSelector('#fault:not([hidden])');
    assert.match(await page.textContent('#fault-reason'), /panel\.toml:5: /);
    assert.ok(await page.$eval('#picture', (canvas) => canvas.width > 0), 'the last picture kept');
    await page.click('#reload');
    await loaded(page, at + 1);
    assert.ok(await page.isVisible('#fault'), 'reloaded while still broken');
    writeFileSync(file, good);
    await page.waitForSelector('#fault', { state: 'hidden' });
    await waitFrames(page, 2);
    assert.equal(await page.inputValue('#gauge'), 'ki204');
  });
});
