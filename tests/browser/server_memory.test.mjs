// The live bench's server over a run through its interface, as a script
// drives it: 4,000 ticks over keep-alive connections, which land on one
// server thread or another (the server closes one after a thousand
// requests). Its resident memory after them stays within 1.5 times what it
// was after the first ten: memory kept by each thread that answered a tick
// (a heap of its own each, by default) took it to twice that. (20,000
// ticks in the bench's own process: live_bench_memory_test.cpp.) No
// browser: the server's own process.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { modules, startServer } from './server.mjs';

const resident = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

test('4,000 ticks through the interface, over connections the server closes now and then, hold its memory flat', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'server-memory-'));
  const panel = join(folder, 'panel.toml');
  const place = (module, gauge, x, y) =>
    `[[gauge]]\nmodule = "${join(modules, module)}"\nname = "${gauge}"\nat = [${x}, ${y}]\nsize = [168, 169]\n`;
  writeFileSync(panel, 'size = [560, 200]\n' + place('navrecv.gau', 'ki204', 10, 10) +
                       place('navrecv.gau', 'ki203', 190, 10) + place('ampmeter.gau', 'ampmeter', 370, 10));
  const server = await startServer([panel]);
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const post = (path) => new Promise((resolve, reject) => {
    const request = http.request(server.url + path, { method: 'POST', agent, headers: { 'X-Gaugehost': '1' } }, (response) => {
      response.resume();
      response.on('end', () => resolve(response.statusCode));
    });
    request.on('error', reject);
    request.end();
  });
  try {
    let first = 0;
    for (let t = 1; t <= 4000; ++t) {
      // A course that moves, so that every tick answers a new picture.
      assert.equal(await post(`api/tick?gauge=ki204&id=45&value=${t % 360}`), 200);
      if (t === 10) first = resident(server.pid);
    }
    const last = resident(server.pid);
    console.log(`resident: ${first} KiB after 10 ticks, ${last} after 4,000`);
    assert.ok(last <= first * 1.5, `${last} KiB after 4,000 ticks, ${first} after 10`);
  } finally {
    agent.destroy();
    await server.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});
