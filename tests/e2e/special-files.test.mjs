// A pipe chosen in the open dialog, in the real window: each try is refused at once with the
// sentence naming it, none of them holds a file thread, and a normal file opens after them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openMenuItem, startApp } from './driver.mjs';

let session;
let folder;

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'nimbra-special-'));
  execFileSync('mkfifo', [join(folder, 'waiting.csv')]);
  writeFileSync(join(folder, 'after.csv'), 'x,y\n1,2\n3,4\n');
  session = await startApp();
});

after(async () => {
  await session?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const messages = () => session.testLog().filter((line) => line.command === 'message').map((line) => line.message);

async function nextMessage(count) {
  const end = Date.now() + 15000;
  while (messages().length === count) {
    if (Date.now() > end) throw new Error('no message came');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return messages().at(-1);
}

test('a pipe chosen to open is refused with a sentence and later files still open', async () => {
  // More tries than the host has file threads: a read that waited for a writer would stall them all.
  for (let attempt = 0; attempt < 5; attempt += 1) {
    const count = messages().length;
    session.answerDialogs([join(folder, 'waiting.csv')]);
    await openMenuItem(session, 'menu.file', 'open');
    const shown = await nextMessage(count);
    assert.match(shown, /「waiting\.csv」不是普通文件（而是文件夹、管道、套接字或设备），不能读写。/);
    assert.ok(!shown.includes(folder), shown);  // no path, no system text
  }
  await session.screenshot('special-files-refused');

  session.answerDialogs([join(folder, 'after.csv')]);
  await openMenuItem(session, 'menu.file', 'open');
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().datasetName === 'after.csv'`, { timeout: 30000 });
  const rows = await session.execute(`return window.__NIMBRA_TEST__.app.getState().dataset.rows;`);
  assert.deepEqual(rows, [[1, 2], [3, 4]]);
  await session.screenshot('special-files-after');
});
