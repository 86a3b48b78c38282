// An engine that cannot start: the first screen says why, in the interface's language,
// and what to do, instead of only a red dot in the status bar.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { removeScratch, setLocale, startApp } from './driver.mjs';

let session;
let folder;

before(async () => {
  // The real interpreter and worker, with one statistics library taken away.
  folder = mkdtempSync(join(tmpdir(), 'nimbra-engine-start-'));
  const interpreter = join(folder, 'python-without-scipy');
  writeFileSync(
    interpreter,
    `#!/bin/sh
exec /usr/bin/python3 -I -c "import sys; sys.modules['scipy'] = None; text = sys.argv.pop(1); exec(compile(text, '-c', 'exec'), {'__name__': '__main__'})" "$3"
`,
  );
  chmodSync(interpreter, 0o755);
  session = await startApp({ extraArgs: [`--engine-interpreter=${interpreter}`] });
});

after(async () => {
  await session?.close();
  await removeScratch(folder);
});

test('the first screen names the missing library and what to do, in both languages', async () => {
  await session.waitFor(`document.querySelector('[data-engine-problem=missingLibrary]')`, { timeout: 30000 });
  assert.equal(await session.text('[data-status=engine]'), '引擎加载失败');
  assert.ok(await session.execute(`return !!document.querySelector('[data-area=scenarios]')`), 'on the first screen');
  assert.equal(
    await session.text('[data-engine-problem]'),
    '统计引擎不可用统计引擎无法启动：缺少 Python 库“scipy”。请安装 python3-scipy 后重新打开本程序。知道了',
  );
  // Two frames, so the picture shows the banner and not the frame before it.
  await session.evaluate('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
  await session.screenshot('engine-start-failed-zh');

  await setLocale(session, 'en-US');
  await session.waitFor(`document.querySelector('[data-engine-problem]').textContent.includes('Install python3-scipy')`);
  assert.match(
    await session.text('[data-engine-problem]'),
    /^The statistics engine is not available\s*The statistics engine could not start: the Python library “scipy” is missing\. Install python3-scipy, then reopen the program\.\s*Dismiss$/,
  );
  await session.screenshot('engine-start-failed-en');
});
