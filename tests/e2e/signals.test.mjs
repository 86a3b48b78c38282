// Ended by a signal, the program leaves as when its window closes: within a few seconds,
// with its engine child ended and the child's temporary folder gone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BINARY, removeScratch } from './driver.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// State and parent id: the first two fields after the parenthesised command name.
function stateOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const [state, parent] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { state, parent: Number(parent) };
  } catch {
    return null;
  }
}

// The engine child only: the web view's own helpers end on their own once the window's
// connection closes, a little later while they are still starting.
function engineChildrenOf(pid) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || stateOf(entry)?.parent !== pid) continue;
    try {
      if (readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0')[0].includes('python')) found.push(Number(entry));
    } catch {
      // gone already
    }
  }
  return found;
}

// A child that ended but that nobody has collected yet has ended all the same.
const alive = (pid) => {
  const seen = stateOf(pid);
  return seen !== null && seen.state !== 'Z';
};

async function until(check, timeout) {
  const end = Date.now() + timeout;
  while (!check()) {
    if (Date.now() > end) return false;
    await sleep(50);
  }
  return true;
}

for (const [signal, when] of [
  ['SIGTERM', 'running'],
  ['SIGINT', 'running'],
  ['SIGHUP', 'running'],
  ['SIGTERM', 'starting'],
]) {
  test(`${signal} while ${when} ends the program, its engine child and the child's folder`, async () => {
    const scratch = mkdtempSync(join(tmpdir(), 'nimbra-signal-'));
    const temp = join(scratch, 'tmp');
    for (const folder of ['data', 'cache', 'config', 'tmp']) mkdirSync(join(scratch, folder));
    const program = spawn(BINARY, [], {
      stdio: 'ignore',
      env: {
        ...process.env,
        TMPDIR: temp,
        XDG_DATA_HOME: join(scratch, 'data'),
        XDG_CACHE_HOME: join(scratch, 'cache'),
        XDG_CONFIG_HOME: join(scratch, 'config'),
      },
    });
    const exited = new Promise((r) => program.once('exit', (code, by) => r({ code, by })));
    try {
      let engine = [];
      if (when === 'running') {
        assert.ok(
          await until(() => readdirSync(temp).length > 0 && (engine = engineChildrenOf(program.pid)).length > 0, 20000),
          'the engine child started with its folder',
        );
      } else {
        await sleep(300);
        engine = engineChildrenOf(program.pid);
      }
      const sent = Date.now();
      program.kill(signal);
      const outcome = await Promise.race([exited, sleep(3000).then(() => null)]);
      assert.ok(outcome, `the program still ran 3 s after ${signal}`);
      assert.equal(outcome.code, 0, `ended by ${outcome.by ?? 'its own exit'}`);
      assert.ok(Date.now() - sent < 3000);
      assert.ok(await until(() => engine.every((pid) => !alive(pid)), 2000), 'the engine child is gone');
      assert.deepEqual(readdirSync(temp), [], 'nothing is left in TMPDIR');
    } finally {
      if (program.exitCode === null && program.signalCode === null) program.kill('SIGKILL');
      await exited;
      if (existsSync(scratch)) await removeScratch(scratch);
    }
  });
}
