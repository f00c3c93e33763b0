// Thousands of random and malformed requests, a few at a time in parallel,
// to the loopback server only, serving modules and serving a panel file:
// every one gets an answer, none a server error, and the bench still works
// afterwards.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, modules } from './server.mjs';

const requests = Number(process.env.REQUESTS || 3000);
const parallel = 32;
const seed = Number(process.env.SEED || 1);

// A small seeded generator, so that a failure can be run again.
function generator(state) {
  return () => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = generator(seed);
const pick = (list) => list[Math.floor(random() * list.length)];

const methods = ['GET', 'POST', 'POST', 'POST', 'PUT', 'DELETE', 'HEAD', 'OPTIONS', 'BREW'];
const paths = ['/', '/index.html', '/api/panel', '/api/tick', '/api/tick', '/api/tick', '/api/set', '/api/press',
  '/api/press', '/api/release', '/api/reload', '/api/record', '/api/stop', '/api/play', '/api/play', '/api/recording',
  '/api/reproduce', '/api/held', '/api/layout', '/api/layout', '/display', '/api/gauges', '/api/', '/api/tick/', '/../../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd',
  '/api/tick%00', '/' + 'x'.repeat(9000), '/\u00e9'];
const keys = ['module', 'gauge', 'id', 'value', 'x', 'y', 'held', 'have', 'click', 'name', 'base', 'overwrite', 'junk'];
const values = ['0', '1', '2', '-1', '4294967295', '4294967296', '99999999999999999999', 'nan', 'NaN', 'inf', '-inf',
  '1e308', '1e-320', 'abc', '', '%00', '%zz', 'ki204', 'ki203', 'ki227', 'ki229', 'ampmeter', 'ki204%00x', '0x10', ' 1',
  '\u00e9\u4e2d', 'A'.repeat(3000), '45', '773', '352', '100', '250'];

function randomUrl(among) {
  const params = [];
  const n = Math.floor(random() * 6);
  for (let i = 0; i < n; ++i) params.push(encodeURIComponent(pick(keys)) + '=' + pick(values));
  return pick(among) + (params.length ? '?' + params.join('&') : '');
}

// A body for a steps file to play: steps right and wrong, or bytes.
const stepLines = ['frames 3', 'frame ki204', 'frame ki999', 'set 45 90', 'set 773 1', 'set 45 0x7ff8000000000001',
  'sweep 81 0 359 5', 'click ki204 48 220 4', 'click ki204 -5 99999 0', 'click ki204 1 1 10001', 'draw ki229',
  'restart ki203', 'reload', 'frames 0', 'frames 1000001', 'set', '# comment', '', 'bogus 1 2 3',
  // and an Edit mode's Save's
  'place 0 10 10', 'place 1 -5 99999 0 7', 'place 0 1 2 3', 'remove 0', 'remove 99999999999', 'add 0 0 0 252 254 ki204',
  'add 9 0 0 1 1 x', 'add 0 0 0 1 1', 'panel 4097 1', 'panel 0 0'];
function randomBody() {
  if (random() < 0.2) return randomBytes();
  return Array.from({ length: Math.floor(random() * 8) }, () => pick(stepLines)).join('\n');
}

function randomBytes() {
  let text = '';
  const n = Math.floor(random() * 200);
  for (let i = 0; i < n; ++i) text += String.fromCharCode(Math.floor(random() * 256));
  return text;
}

const malformed = [
  'GARBAGE\r\n\r\n',
  'GET\r\n\r\n',
  'GET / HTTP/9.9\r\n\r\n',
  'GET /api/panel HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n',
  'POST /api/set HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n' + 'x'.repeat(5000),
  'POST /api/tick HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nxx\r\n',
  'GET /api/panel HTTP/1.1\r\nX-Long: ' + 'h'.repeat(20000) + '\r\n\r\n',
  'GET /api/panel HTTP/1.1\r\n' + 'X-Many: 1\r\n'.repeat(200) + '\r\n',
  '\x00\x01\x02\xff\xfe\r\n\r\n',
  'GET ' + '/'.repeat(20000) + ' HTTP/1.1\r\n\r\n',
];

// Requests whose end the server cannot see (a body shorter than its
// length): it waits for their time to arrive (10 s), then answers 400 or
// closes the connection; either way it lets go of them.
const unended = [
  'POST /api/set HTTP/1.1\r\nHost: x\r\nContent-Length: 999999\r\n\r\nabc',
  'POST /api/set HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc',
];
// A POST that says nothing of a body has none: answered at once, not
// after a wait for one. Requests that do little
// work, so that only a wait for a body could take that long (a tick draws
// and encodes the panel, which the sanitized server does slowly).
const bodiless = ['POST /api/held HTTP/1.1\r\nHost: x\r\n\r\n', 'POST /index.html HTTP/1.1\r\nHost: x\r\n\r\n'];
// What lets a request past the bench's access rule (its Host, and the
// header scripts send with a change); "Host: x" in the requests above
// stands for it. The random requests carry it, or now and then another
// Host, or a change from another origin.
const passes = (port) => `Host: 127.0.0.1:${port}\r\nX-Gaugehost: 1`;
const accessLines = (port) => [passes(port), passes(port), passes(port), passes(port), passes(port), passes(port),
  'Host: stranger.example', `Host: 127.0.0.1:${port}\r\nOrigin: http://127.0.0.1:1`, `Host: 127.0.0.1:${port}`];

// Sends one request as raw bytes; resolves with the status code of the
// answer as soon as its status line arrives. (A client that half-closes its
// side gets no answer: the server takes it for gone.)
function raw(port, text) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let answer = '';
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error('no answer to ' + JSON.stringify(text.slice(0, 80))));
    }, 15000);
    const done = (settle) => {
      clearTimeout(timer);
      socket.destroy();
      settle();
    };
    socket.on('connect', () => socket.write(text.replace('Host: x\r\n', passes(port) + '\r\n'), 'latin1'));
    socket.on('data', (chunk) => {
      answer += chunk.toString('latin1');
      const status = /^HTTP\/1\.[01] (\d{3}) [^\r]*\r\n/.exec(answer);
      if (status) done(() => resolve(Number(status[1])));
    });
    socket.on('error', () => {});
    socket.on('close', () => done(() => reject(new Error('closed without an answer: ' + JSON.stringify(text.slice(0, 80))))));
  });
}

// A request whose first line is not an HTTP request line does not speak
// HTTP: the server may close its connection rather than answer (never with
// a server error, and within its time for a request). Every other request
// gets an answer.
const speaksHttp = (text) => /^[A-Z]+ [^ \r\n]+ HTTP\/\d\.\d\r\n/.test(text);
const answerOrClose = (port, text) => raw(port, text).catch((e) => {
  if (speaksHttp(text) || !e.message.startsWith('closed without an answer')) throw e;
  return 'closed';
});

// Sends the malformed requests and `requests` random ones (to `among`,
// each with a random body, a steps file to play or bytes); asserts that
// none gets a server error, and counts the answers by status.
async function hammer(server, among) {
  const port = Number(new URL(server.url).port);
  const statuses = {};
  // Each malformed request once; the truncated ones are let go only when
  // their time to arrive is over.
  await Promise.all(malformed.map(async (request) => {
    const status = await answerOrClose(port, request);
    // 505 is the one 5xx that is the client's: a version the server does not speak.
    const version = status === 505 && / HTTP\/9\.9\r\n/.test(request);
    assert.ok(status === 'closed' || status < 500 || version, `answer ${status} to ${JSON.stringify(request.slice(0, 120))}`);
  }));
  await Promise.all(unended.map(async (request) => {
    const status = await raw(port, request).catch((e) => {
      if (!e.message.startsWith('closed without an answer')) throw e;
      return 400;
    });
    assert.ok(status >= 400 && status < 500, `answer ${status} to ${JSON.stringify(request.slice(0, 120))}`);
  }));
  await Promise.all(bodiless.map(async (request) => {
    const start = Date.now();
    const status = await raw(port, request);
    assert.ok(status < 500, `answer ${status} to ${JSON.stringify(request)}`);
    assert.ok(Date.now() - start < 800, `${Date.now() - start} ms to answer ${JSON.stringify(request)}`);
  }));
  let next = 0;
  const worker = async () => {
    while (next < requests) {
      const n = next++;
      const body = randomBody();
      const request = n % 50 === 49 ? randomBytes() + '\r\n\r\n'
        : `${pick(methods)} ${randomUrl(among)} HTTP/1.1\r\n${pick(accessLines(port))}\r\nContent-Length: ${Buffer.byteLength(body, 'latin1')}\r\n` +
          `Connection: close\r\n\r\n${body}`;
      const status = await answerOrClose(port, request);
      statuses[status] = (statuses[status] || 0) + 1;
      assert.ok(status === 'closed' || status < 500, `answer ${status} to ${JSON.stringify(request.slice(0, 120))}`);
    }
  };
  await Promise.all(Array.from({ length: parallel }, worker));
  console.log('answers by status:', JSON.stringify(statuses));
}

test(`${requests} random and malformed requests all get an answer and none a server error (seed ${seed})`,
  { timeout: 120000 }, async () => {
    const server = await startServer([join(modules, 'navrecv.gau'), join(modules, 'ampmeter.gau')]);
    try {
      await hammer(server, paths);
      const panel = await fetch(server.url + 'api/panel');
      assert.equal(panel.status, 200);
      assert.equal((await panel.json()).gauges.length, 5);
      const reload = await fetch(server.url + 'api/reload?module=1', { method: 'POST', headers: { 'X-Gaugehost': '1' } });
      assert.equal(reload.status, 200);
      const tick = await fetch(server.url + 'api/tick?gauge=ki204', { method: 'POST', headers: { 'X-Gaugehost': '1' } });
      assert.equal(tick.status, 200);
      assert.deepEqual((await tick.json()).modules.map((m) => m.fault), [null, null]);
    } finally {
      assert.equal(await server.stop(), 0, 'Ctrl-C ends serve cleanly');
    }
  });

test(`the same to a panel file served (seed ${seed})`, { timeout: 120000 }, async () => {
  const file = join(mkdtempSync(join(tmpdir(), 'panel-robustness-')), 'panel.toml');
  const place = (module, name, at) => `[[gauge]]\nmodule = "${join(modules, module)}"\nname = "${name}"\nat = [${at}]\n`;
  writeFileSync(file, 'size = [800, 520]\n' + place('navrecv.gau', 'ki204', '0, 0') + place('navrecv.gau', 'ki229', '260, 0') +
    place('ampmeter.gau', 'ampmeter', '0, 260'));
  const server = await startServer([file]);
  try {
    await hammer(server, paths);
    const stop = await fetch(server.url + 'api/stop', { method: 'POST', headers: { 'X-Gaugehost': '1' } });
    assert.equal(stop.status, 200);
    const played = await fetch(server.url + 'api/play?gauge=ki204', { method: 'POST', body: 'set 773 1\nframes 2\n', headers: { 'X-Gaugehost': '1' } });
    assert.equal(played.status, 200);
    const tick = await fetch(server.url + 'api/tick?gauge=ki229', { method: 'POST', headers: { 'X-Gaugehost': '1' } });
    assert.equal(tick.status, 200);
    assert.equal((await tick.json()).fault, null);
  } finally {
    assert.equal(await server.stop(), 0, 'Ctrl-C ends serve cleanly');
  }
});
