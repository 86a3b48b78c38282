// A long results list in the real window: the charts of the cards in view are there once the
// list has rested after a scroll, those of cards far from view are let go, and scrolling back
// brings them again.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { clickDialogButton, openMenuItem, pickVariable, startApp } from './driver.mjs';

let session;

before(async () => {
  session = await startApp({ engineReady: true });
});

after(async () => {
  await session?.close();
});

// For the first, the middle and the last card: how many of its chart boxes hold a drawing.
const DRAWN = `return [0, 6, 11].map((at) => {
  const card = document.querySelectorAll('article')[at];
  return [...card.querySelectorAll('[data-testid=chart-box]')].filter((box) => box.querySelector('canvas')).length;
});`;

/** Waits until the drawn charts are as expected (charts come and go a frame or more later). */
async function drawnBecomes(expected) {
  try {
    await session.waitFor(`JSON.stringify((() => { ${DRAWN} })()) === '${JSON.stringify(expected)}'`, { timeout: 10000 });
  } catch {
    // Shows what was drawn instead.
    assert.deepEqual(await session.execute(DRAWN), expected);
  }
}

async function scrollTo(position) {
  // A few steps a frame apart, as a wheel would, ending where asked.
  await session.evaluate(
    `(async () => {
       const list = document.querySelector('aside .overflow-y-auto');
       const target = arguments[0] === 'end' ? list.scrollHeight : 0;
       const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
       for (let i = 1; i <= 8; i++) {
         list.scrollTop += (target - list.scrollTop) / (9 - i);
         await frame();
       }
       return true;
     })()`,
    position,
  );
}

test('charts of the cards in view come once the list rests, and go with cards far away', async () => {
  await openMenuItem(session, 'menu.file', 'sample');
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().dataset !== null`);
  await openMenuItem(session, 'menu.expert', 'ttest_ind');
  await session.waitFor(`document.querySelector('[role=dialog] [role=listbox]')`);
  assert.ok(await pickVariable(session, 0, 'posttest'));
  assert.ok(await pickVariable(session, 1, 'gender'));
  await clickDialogButton(session, '确定');
  await session.waitFor(`document.querySelectorAll('article').length === 1`, { timeout: 30000 });
  // Eleven more cards of the same result, each its own record.
  await session.execute(`
    const app = window.__NIMBRA_TEST__.app;
    const [first] = app.getState().results;
    for (let i = 1; i < 12; i++) app.getState().addResult({ ...structuredClone(first), id: 'copy-' + i, title: first.title + ' #' + i });
    return true;`);
  await session.waitFor(`document.querySelectorAll('article').length === 12`);
  await drawnBecomes([1, 0, 0]);

  await scrollTo('end');
  await drawnBecomes([0, 0, 1]);
  await session.screenshot('cards-scrolled-to-end');

  await scrollTo('top');
  await drawnBecomes([1, 0, 0]);
  await session.screenshot('cards-scrolled-back');
});

test('a card in a box far from view takes the keyboard focus and is found by the page search', async () => {
  // Twenty-five cards in all, three boxes of the list, one card named to be searched for in
  // the middle box; the list at its top.
  await session.execute(`
    const app = window.__NIMBRA_TEST__.app;
    const [first] = app.getState().results;
    for (let i = 12; i < 25; i++)
      app.getState().addResult({ ...structuredClone(first), id: 'copy-' + i, title: i === 12 ? 'needle card' : first.title + ' #' + i });
    return true;`);
  await session.waitFor(`document.querySelectorAll('article').length === 25`);
  await scrollTo('top');
  const focused = await session.evaluate(
    `(async () => {
       const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
       const list = document.querySelector('aside .overflow-y-auto');
       const oldest = [...document.querySelectorAll('article')].at(-1);
       const skipped = !oldest.checkVisibility({ contentVisibilityAuto: true });
       const button = oldest.querySelector('header button');
       button.focus();
       await frame();
       await frame();
       const box = button.getBoundingClientRect();
       const shown = list.getBoundingClientRect();
       return { skipped, focused: document.activeElement === button, width: box.width, inView: box.top >= shown.top && box.bottom <= shown.bottom };
     })()`,
  );
  assert.deepEqual(focused, { skipped: true, focused: true, width: focused.width, inView: true });
  assert.ok(focused.width > 0);

  await scrollTo('top');
  const found = await session.execute(`
    // Found where the window skips drawing, not in a card it shows anyway.
    if (document.querySelectorAll('article')[12].checkVisibility({ contentVisibilityAuto: true })) return 'drawn already';
    window.getSelection().removeAllRanges();
    if (!window.find('needle card')) return 'not found';
    return window.getSelection().anchorNode.parentElement.closest('article') === document.querySelectorAll('article')[12];`);
  assert.equal(found, true);
  await session.screenshot('cards-far-card-focused');
});
