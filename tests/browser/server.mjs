// Starts `gaugehost serve` on a free loopback port for a test, and stops it
// with Ctrl-C (SIGINT), as a person would.
import { spawn } from 'node:child_process';

export const gaugehost = process.env.GAUGEHOST;
export const modules = process.env.GAUGE_MODULES;
if (!gaugehost || !modules) throw new Error('set GAUGEHOST (the tool) and GAUGE_MODULES (the built modules folder)');

// `cwd`: the folder it runs in, for module files named relative to it;
// `port`: the port (0: a free one).
export async function startServer(files, { cwd, port = 0 } = {}) {
  const child = spawn(gaugehost, ['serve', ...files, '--port', String(port)], { stdio: ['ignore', 'pipe', 'pipe'], cwd });
  let output = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('serve printed no address: ' + output)), 15000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = /http:\/\/127\.0\.0\.1:\d+\//.exec(output);
      if (found) { clearTimeout(timer); resolve(found[0]); }
    });
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.on('exit', (code) => reject(new Error('serve ended with ' + code + ': ' + output)));
  });
  return {
    url,
    pid: child.pid,
    output: () => output,
    // Ctrl-C; resolves with the exit code.
    stop: () => new Promise((resolve) => {
      child.on('exit', (code) => resolve(code));
      child.kill('SIGINT');
    }),
  };
}
