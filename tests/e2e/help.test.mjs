// Help in the real window: the getting-started dialog in both languages, the feedback form
// of a build without a feedback service, and the manual in the tutorial view, switched to
// English and searched.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { KEYS, openMenuItem, setLocale, startApp } from './driver.mjs';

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
  await setLocale(session, 'en-US');
  await session.waitFor(`document.querySelector('[role=dialog] h2').textContent === 'Getting Started & Method Guide'`);
  const fit = await session.execute(`
    const body = document.querySelector('[role=dialog] table.stat-table').closest('.overflow-auto');
    return { scroll: body.scrollWidth, width: body.clientWidth, text: document.querySelector('[role=dialog]').innerText };`);
  assert.ok(fit.scroll <= fit.width, `the guide is ${fit.scroll} px wide in a ${fit.width} px panel`);
  assert.match(fit.text, /Expert Methods menu/);
  assert.match(fit.text, /local Python engine/);
  assert.doesNotMatch(fit.text, /Analyze menu|WebAssembly|browser/);
  await session.screenshot('help-guide-en-US');
  await session.click('[role=dialog] button[aria-label="Close"]');
  await session.waitFor(`!document.querySelector('[role=dialog]')`);
  await setLocale(session, 'zh-CN');
});

test('without a feedback service of the build the form says so, sends nothing and copies the message', async () => {
  for (const [locale, close] of [['zh-CN', '关闭'], ['en-US', 'Close']]) {
    await setLocale(session, locale);
    await openMenuItem(session, 'menu.help', 'feedback');
    await session.waitFor(`document.querySelector('[data-testid=feedback-not-set-up]')`);
    // The form keeps its message between openings; empty, there is nothing to copy.
    await session.click('[role=dialog] textarea');
    await session.keys([KEYS.control, 'a'], '\uE003');
    const form = await session.execute(`return {
      send: !!document.querySelector('[data-testid=feedback-send]'),
      copy: document.querySelector('[data-testid=feedback-copy]').disabled };`);
    assert.deepEqual(form, { send: false, copy: true });
    await session.type('[role=dialog] textarea', locale === 'en-US' ? 'Please add a dark theme' : '希望增加深色主题');
    assert.equal(await session.execute(`return document.querySelector('[data-testid=feedback-copy]').disabled;`), false);
    await session.screenshot(`help-feedback-${locale}`);
    await session.click(`[role=dialog] button[aria-label="${close}"]`);
    await session.waitFor(`!document.querySelector('[role=dialog]')`);
  }
  await setLocale(session, 'zh-CN');
});

test('the manual opens in the tutorial view, switches to English and searches with highlights', async () => {
  await openMenuItem(session, 'menu.help', 'tutorial');
  await session.waitFor(`${MANUAL} && ${MANUAL}.contentDocument && ${MANUAL}.contentDocument.querySelectorAll('article.card').length === 35`, {
    timeout: 20000,
  });
  const title = await session.execute(`return ${MANUAL}.contentDocument.title;`);
  assert.equal(title, 'Nimbra 衡析 · 新手教程与统计方法指南');
  // The desktop window opens no second browsing context, so no button offers one.
  assert.equal(await session.execute(`return document.querySelector('[data-testid=tutorial-view]').innerText.includes('在新标签页打开');`), false);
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
  // The search goes to its first match, and Enter to the next, each brought into view.
  const current = `(() => {
    const doc = ${MANUAL}.contentDocument;
    const marks = [...doc.querySelectorAll('#content mark')];
    const at = doc.querySelector('mark.current');
    const box = at.getBoundingClientRect();
    return { index: marks.indexOf(at), inView: box.top >= 0 && box.bottom <= ${MANUAL}.contentWindow.innerHeight };
  })()`;
  // The page scrolls smoothly: each match comes into view a moment later.
  const reached = (index) => session.waitFor(`${current}.index === ${index} && ${current}.inView`).then(() => true, () => false);
  assert.ok(await reached(0), JSON.stringify(await session.execute(`return ${current};`)));
  await session.execute(`
    const doc = ${MANUAL}.contentDocument;
    doc.getElementById('search').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    return true;`);
  assert.ok(await reached(1), JSON.stringify(await session.execute(`return ${current};`)));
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
