// Edit mode in Debian's chromium, at 1280 x 800: the shipped panel laid out
// by hand (the mouse on the gauges' boxes) and saved, in a git repository,
// so that `git diff` shows just the lines moved; Undo; a panel file changed
// on disk since it was loaded is overwritten only once the person agrees;
// and modules served alone saved as a new panel file, which the bench then
// serves.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { launchBrowser, openPage, scratch, navrecv, ampmeter } from './pages.mjs';
import { startServer } from './server.mjs';

const shipped = new URL('../../panels/flight.toml', import.meta.url);
const screenshot = process.env.SCREENSHOT ? join(dirname(process.env.SCREENSHOT), 'edit.png') : join(scratch, 'edit.png');

let browser, page;

before(async () => {
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
});

after(async () => {
  await browser?.close();
});

// The shipped panel and its modules as the panel names them (../dist/),
// the panel committed in a repository of its own.
function flightRepository() {
  const dir = mkdtempSync(join(scratch, 'edit-'));
  mkdirSync(join(dir, 'panels'));
  mkdirSync(join(dir, 'dist'));
  copyFileSync(shipped, join(dir, 'panels', 'flight.toml'));
  copyFileSync(navrecv, join(dir, 'dist', 'navrecv.gau'));
  copyFileSync(ampmeter, join(dir, 'dist', 'ampmeter.gau'));
  const git = (...args) => execFileSync('git', ['-c', 'user.name=bench', '-c', 'user.email=bench@localhost', ...args],
                                        { cwd: dir, encoding: 'utf8' });
  git('init', '-q');
  git('add', 'panels/flight.toml');
  git('commit', '-q', '-m', 'the shipped panel');
  return { dir, file: join(dir, 'panels', 'flight.toml'), git };
}

// Serves `files` in `cwd`, opens the page, runs `body(server)`, stops.
async function served(files, cwd, body) {
  const server = await startServer(files, { cwd });
  try {
    await openPage(page, server.url);
    await body(server);
  } finally {
    await page.goto('about:blank');
    assert.equal(await server.stop(), 0, 'Ctrl-C ends serve cleanly');
  }
}

const box = (gauge) => page.locator(`.edit-gauge[data-gauge="${gauge}"]`);

// Where a gauge's box stands, in panel pixels, as the page shows it.
async function placed(gauge) {
  const d = await box(gauge).evaluate((b) => ({ ...b.dataset }));
  return { x: Number(d.x), y: Number(d.y), width: Number(d.w), height: Number(d.h) };
}

// A drag with the mouse from the middle of `locator` by (dx, dy) page
// pixels; `during()` runs before the button comes up.
async function drag(locator, dx, dy, during) {
  const b = await locator.boundingBox();
  const x = b.x + b.width / 2, y = b.y + b.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx / 2, y + dy / 2);
  await page.mouse.move(x + dx, y + dy);
  await during?.();
  await page.mouse.up();
}

async function panelSize(width, height) {
  await page.fill('#edit-panel-w', String(width));
  await page.fill('#edit-panel-h', String(height));
  await page.press('#edit-panel-h', 'Enter');
}

// The panel's gauges as /api/panel places them.
async function layout(server) {
  const panel = await (await fetch(server.url + 'api/panel')).json();
  return { panel, at: Object.fromEntries(panel.gauges.map((g) => [g.gauge, [g.x, g.y, g.width, g.height]])) };
}

// Waits until the bench serves a layout that passes `ok`.
async function servedLayout(server, ok) {
  for (const start = Date.now(); Date.now() - start < 10000;) {
    const now = await layout(server);
    if (ok(now)) return now;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail('the bench never served the layout saved: ' + JSON.stringify((await layout(server)).at));
}

// The lines a diff takes out and puts in.
function changedLines(diff) {
  return diff.split('\n').filter((l) => /^[-+](?![-+]{2})/.test(l));
}

test('the KI 227 moved 40 px right and made 10 % larger, Save: git diff shows just its at and size lines ' +
     '(the ammeter moved aside and the panel made taller first, saved and committed); comments kept; the bench serves it so', async () => {
  const repo = flightRepository();
  await served(['panels/flight.toml'], repo.dir, async (server) => {
    await page.click('#edit');
    assert.match(await page.textContent('#edit-where'), /flight\.toml$/);
    assert.deepEqual(await placed('ki227'), { x: 10, y: 193, width: 168, height: 169 });

    // On the shipped panel it would overlap the ammeter: shown so while
    // dragged, and put back when let go.
    await drag(box('ki227'), 40, 0, async () => {
      assert.equal(await box('ki227').getAttribute('class'), 'edit-gauge picked refused');
      assert.match(await box('ki227').textContent(), /overlaps ampmeter/);
    });
    assert.deepEqual(await placed('ki227'), { x: 10, y: 193, width: 168, height: 169 });
    assert.match(await page.textContent('#edit-status'), /ki227 overlaps ampmeter: put back/);
    // Nor may the panel shrink past a gauge.
    await panelSize(560, 300);
    assert.match(await page.textContent('#edit-status'), /would leave ki227 outside/);

    // Room made first, saved and committed: the panel taller, the ammeter aside.
    await panelSize(560, 390);
    await drag(box('ampmeter'), 204, 0);
    assert.deepEqual(await placed('ampmeter'), { x: 400, y: 223, width: 136, height: 108 });
    await page.click('#edit-save');
    await servedLayout(server, ({ at }) => at.ampmeter[0] === 400);
    await page.waitForSelector('#marks div[data-gauge="ampmeter"][data-x="400"]', { state: 'attached' });
    assert.deepEqual(changedLines(repo.git('diff', '--unified=0', 'panels/flight.toml')),
                     ['-size = [560, 372]', '+size = [560, 390]', '-at = [196, 223]', '+at = [400, 223]']);
    repo.git('commit', '-q', '-am', 'room for the KI 227');
    await page.waitForSelector('#edit:not([disabled])');
    await page.click('#edit');

    await drag(box('ki227'), 40, 0);
    assert.deepEqual(await placed('ki227'), { x: 50, y: 193, width: 168, height: 169 });
    // Its corner, 17 px: the right edge on the grid at 235, the height kept in proportion.
    await drag(box('ki227').locator('.edit-handle'), 17, 3);
    assert.deepEqual(await placed('ki227'), { x: 50, y: 193, width: 185, height: 186 });
    // Off the panel's edge by the corner: refused while dragged.
    await drag(box('ki227').locator('.edit-handle'), 300, 0, async () => {
      assert.match(await box('ki227').textContent(), /leaves the panel|overlaps/);
    });
    assert.deepEqual(await placed('ki227'), { x: 50, y: 193, width: 185, height: 186 });
    await page.screenshot({ path: screenshot });

    await page.click('#edit-save');
    const after = await servedLayout(server, ({ at }) => at.ki227[0] === 50);
    assert.deepEqual(after.at.ki227, [50, 193, 185, 186]);
    assert.deepEqual(after.at.ampmeter, [400, 223, 136, 108]);
    assert.equal(after.panel.height, 390);
    // The page follows it too.
    await page.waitForSelector('#marks div[data-gauge="ki227"][data-x="50"][data-w="185"]', { state: 'attached' });
    assert.ok(await page.isHidden('#edit-bar'));

    const diff = repo.git('diff', '--unified=0', 'panels/flight.toml');
    assert.deepEqual(changedLines(diff), ['-at = [10, 193]', '-size = [168, 169]', '+at = [50, 193]', '+size = [185, 186]'], diff);
    const comments = (text) => text.split('\n').filter((l) => l.startsWith('#'));
    assert.deepEqual(comments(readFileSync(repo.file, 'utf8')), comments(readFileSync(shipped, 'utf8')));
  });
});

test('Undo takes back one change at a time, several deep; Cancel leaves the file alone', async () => {
  const repo = flightRepository();
  await served(['panels/flight.toml'], repo.dir, async () => {
    await page.click('#edit');
    assert.ok(await page.isDisabled('#edit-undo'));
    await panelSize(560, 390);
    await box('ki204').click();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Shift+ArrowRight');
    assert.deepEqual(await placed('ki204'), { x: 20, y: 11, width: 168, height: 169 });
    await page.click('#edit-undo');
    assert.deepEqual(await placed('ki204'), { x: 10, y: 11, width: 168, height: 169 });
    await page.keyboard.press('Control+z');
    assert.deepEqual(await placed('ki204'), { x: 10, y: 10, width: 168, height: 169 });
    assert.equal(await page.inputValue('#edit-panel-h'), '390');
    await page.click('#edit-undo');
    assert.equal(await page.inputValue('#edit-panel-h'), '372');
    assert.ok(await page.isDisabled('#edit-undo'));
    // Removed, then brought back by Undo.
    await box('ki229').click();
    await page.click('#edit-remove');
    assert.equal(await box('ki229').count(), 0);
    await page.click('#edit-undo');
    assert.deepEqual(await placed('ki229'), { x: 382, y: 10, width: 168, height: 169 });
    await page.keyboard.press('ArrowDown');
    await page.click('#edit-cancel');
    assert.ok(await page.isHidden('#edit-layer'));
    assert.equal(repo.git('status', '--porcelain', 'panels'), '');
  });
});

test('a panel file changed on disk since it was loaded: 409 with the reason, the page asks, and overwrites ' +
     'only once the person agrees', async () => {
  const repo = flightRepository();
  await served(['panels/flight.toml'], repo.dir, async (server) => {
    await page.click('#edit');
    await box('ki204').click();
    await page.keyboard.press('ArrowDown');
    const byHand = readFileSync(repo.file, 'utf8') + '# changed by hand\n';
    writeFileSync(repo.file, byHand);

    const asked = [];
    page.once('dialog', (d) => { asked.push(d.message()); d.dismiss(); });
    await page.click('#edit-save');
    await page.waitForFunction(() => /changed on disk/.test(document.getElementById('edit-status').textContent));
    assert.match(asked[0], /flight\.toml changed on disk since it was loaded: overwrite it/);
    assert.equal(readFileSync(repo.file, 'utf8'), byHand, 'refused: the file as it was changed');
    assert.ok(await page.isVisible('#edit-bar'), 'still editing');

    // The answer itself, to a script that sends the same.
    const base = await page.evaluate(() => edit.base.layout.version);
    const refused = await fetch(server.url + 'api/layout?base=' + base,
                                { method: 'POST', headers: { 'X-Gaugehost': '1' }, body: 'place 0 10 11\n' });
    assert.equal(refused.status, 409);
    assert.match(await refused.text(), /changed on disk since it was loaded/);
    assert.equal(readFileSync(repo.file, 'utf8'), byHand);

    page.once('dialog', (d) => d.accept());
    await page.click('#edit-save');
    await page.waitForSelector('#edit-bar', { state: 'hidden' });
    const diff = repo.git('diff', '--unified=0', 'panels/flight.toml');
    assert.deepEqual(changedLines(diff), ['-at = [10, 10]', '+at = [10, 11]'], diff);
    await servedLayout(server, ({ at }) => at.ki204[1] === 11);
  });
});

test('modules served alone are saved as a new panel.toml in the folder serve runs in, an existing one replaced ' +
     'only once the person agrees; the bench serves it from then on', async () => {
  const dir = mkdtempSync(join(scratch, 'alone-'));
  const file = join(dir, 'panel.toml');
  writeFileSync(file, '# mine\n');
  await served([navrecv, ampmeter], dir, async (server) => {
    await page.click('#edit');
    assert.match(await page.textContent('#edit-where'), /new panel file, .*panel\.toml$/);
    const was = await placed('ki229');
    await box('ki229').click();
    await page.click('#edit-remove');
    await page.selectOption('#edit-add-gauge', { label: 'ki229 (navrecv.gau)' });
    await page.click('#edit-add');
    // At its face's size, at the first free place along the grid: in the room it left.
    const added = await placed('ki229');
    assert.deepEqual(added, { x: added.x, y: 0, width: was.width, height: was.height });
    assert.ok(added.x % 5 === 0 && Math.abs(added.x - was.x) < 10, JSON.stringify([added, was]));
    await page.keyboard.press('ArrowDown');

    page.once('dialog', (d) => d.dismiss());
    await page.click('#edit-save');
    await page.waitForFunction(() => /exists already/.test(document.getElementById('edit-status').textContent));
    assert.equal(readFileSync(file, 'utf8'), '# mine\n');

    page.once('dialog', (d) => d.accept());
    await page.click('#edit-save');
    const { panel, at } = await servedLayout(server, ({ panel }) => panel.file === 'panel.toml');
    assert.deepEqual(at.ki229, [added.x, 1, was.width, was.height]);
    const text = readFileSync(file, 'utf8');
    assert.match(text, /^# The gauges of the modules side by side/);
    assert.equal(text.match(/\[\[gauge\]\]/g).length, panel.gauges.length);
    assert.match(text, new RegExp(`name = "ki229"\\nat = \\[${added.x}, 1\\]\\n`));
  });
});
