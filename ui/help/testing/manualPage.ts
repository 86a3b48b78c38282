// The manual page (assets/help.html) run in a DOM of its own, for the tests that read its
// tables or drive its search, wizard and language toggle.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { JSDOM } from 'jsdom';

const HTML = readFileSync(resolve(__dirname, '../../../assets/help.html'), 'utf8');

type Pair = { z: string; e: string };
export interface Manual {
  TXT: { zh: Record<string, string>; en: Record<string, string> };
  ANALYSES: { id: string; cat: string; tier: string; n: Pair; stats: unknown[] }[];
  GLOSSARY: { j?: Pair }[];
  FAQ: unknown[];
}

export function openManual(storage: Record<string, string> = {}) {
  const dom = new JSDOM(HTML, {
    runScripts: 'dangerously',
    url: 'http://localhost/help.html',
    beforeParse(window) {
      for (const [k, v] of Object.entries(storage)) window.localStorage.setItem(k, v);
      window.scrollTo = () => {};
      window.HTMLElement.prototype.scrollIntoView = () => {};
    },
  });
  const { window } = dom;
  const doc = window.document;
  const manual = (window as unknown as { __NIMBRA_MANUAL__: Manual }).__NIMBRA_MANUAL__;
  const search = (text: string) => {
    const box = doc.getElementById('search') as HTMLInputElement;
    box.value = text;
    box.dispatchEvent(new window.Event('input'));
  };
  const click = (el: Element | null) => el!.dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  return { window, doc, manual, search, click };
}
