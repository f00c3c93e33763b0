// The live bench in a real browser: Debian's chromium, driven through the
// page exactly as a person would use it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { startServer, modules, gaugehost } from './server.mjs';
import { launchBrowser, frame, waitFrames, decodeInPage, pixelsDiffering, shownPicture, shownWithCommand } from './pages.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'gauge-bench-'));
const screenshot = process.env.SCREENSHOT || join(scratch, 'bench.png');
const navrecv = join(modules, 'navrecv.gau');
const ampmeter = join(modules, 'ampmeter.gau');
let server, browser;

before(async () => {
  server = await startServer([navrecv, ampmeter]);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  if (server) assert.equal(await server.stop(), 0, 'Ctrl-C ends serve cleanly');
});

// The tests' page (or `page`), gone to the bench (by default the one of
// every module). It is used once the page has shown a picture and two
// frames more, so that what the first answers set up (the gauge, its
// variables' rows) is in place before a click or a key.
async function open(query, url = server.url, page = null) {
  page ??= await browser.page();
  await page.goto(url + query);
  await page.waitForSelector('#picture[src^="data:image/png"]');
  await waitFrames(page, 2);
  return page;
}

// A gauge powered, with a variable (its OBS course) set, two frames on.
async function openPowered(gauge, id, value) {
  const page = await open('?module=0&gauge=' + gauge);
  await page.check('#switch-773');
  await page.fill('#value-' + id, String(value));
  await page.press('#value-' + id, 'Enter');
  await waitFrames(page, 2);
  return page;
}

// The middle of the gauge's click area that does `does`, in page pixels
// relative to the picture (the page shows it at 2× by default).
async function areaMiddle(page, gauge, does, scale = 2) {
  const info = await (await page.request.get(server.url + 'api/gauge?module=0&gauge=' + gauge)).json();
  const a = info.areas.find((area) => area.does === does);
  return { x: (a.x + Math.floor(a.width / 2)) * scale + 1, y: (a.y + Math.floor(a.height / 2)) * scale + 1 };
}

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

// Runs the page's render command (with the tool's real path) and returns
// the picture it writes, as base64.
function runCommand(command) {
  const out = join(scratch, 'command-' + Date.now() + '.png');
  const words = command.replace(/^gaugehost /, '').replace(/ -o \S+$/, '');
  execFileSync('bash', ['-c', `"$0" ${words} -o "$1" >/dev/null`, gaugehost, out]);
  return readFileSync(out).toString('base64');
}

// Runs gaugehost render --steps on the page's steps file and returns the
// picture it writes, as base64.
function runSteps(steps, gauge) {
  const file = join(scratch, 'steps-' + Date.now() + '.txt');
  const out = file.replace(/txt$/, 'png');
  writeFileSync(file, steps);
  execFileSync(gaugehost, ['render', navrecv, gauge, '--steps', file, '-o', out]);
  return readFileSync(out).toString('base64');
}

test('KI 204: power, OBS 90 and the readout switch show E under the index and " 90" in the readout', async () => {
  const page = await open('?module=0&gauge=ki204');
  await page.check('#switch-773');
  await page.fill('#value-45', '90');
  await page.press('#value-45', 'Enter');
  const toggle = await areaMiddle(page, 'ki204', 'toggle');
  await page.click('#picture', { position: toggle });
  await page.waitForFunction(() => document.getElementById('chain').textContent.includes('" 90"'));
  await waitFrames(page, 2);

  // The window under the course index, compared with the gauge drawn by
  // gaugehost render at each cardinal course: the closest is E (90).
  const window = [126 - 12, 128 - 102, 25, 15];
  const shown = await inkWindow(page, await shownPicture(page), ...window);
  const distances = {};
  for (const [letter, course] of [['N', 0], ['E', 90], ['S', 180], ['W', 270]]) {
    const out = join(scratch, `course-${course}.png`);
    execFileSync(gaugehost, ['render', navrecv, 'ki204', '773=1', `45=${course}`, '-o', out]);
    const reference = await inkWindow(page, readFileSync(out).toString('base64'), ...window);
    distances[letter] = reference.filter((ink, i) => ink !== shown[i]).length;
  }
  const closest = Object.entries(distances).sort((a, b) => a[1] - b[1])[0][0];
  assert.equal(closest, 'E', JSON.stringify(distances));

  // The command box reproduces this very picture.
  const offered = await shownWithCommand(page);
  assert.equal(await pixelsDiffering(page, runCommand(offered.command), offered.picture), 0,
    'pixels of the command\'s picture unlike the page\'s');

  await page.check('#outline');
  mkdirSync(join(screenshot, '..'), { recursive: true });
  await page.screenshot({ path: screenshot });
});

test('KI 204: holding the right half of the OBS knob for 50 frames turns the course up and sends 65716', async () => {
  const page = await openPowered('ki204', 45, 100);
  const knob = await areaMiddle(page, 'ki204', 'increment');
  const box = await page.locator('#picture').boundingBox();
  await page.mouse.move(box.x + knob.x, box.y + knob.y);
  await page.mouse.down();
  // 50 frames from the one in which the server has the button down: a step
  // at the press, one once held 25 frames, then one every 3.
  await page.waitForSelector('#picture[data-held="true"]');
  await waitFrames(page, 50);
  await page.mouse.up();
  await page.waitForSelector('#picture[data-held="false"]');
  await waitFrames(page, 2);
  const course = Number(await page.inputValue('#value-45'));
  assert.ok(course >= 110 && course < 200, 'course after the hold: ' + course);
  // One key event a step, the course one degree up each time.
  const keys = await page.$$eval('#keys li', (items) => items.map((item) => item.textContent.replace(/^frame \d+: /, '')));
  const expected = [];
  for (let value = course; value > 100; --value) expected.push('key event 65716 value ' + value);
  assert.deepEqual(keys, expected);
  const offered = await shownWithCommand(page);
  assert.equal(await pixelsDiffering(page, runCommand(offered.command), offered.picture), 0,
    'pixels of the command\'s picture unlike the page\'s');
  // So does the steps file offered beside it.
  const steps = offered.steps;
  assert.match(steps, /^click ki204 \d+ \d+ \d+$/m);
  assert.equal(await pixelsDiffering(page, runSteps(steps, 'ki204'), offered.picture), 0,
    'pixels of the steps file\'s picture unlike the page\'s');
});

test('KI 204: a release that arrives before its press makes a click, not a hold; the page sends them in order', async () => {
  const page = await openPowered('ki204', 45, 100);
  const course = async () => Number(await page.inputValue('#value-45'));
  const knob = await areaMiddle(page, 'ki204', 'increment', 1);
  const post = async (what, params) => {
    const response = await page.request.post(server.url + 'api/' + what + '?module=0&gauge=ki204' + params);
    assert.equal(response.status(), 200, what + params);
    return response.json();
  };

  // Over HTTP: release 7001, then its press: one click, and nothing held.
  assert.equal((await post('release', '&click=7001')).held, false);
  const pressed = await post('press', `&x=${knob.x}&y=${knob.y}&click=7001`);
  assert.equal(pressed.held, false);
  await waitFrames(page, 10);
  assert.equal((await post('tick', '')).held, false);
  assert.equal(await course(), 101);
  // Without click numbers a press holds until its release, as ever.
  assert.equal((await post('press', `&x=${knob.x}&y=${knob.y}`)).held, true);
  assert.equal((await post('release', '')).held, false);
  await waitFrames(page, 3);
  const before = await course();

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
  const box = await page.locator('#picture').boundingBox();
  await page.mouse.move(box.x + knob.x * 2 + 1, box.y + knob.y * 2 + 1);
  await page.mouse.down();
  await page.waitForTimeout(1);
  await page.mouse.up();
  while (order.length < 2) await page.waitForTimeout(20);
  assert.deepEqual(order, ['press', 'release']);
  await page.unrouteAll();
  await page.waitForSelector('#picture[data-held="false"]');  // the release answered
  await waitFrames(page, 3);
  const after = await course();
  // A step or a few while the release was on its way; a lease's worth would be some 75.
  assert.ok(after > before && after <= before + 10, `course ${before} before the click, ${after} after it`);
  await waitFrames(page, 15);
  assert.equal(await course(), after, 'the knob goes on turning after the click');
  assert.equal(await page.getAttribute('#picture', 'data-held'), 'false');
});

test('KI 204: NaN typed into a variable leaves the gauge running', async () => {
  const page = await open('?module=0&gauge=ki204');
  for (const id of ['45', '40']) {
    await page.fill('#value-' + id, 'NaN');
    await page.press('#value-' + id, 'Enter');
  }
  await waitFrames(page, 5);
  assert.equal(await page.inputValue('#value-45'), 'nan');
  assert.ok(await page.isHidden('#fault'));
  assert.ok(await page.isHidden('#error'));
  await page.fill('#value-45', '0');
  await page.press('#value-45', 'Enter');
});

test('a frame the server answered before a set, arriving after the set\'s own answer, leaves the switch as clicked', async () => {
  const page = await open('?module=0&gauge=ki203');
  await page.uncheck('#switch-773');
  await waitFrames(page, 2);
  // The set waits until a frame asked after it has been answered by the
  // server, the switch still off; that answer reaches the page only after
  // the set's own, and the frame asked after it waits until the switch is
  // read.
  let setSent = false, held = null, staleFetched, setAnswered, nextAsked, readDone;
  const fetched = new Promise((resolve) => { staleFetched = resolve; });
  const answered = new Promise((resolve) => { setAnswered = resolve; });
  const asked = new Promise((resolve) => { nextAsked = resolve; });
  const read = new Promise((resolve) => { readDone = resolve; });
  await page.route((url) => url.pathname === '/api/set', async (route) => {
    setSent = true;
    await fetched;
    await route.fulfill({ response: await route.fetch() });
    setAnswered();
  });
  await page.route((url) => url.pathname === '/api/tick', async (route) => {
    if (!setSent) return route.continue();
    if (held) {
      nextAsked();
      await read;
      return route.continue();
    }
    held = await route.fetch();
    staleFetched();
    await answered;
    await page.waitForTimeout(50);  // the set's answer shown first
    await route.fulfill({ response: held });
  });
  await page.check('#switch-773');
  await asked;  // the held answer shown: the page asked for the next frame
  const checked = await page.isChecked('#switch-773');
  readDone();
  await page.unrouteAll({ behavior: 'wait' });
  assert.equal(Number((await held.json()).variables.find((v) => v.id === 773).value), 0, 'the held frame had the switch off');
  assert.ok(checked, 'the switch was put back by an answer the server gave before the set');
  await waitFrames(page, 2);
  assert.ok(await page.isChecked('#switch-773'));
});

test('ammeter: a sweep of 352 from 0 to 7080 moves the needle', async () => {
  const page = await open('?module=0&gauge=ki204');
  await page.selectOption('#gauge', '1/ampmeter');
  await page.waitForFunction(() => document.getElementById('variables').textContent.includes('alternator'));
  await page.fill('#value-352', '0');
  await page.press('#value-352', 'Enter');
  await waitFrames(page, 2);
  const pictures = new Set([await shownPicture(page)]);
  await page.selectOption('#sweep-var', '352');
  await page.fill('#sweep-from', '0');
  await page.fill('#sweep-to', '7080');
  await page.fill('#sweep-seconds', '2');
  const started = Date.now();
  const frameBefore = await frame(page);
  await page.click('#sweep-start');
  while (Date.now() - started < 2500) {
    pictures.add(await shownPicture(page));
    await page.waitForTimeout(50);
  }
  const frames = (await frame(page)) - frameBefore;
  console.log(`sweep: ${frames} frames and ${pictures.size} different pictures in 2.5 s`);
  assert.ok(pictures.size >= 5, 'needle positions seen: ' + pictures.size);
  await page.waitForFunction(() => document.getElementById('value-352').value === '7080');
});

test('an unknown gauge and malformed requests get a clear error; the server keeps serving', async () => {
  const page = await open('?module=0&gauge=ki204');
  await page.goto(server.url + '?module=0&gauge=ki999');
  await page.waitForSelector('#error:not([hidden])');
  assert.equal(await page.textContent('#error'), 'no gauge "ki999" in navrecv.gau');

  for (const [method, path, status, reason] of [
    ['post', 'api/press?module=0&gauge=ki204&x=ten&y=1', 400, /^x must be a whole number/],
    ['post', 'api/tick?module=7&gauge=ki204', 404, /^no module 7/],
    ['post', 'api/set?module=0&gauge=ki204&id=45', 400, /^missing parameter 'value'/],
    ['post', 'api/press?module=0&gauge=ki204&x=999&y=1', 400, /outside the 252 x 254 face/],
    ['get', 'api/tick?module=0&gauge=ki204', 404, /^no such page/],
    ['get', '../../etc/passwd', 404, /^no such page/],
  ]) {
    const response = await page.request[method](server.url + path);
    assert.equal(response.status(), status, path);
    const body = await response.text();
    assert.match(body, reason, path);
    assert.equal(body.trim().split('\n').length, 1, path);
  }
  assert.equal((await page.request.get(server.url + 'api/gauges')).status(), 200);
});

test('two pages on the same gauge see the same state', async () => {
  const a = await open('?module=0&gauge=ki203');
  const b = await open('?module=0&gauge=ki203', server.url, await browser.newPage());
  await a.check('#switch-773');
  await a.fill('#value-54', '123');
  await a.press('#value-54', 'Enter');
  await b.waitForFunction(() => document.getElementById('value-54').value === '123' &&
                                document.getElementById('switch-773').checked);
  // Both come to show the same picture, of the same version.
  const shown = async (page) => [await page.getAttribute('#picture', 'data-version'), await shownPicture(page)];
  let same = false;
  for (let tries = 0; tries < 50 && !same; ++tries) {
    const [[va, pa], [vb, pb]] = [await shown(a), await shown(b)];
    same = va === vb && pa === pb;
    if (!same) await a.waitForTimeout(100);
  }
  assert.ok(same, 'both pages show the same picture');
  await b.close();
});

test('a fault in the module stops the gauge, shows why, and a reload starts it again', async () => {
  const broken = await startServer([join(modules, 'broken_null_write.gau')]);
  try {
    const page = await browser.page();
    await page.goto(broken.url);
    await page.waitForSelector('#fault:not([hidden])');
    assert.match(await page.textContent('#fault-reason'), /write to unmapped memory|unmapped/);
    assert.equal((await page.request.get(broken.url + 'api/gauges')).status(), 200);
    await page.click('#reload');
    await page.waitForSelector('#fault:not([hidden])');
    await browser.leave(page);
  } finally {
    assert.equal(await broken.stop(), 0);
  }
});

test('a module file missing at a reload stops it without a server error; back, a reload lists its gauges; a new build, its own', async () => {
  const dir = mkdtempSync(join(scratch, 'reload-'));
  const file = join(dir, 'navrecv.gau'), aside = join(dir, 'aside.gau');
  copyFileSync(navrecv, file);
  const served = await startServer([file]);
  const api = async (method, path) => {
    const response = await fetch(served.url + path, { method });
    return { status: response.status, body: await response.json() };
  };
  // The gauges listed, without the numbers of the module's loads: the bench
  // may follow the file by itself before a reload does.
  const listed = async () => {
    const { status, body } = await api('GET', 'api/gauges');
    assert.equal(status, 200);
    return body.map(({ load, ...entry }) => entry);
  };
  try {
    renameSync(file, aside);  // as while a build relinks it
    const reloaded = await api('POST', 'api/reload?module=0');
    assert.equal(reloaded.status, 200);
    const fault = reloaded.body.fault;
    assert.match(fault, /navrecv\.gau/);
    assert.deepEqual(await listed(), [{ module: 0, file: 'navrecv.gau', gauge: null, version: null, fault }]);
    for (const [method, path] of [['GET', 'api/gauge'], ['POST', 'api/tick'], ['POST', 'api/set?id=45&value=5'],
      ['POST', 'api/press?x=1&y=1&click=1'], ['POST', 'api/release?click=1']]) {
      const answer = await api(method, path + (path.includes('?') ? '&' : '?') + 'module=0&gauge=ki204');
      assert.equal(answer.status, 200, path);
      assert.equal(answer.body.fault, fault, path);
    }

    // A page opened now lists the stopped module and offers to reload it.
    const page = await browser.page();
    await page.goto(served.url);
    await page.waitForSelector('#fault:not([hidden])');
    assert.equal(await page.textContent('#fault-reason'), fault);
    assert.equal(await page.$eval('#gauge option:checked', (o) => o.textContent), 'navrecv.gau (stopped: no gauges)');
    renameSync(aside, file);
    await page.click('#reload');
    await page.waitForSelector('#picture[src^="data:image/png"]');
    assert.ok(await page.isHidden('#fault'));
    assert.deepEqual(await page.$$eval('#gauge option', (options) => options.map((o) => o.textContent)),
      ['ki204', 'ki203', 'ki227', 'ki229'].map((g) => g + ' (navrecv.gau, version 700)'));
    assert.equal((await api('POST', 'api/tick?module=0&gauge=ki204')).body.fault, null);

    // Another build under the same name: its own gauge and version.
    copyFileSync(ampmeter, file);
    assert.equal((await api('POST', 'api/reload?module=0')).body.fault, null);
    assert.deepEqual(await listed(), [{ module: 0, file: 'navrecv.gau', gauge: 'ampmeter', version: 610, fault: null }]);
    assert.equal((await api('GET', 'api/gauge?module=0&gauge=ampmeter')).status, 200);
    assert.equal((await fetch(served.url + 'api/gauge?module=0&gauge=ki204')).status, 404);
    await page.goto(served.url);
    await page.waitForSelector('#picture[src^="data:image/png"]');
    assert.equal(await page.$eval('#gauge option:checked', (o) => o.textContent), 'ampmeter (navrecv.gau, version 610)');
    await browser.leave(page);
  } finally {
    assert.equal(await served.stop(), 0);
  }
});

test('a module file named outside ASCII keeps its name in the picker, /api/gauges and a Reproduce command that runs', async () => {
  const dir = mkdtempSync(join(scratch, 'names-'));
  copyFileSync(navrecv, join(dir, 'p\u00e4nel.gau'));
  const served = await startServer(['p\u00e4nel.gau'], { cwd: dir });
  try {
    const listed = await (await fetch(served.url + 'api/gauges')).text();
    assert.ok(listed.includes('"file":"p\u00e4nel.gau"'), listed);
    const page = await open('?module=0&gauge=ki204', served.url);
    assert.equal(await page.$eval('#gauge option:checked', (o) => o.textContent), 'ki204 (p\u00e4nel.gau, version 700)');
    await page.check('#switch-773');
    await page.fill('#value-45', '90');
    await page.press('#value-45', 'Enter');
    await page.waitForFunction(() => document.getElementById('command').value.includes('45=90'));
    await waitFrames(page, 3);
    const { command, picture } = await shownWithCommand(page);
    assert.match(command, /^gaugehost render 'p\u00e4nel\.gau' ki204 .* -o ki204\.png$/);
    // The command exactly as shown, with the built tool, where the bench runs.
    execFileSync('bash', ['-c', command], { cwd: dir, env: { ...process.env, PATH: dirname(gaugehost) + ':' + process.env.PATH } });
    const drawn = readFileSync(join(dir, 'ki204.png')).toString('base64');
    assert.equal(await pixelsDiffering(page, drawn, picture), 0);
    await browser.leave(page);
  } finally {
    assert.equal(await served.stop(), 0);
  }
});

test('the page follows module files rebuilt under the bench without a touch: the same state, a fault, a recovery', async () => {
  const dir = mkdtempSync(join(scratch, 'follow-'));
  const nav = join(dir, 'navrecv.gau'), broken = join(dir, 'broken.gau');
  copyFileSync(navrecv, nav);
  copyFileSync(join(modules, 'broken_none.gau'), broken);
  const served = await startServer([nav, broken]);
  const loaded = (page, load) => page.waitForSelector(`#picture[data-load="${load}"]`);
  try {
    // Another build of the same gauges: the KI 204 comes back as it stood.
    const page = await browser.page();
    await page.goto(served.url + '?module=0&gauge=ki204');
    await loaded(page, 1);
    await page.check('#switch-773');
    await page.fill('#value-45', '90');
    await page.press('#value-45', 'Enter');
    await page.click('#picture', { position: await areaMiddle(page, 'ki204', 'toggle') });
    await page.waitForFunction(() => document.getElementById('chain').textContent.includes('" 90"'));
    await waitFrames(page, 2);
    const before = { picture: await shownPicture(page), steps: await page.inputValue('#steps') };
    // What the page keeps of the gauge (face, click areas, variables) it asks for again.
    const asked = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/gauge');
    copyFileSync(join(modules, 'navrecv_p6.gau'), nav);
    await asked;
    await loaded(page, 2);
    await waitFrames(page, 2);
    assert.equal(await pixelsDiffering(page, await shownPicture(page), before.picture), 0);
    assert.equal(await page.inputValue('#steps'), before.steps);
    assert.equal(await page.inputValue('#value-45'), '90');
    assert.ok(await page.isChecked('#switch-773'));

    // A build without the gauge shown: the page goes to the gauge it has.
    copyFileSync(ampmeter, nav);
    await page.waitForFunction(() => document.querySelector('#gauge option:checked')?.textContent ===
                                     'ampmeter (navrecv.gau, version 610)');
    await loaded(page, 3);
    assert.ok(await page.isHidden('#error'));

    // A faulting build of the gauge shown, then the good one again.
    await page.goto(served.url + '?module=1&gauge=broken');
    await loaded(page, 1);
    copyFileSync(join(modules, 'broken_null_write.gau'), broken);
    await page.waitForSelector('#fault:not([hidden])');
    assert.match(await page.textContent('#fault-reason'), /broken\.gau.*unmapped/);
    copyFileSync(join(modules, 'broken_none.gau'), broken);
    await page.waitForSelector('#fault', { state: 'hidden' });
    await loaded(page, 3);
    await waitFrames(page, 2);
    assert.ok(await page.isHidden('#error'));
    await browser.leave(page);
  } finally {
    assert.equal(await served.stop(), 0);
  }
});
