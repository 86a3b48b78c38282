// Three-line tables in the real window: a descriptives card opens its table dialog, the
// picture export goes through the native save dialog (pre-answered) and writes a PNG.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openMenuItem, startApp } from './driver.mjs';

let session;
const out = mkdtempSync(join(tmpdir(), 'nimbra-publish-'));

before(async () => {
  session = await startApp({ engineReady: true });
});

after(async () => {
  await session?.close();
  rmSync(out, { recursive: true, force: true });
});

function clickButton(scope, text) {
  return session.execute(
    `const button = [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent.trim() === arguments[1]);
     if (button) button.click();
     return !!button;`,
    scope,
    text,
  );
}

/** Width and height of a PNG file from its header. */
function pngSize(file) {
  const bytes = readFileSync(file);
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

test('a descriptives card exports its three-line table as a PNG through the save dialog', async () => {
  await openMenuItem(session, 'menu.file', 'sample');
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().dataset !== null`);
  await openMenuItem(session, 'menu.expert', 'descriptives');
  await session.waitFor(`document.querySelector('[role=dialog] [role=listbox]')`);
  const picked = await session.execute(`
    const option = [...document.querySelectorAll('[role=dialog] [role=listbox] [role=option]')]
      .find((li) => li.firstChild.textContent === 'pretest');
    option.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    return true;`);
  assert.ok(picked);
  assert.ok(await clickButton('[role=dialog]', '确定'));
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().results.length === 1 && !document.querySelector('[role=dialog]')`, {
    timeout: 30000,
  });

  assert.ok(await clickButton('article', '三线表'));
  await session.waitFor(`document.querySelector('[data-testid=three-line-box] table.three-line')`);
  const view = await session.execute(`
    const box = document.querySelector('[data-testid=three-line-box]');
    return { title: box.querySelector('[data-testid=three-line-title]').textContent,
             header: [...box.querySelectorAll('th')].map((th) => th.textContent),
             width: Math.max(box.scrollWidth, box.offsetWidth) };`);
  assert.equal(view.title, '描述统计（三线表）');
  assert.deepEqual(view.header, ['变量', 'N', '均值', '标准差', '最小值', '最大值']);
  await session.screenshot('publish-three-line-zh-CN');

  const target = join(out, 'table.png');
  session.answerDialogs([target]);
  assert.ok(await clickButton('[role=dialog]', '导出图片 PNG'));
  await session.waitFor(`!document.querySelector('[role=dialog] button[disabled]')`, { timeout: 30000 });
  const error = await session.execute(`return document.querySelector('[role=dialog] [role=alert]')?.textContent ?? null;`);
  assert.equal(error, null, error);
  assert.ok(existsSync(target), 'the PNG was not written');
  const size = pngSize(target);
  // Three image pixels per layout pixel.
  assert.ok(Math.abs(size.width - 3 * view.width) <= 3, `PNG ${size.width} px wide for a ${view.width} px box`);

  await session.execute(`window.__NIMBRA_TEST__.settings.setState({ locale: 'en-US' }); return true;`);
  await session.waitFor(`[...document.querySelectorAll('[role=dialog] button')].some((b) => b.textContent.trim() === 'Export PNG')`);
  await session.screenshot('publish-three-line-en-US');
  await session.click('[role=dialog] button[aria-label="Close"]');
  await session.execute(`window.__NIMBRA_TEST__.settings.setState({ locale: 'zh-CN' }); return true;`);
});
