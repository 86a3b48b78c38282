import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useSettingsStore } from '../settingsStore';
import type { DictionaryFamily } from '../types';
import {
  getLocale,
  interpolate,
  LOCALE_OPTIONS,
  registerLocale,
  setLocale,
  translate,
  translateIn,
  uiDictionaries,
  useTranslate,
} from './index';
import pkg from '../../../package.json';

afterEach(() => {
  registerLocale('zh-CN', uiDictionaries['zh-CN']);
  registerLocale('en-US', uiDictionaries['en-US']);
  act(() => useSettingsStore.getState().update({ locale: 'zh-CN' }));
  localStorage.clear();
});

describe('interpolate', () => {
  it.each([
    ['{n} of {total}', { n: 3 }, '3 of {total}'],
    ['{n} of {total}', undefined, '{n} of {total}'],
    ['{n} of {total}', null, '{n} of {total}'],
    ['{n}/{n}', { n: 2.5 }, '2.5/2.5'],
    ['{v}', { v: null }, 'null'],
    ['{v}', { v: undefined }, '{v}'],
    ['{ n } {a-b} {}', { n: 1, 'a-b': 2 }, '{ n } {a-b} {}'],
    ['{rows_2}行', { rows_2: 0, extra: 'x' }, '0行'],
    ['{toString}', {}, '{toString}'], // inherited members are not parameters
  ])('%j with %j gives %j', (template, params, expected) => {
    expect(interpolate(template, params)).toBe(expected);
  });
});

describe('translateIn', () => {
  it('falls back to zh-CN, then to the key itself uninterpolated', () => {
    registerLocale('zh-CN', { 'only.zh': '仅{n}', both: '中{n}' });
    registerLocale('en-US', { both: 'en {n}' });
    expect(translateIn('en-US', 'both', { n: 1 })).toBe('en 1');
    expect(translateIn('en-US', 'only.zh', { n: 1 })).toBe('仅1');
    expect(translateIn('fr-FR', 'both', { n: 2 })).toBe('中2');
    expect(translateIn('en-US', 'missing.{n}', { n: 1 })).toBe('missing.{n}');
  });

  it('reads the dictionaries collected from the family files', () => {
    expect(translateIn('zh-CN', 'app.sub')).toBe('AI 可核验统计分析平台');
    expect(translateIn('en-US', 'sample.name')).toBe('Sample Data (Education Study)');
    expect(translateIn('zh-CN', 'scenario.error.unknown')).toBe('找不到该分析场景，请从场景列表重新选择。');
    expect(translateIn('en-US', 'about.version')).toBe(`AI-Verifiable Statistical Analysis Platform · v${pkg.version}`);
    expect(translateIn('zh-CN', 'about.version')).toBe(`AI 可核验统计分析平台 · v${pkg.version}`);
  });
});

describe('language switch', () => {
  it('setLocale saves the locale and marks the page', () => {
    expect(LOCALE_OPTIONS.map((o) => o.value)).toEqual(['zh-CN', 'en-US']);
    act(() => setLocale('en-US'));
    expect(getLocale()).toBe('en-US');
    expect(JSON.parse(localStorage.getItem('ruru-zedidadoz-settings')!).state.locale).toBe('en-US');
    expect(document.documentElement.lang).toBe('en-US');
    expect(translate('alert.needData')).toBe('Please open a data file or the sample dataset first.');
  });

  it('useTranslate follows the current locale', () => {
    const { result } = renderHook(() => useTranslate());
    expect(result.current('app.slogan')).toBe('智验数据，理证结论');
    act(() => setLocale('en-US'));
    expect(result.current('app.slogan')).toBe('Verify the data, prove the conclusion.');
  });
});

// Every family file, checked on its own so a fault names its file.
const families = import.meta.glob<{ default: DictionaryFamily }>(['./dict/*.ts', '!./dict/*.test.ts'], { eager: true });
// The same set of names: a template may use one placeholder more than once.
const placeholders = (text: string) => [...new Set([...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]))].sort();

describe.each(Object.entries(families))('dictionary file %s', (_path, module) => {
  const zh = module.default['zh-CN'];
  const en = module.default['en-US'];

  it('has the same keys in both languages', () => {
    expect(Object.keys(en).sort()).toEqual(Object.keys(zh).sort());
  });

  it('has the same placeholders in both languages', () => {
    for (const key of Object.keys(zh)) {
      expect({ key, placeholders: placeholders(en[key] ?? '') }).toEqual({ key, placeholders: placeholders(zh[key]) });
    }
  });
});

describe('collected dictionaries', () => {
  it('have the same keys in both languages', () => {
    expect(Object.keys(uiDictionaries['en-US']).sort()).toEqual(Object.keys(uiDictionaries['zh-CN']).sort());
  });
});
