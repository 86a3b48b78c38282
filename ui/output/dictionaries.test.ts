// The output viewer's texts: every key its builders and views look up exists in both
// languages, and each key carries the same placeholders in both.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { uiDictionaries } from '../workspace/i18n';
import interp from '../workspace/i18n/dict/interp';
import band from '../workspace/i18n/dict/band';
import sig from '../workspace/i18n/dict/sig';
import chart from '../workspace/i18n/dict/chart';
import results from '../workspace/i18n/dict/results';

const SOURCES = ['interpretation.ts', 'charts.ts', 'ResultCard.tsx', 'ResultsPanel.tsx'];

function keysLookedUp(): string[] {
  const keys = new Set<string>();
  for (const file of SOURCES) {
    const text = readFileSync(resolve(process.cwd(), 'ui/output', file), 'utf8');
    for (const m of text.matchAll(/['`]((?:interp|band|sig|chart|results|shell|scenario|interface|opt|mixed|survival|factor|boot)\.[A-Za-z0-9.]+)['`]/g)) {
      keys.add(m[1]);
    }
  }
  return [...keys];
}

const placeholders = (text: string) => [...new Set([...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]))].sort();

describe('output dictionaries', () => {
  it('every key the output code looks up exists in both languages', () => {
    const keys = keysLookedUp();
    expect(keys.length).toBeGreaterThan(100);
    const missing = keys.filter((k) => !(k in uiDictionaries['zh-CN']) || !(k in uiDictionaries['en-US']));
    expect(missing).toEqual([]);
  });

  it.each([
    ['interp', interp],
    ['band', band],
    ['sig', sig],
    ['chart', chart],
    ['results', results],
  ])('%s: same keys and placeholders in both languages', (_name, family) => {
    const zh = family['zh-CN'] as Record<string, string>;
    const en = family['en-US'] as Record<string, string>;
    expect(Object.keys(en).sort()).toEqual(Object.keys(zh).sort());
    for (const key of Object.keys(zh)) expect([key, placeholders(en[key])]).toEqual([key, placeholders(zh[key])]);
  });
});
