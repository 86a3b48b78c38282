// An engine that cannot start: the first screen says why, in the interface's language,
// and what to do, instead of only a red dot in the status bar.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { removeScratch, setLocale, startApp } from './driver.mjs';

/**
 * The program with its engine child run by the real interpreter on the real worker, the
 * Python code `prelude` first and `start` (the worker's text as `text`) last; stopped after
 * the tests of the enclosing block.
 */
function startedWith(prelude, start) {
  const state = {};
  before(async () => {
    state.folder = mkdtempSync(join(tmpdir(), 'nimbra-engine-start-'));
    const interpreter = join(state.folder, 'python');
    writeFileSync(interpreter, `#!/bin/sh\nexec /usr/bin/python3 -I -c "${prelude}; text = sys.argv.pop(1); ${start}" "$3"\n`);
    chmodSync(interpreter, 0o755);
    state.session = await startApp({ extraArgs: [`--engine-interpreter=${interpreter}`] });
  });
  after(async () => {
    await state.session?.close();
    await removeScratch(state.folder);
  });
  return state;
}

const RUN_WORKER = "exec(compile(text, '-c', 'exec'), {'__name__': '__main__'})";

/** Two frames, so the picture shows the banner and not the frame before it. */
async function settled(session) {
  await session.evaluate('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
}

const CASES = [
  {
    what: 'one statistics library taken away',
    prelude: "import sys; sys.modules['scipy'] = None",
    start: RUN_WORKER,
    problem: 'missingLibrary',
    zh: '统计引擎不可用统计引擎无法启动：缺少 Python 库“scipy”。请安装 python3-scipy 后重新打开本程序。知道了',
    en: /^The statistics engine is not available\s*The statistics engine could not start: the Python library “scipy” is missing\. Install python3-scipy, then reopen the program\.\s*Dismiss$/,
    shots: 'engine-start-failed',
  },
  {
    // Not a library the user could install: the way out is to reinstall the program, and the
    // engine does not start with that module's analyses silently gone.
    what: "one of the engine's own procedure modules left out of the boot",
    prelude: 'import sys',
    start:
      "worker = {'__name__': 'worker'}; exec(compile(text, '-c', 'exec'), worker); boot = worker['boot']; " +
      "worker['boot'] = lambda sources, cache=None: boot({k: v for k, v in sources.items() if k != 'custom_table.py'}, cache); " +
      "sys.exit(worker['main']())",
    problem: 'bootFailed',
    zh: '统计引擎不可用统计引擎启动失败。请重新打开本程序；如仍失败，请重新安装本程序。知道了',
    en: /^The statistics engine is not available\s*The statistics engine failed to start\. Reopen the program; if it still fails, reinstall it\.\s*Dismiss$/,
    shots: 'engine-module-missing',
  },
];

for (const c of CASES) {
  describe(c.what, () => {
    const app = startedWith(c.prelude, c.start);

    test('the first screen says what failed and what to do, in both languages', async () => {
      const { session } = app;
      await session.waitFor(`document.querySelector('[data-engine-problem=${c.problem}]')`, { timeout: 30000 });
      assert.equal(await session.text('[data-status=engine]'), '引擎加载失败');
      assert.ok(await session.execute(`return !!document.querySelector('[data-area=scenarios]')`), 'on the first screen');
      assert.equal(await session.text('[data-engine-problem]'), c.zh);
      await settled(session);
      await session.screenshot(`${c.shots}-zh`);

      await setLocale(session, 'en-US');
      await session.waitFor(`${c.en}.test(document.querySelector('[data-engine-problem]').textContent)`);
      assert.match(await session.text('[data-engine-problem]'), c.en);
      await session.screenshot(`${c.shots}-en`);
    });
  });
}
