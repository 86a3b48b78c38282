// The host's page scripts (external-link take-over, alert) against a DOM, case by case.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { JSDOM } from 'jsdom';
import { ROOT } from './driver.mjs';

const script = (name) => readFileSync(join(ROOT, 'src', 'platform', 'scripts', name), 'utf8');

function page(body = '', head = '') {
  const dom = new JSDOM(`<!doctype html><html><head>${head}</head><body>${body}</body></html>`, {
    url: 'https://app.test/index.html',
    runScripts: 'outside-only',
  });
  const calls = [];
  dom.window.__NIMBRA_HOST__ = {
    invoke: (cmd, args) => {
      calls.push([cmd, JSON.parse(JSON.stringify(args))]); // out of the page's realm
      return Promise.resolve(null);
    },
  };
  dom.window.eval(script('links.js'));
  dom.window.eval(script('alert.js'));
  return { dom, calls };
}

function click(dom, selector, init = {}) {
  const event = new dom.window.MouseEvent('click', { bubbles: true, cancelable: true, composed: true, button: 0, ...init });
  dom.window.document.querySelector(selector).dispatchEvent(event);
  return event.defaultPrevented;
}

test('link clicks that go to the system handler, and those left to the web view', () => {
  const cases = [
    // [link, click, opened URL or null, default prevented]
    ['<a href="https://example.org/x" target="_blank">', {}, 'https://example.org/x', true],
    ['<a href="http://example.org/" >', { ctrlKey: true }, 'http://example.org/', true],
    ['<a href="https://example.org/">', { shiftKey: true }, 'https://example.org/', true],
    ['<a href="https://example.org/">', { ctrlKey: true, altKey: true }, null, false],
    ['<a href="https://example.org/">', { ctrlKey: true, metaKey: true }, null, false],
    ['<a href="https://example.org/" target="_blank">', { button: 1 }, null, false],
    ['<a href="mailto:a@example.org">', {}, null, false],
    ['<a href="mailto:a@example.org" target="_blank">', {}, 'mailto:a@example.org', true],
    ['<a href="tel:+8612345">', { ctrlKey: true }, 'tel:+8612345', true],
    ['<a href="file:///etc/passwd" target="_blank">', {}, null, false],
    ['<a href="data:text/plain,x" target="_blank">', {}, null, false],
    ['<a href="/docs/guide" target="_blank">', {}, 'https://app.test/docs/guide', true],
    ['<a>', { ctrlKey: true }, null, false],
    // A plain click inside the app that would load another document is cancelled, so the
    // one window keeps its workspace; a jump within the page is not.
    ['<a href="/help.html">', {}, null, true],
    ['<a href="#section">', {}, null, false],
    ['<a href="/help.html" download>', {}, null, false],
  ];
  for (const [link, init, opened, prevented] of cases) {
    const { dom, calls } = page(`${link}<span id="inner">go</span></a>`);
    const result = click(dom, '#inner', init);
    assert.equal(result, prevented, `${link} ${JSON.stringify(init)}`);
    assert.deepEqual(calls, opened ? [['plugin:opener|open_url', { url: opened }]] : [], `${link} ${JSON.stringify(init)}`);
  }
});

test('a base element with target _blank sends untargeted external links out', () => {
  for (const href of ['http://example.org/', 'https://example.org/', 'mailto:a@example.org', 'tel:1']) {
    const { dom, calls } = page(`<a id="l" href="${href}">x</a>`, '<base href="https://app.test/"><base target="_blank">');
    assert.equal(click(dom, '#l'), true, href);
    assert.equal(calls.length, 1, href);
  }
  // A link's own target wins, an empty one included.
  for (const own of ['_self', '']) {
    const { dom, calls } = page(`<a id="l" href="mailto:a@example.org" target="${own}">x</a>`, '<base target="_blank">');
    click(dom, '#l');
    assert.deepEqual(calls, [], own);
  }
});

test('a click already cancelled by the page is left alone', () => {
  const { dom, calls } = page('<a id="l" href="https://example.org/" target="_blank">x</a>');
  dom.window.document.getElementById('l').addEventListener('click', (event) => event.preventDefault());
  click(dom, '#l');
  assert.deepEqual(calls, []);
});

test('alert sends its text to the message service and returns at once', () => {
  const { dom, calls } = page();
  assert.equal(dom.window.alert(42), undefined);
  dom.window.alert();
  assert.deepEqual(calls, [
    ['plugin:dialog|message', { message: '42' }],
    ['plugin:dialog|message', { message: '' }],
  ]);
});
