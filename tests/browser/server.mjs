// Starts `gaugehost serve` on a free loopback port for a test, and stops it
// with Ctrl-C (SIGINT), as a person would.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const gaugehost = process.env.GAUGEHOST;
export const modules = process.env.GAUGE_MODULES;
if (!gaugehost || !modules) throw new Error('set GAUGEHOST (the tool) and GAUGE_MODULES (the built modules folder)');

// `cwd`: the folder it runs in, for module files named relative to it;
// `args`: more of serve's options; `port`: the port (0: a free one). On an
// address with a token, `url` is the address alone, `link` and `viewLink`
// the two links serve prints. Its recordings go to a folder of its own
// (`recordings`), removed once it has stopped.
export async function startServer(files, { cwd, args = [], port = 0 } = {}) {
  const recordings = mkdtempSync(join(tmpdir(), 'bench-recordings-'));
  const child = spawn(gaugehost, ['serve', ...files, '--port', String(port), '--recordings', recordings, ...args],
                      { stdio: ['ignore', 'pipe', 'pipe'], cwd });
  child.on('exit', () => rmSync(recordings, { recursive: true, force: true }));
  let links = {};
  let output = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('serve printed no address: ' + output)), 15000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = /(http:\/\/\S+?:\d+\/)(\?token=\w+)? \(Ctrl-C/.exec(output);
      if (found) {
        links = { link: found[0].replace(/ \(Ctrl-C$/, ''), viewLink: /http:\/\/\S+\/display\?token=\w+/.exec(output)?.[0] };
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.on('exit', (code) => reject(new Error('serve ended with ' + code + ': ' + output)));
  });
  return {
    url,
    ...links,
    pid: child.pid,
    recordings,
    child,
    output: () => output,
    // Ctrl-C; resolves with the exit code.
    stop: () => new Promise((resolve) => {
      child.on('exit', (code) => resolve(code));
      child.kill('SIGINT');
    }),
  };
}
