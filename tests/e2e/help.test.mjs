// Help in the real window: the getting-started dialog, and the manual in the tutorial view,
// switched to English and searched.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openMenuItem, startApp } from './driver.mjs';

let session;

before(async () => {
  session = await startApp();
});

after(async () => {
  await session?.close();
});

const MANUAL = `document.querySelector('[data-testid=tutorial-view] iframe')`;

test('the getting-started dialog lists the guide and closes from its button', async () => {
  await openMenuItem(session, 'menu.help', 'help');
  await session.waitFor(`document.querySelector('[role=dialog] table.stat-table')`);
  const rows = await session.execute(`return document.querySelectorAll('[role=dialog] tbody tr').length;`);
  assert.equal(rows, 11);
  await session.screenshot('help-guide-zh-CN');
  await session.click('[role=dialog] button[aria-label="关闭"]');
  await session.waitFor(`!document.querySelector('[role=dialog]')`);
});

test('the manual opens in the tutorial view, switches to English and searches with highlights', async () => {
  await openMenuItem(session, 'menu.help', 'tutorial');
  await session.waitFor(`${MANUAL} && ${MANUAL}.contentDocument && ${MANUAL}.contentDocument.querySelectorAll('article.card').length === 35`, {
    timeout: 20000,
  });
  const title = await session.execute(`return ${MANUAL}.contentDocument.title;`);
  assert.equal(title, 'Nimbra 衡析 · 新手教程与统计方法指南');
  await session.screenshot('help-manual-zh-CN');

  await session.execute(`${MANUAL}.contentDocument.querySelector('#langToggle button[data-lang=en]').click(); return true;`);
  await session.waitFor(`${MANUAL}.contentDocument.documentElement.lang === 'en'`);
  const nav = await session.execute(`return ${MANUAL}.contentDocument.querySelector('#sidenav a').textContent;`);
  assert.equal(nav, 'UI Tour');

  await session.execute(`
    const doc = ${MANUAL}.contentDocument;
    const box = doc.getElementById('search');
    box.value = 'reliability';
    box.dispatchEvent(new Event('input'));
    return true;`);
  const found = await session.execute(`
    const doc = ${MANUAL}.contentDocument;
    return { info: doc.getElementById('searchInfo').textContent,
             cards: [...doc.querySelectorAll('article.card')].map((c) => c.id),
             marks: doc.querySelectorAll('mark').length };`);
  assert.match(found.info, /^Matches: \d+ analyses, \d+ glossary terms$/);
  assert.ok(found.cards.includes('a-reliability'), found.cards.join());
  assert.ok(!found.cards.includes('a-ttest_ind'));
  assert.ok(found.marks > 0);
  await session.execute(`${MANUAL}.contentDocument.getElementById('a-reliability').scrollIntoView(); return true;`);
  // The page scrolls smoothly; wait until it has arrived.
  await session.waitFor(`${MANUAL}.contentWindow.scrollY > 1000`);
  await new Promise((r) => setTimeout(r, 800));
  await session.screenshot('help-manual-search-en');

  // The choice of language is the manual's own and outlives the view.
  const stored = await session.execute(`return ${MANUAL}.contentWindow.localStorage.getItem('nimbra-help-lang');`);
  assert.equal(stored, 'en');
  await session.click('[data-testid=tutorial-view] button[aria-label="关闭"]');
  await session.waitFor(`!document.querySelector('[data-testid=tutorial-view]')`);
});
