// Interface text lookup: dotted keys in the current locale, then zh-CN, then the key itself.
import { useCallback } from 'react';
import { useSettingsStore } from '../settingsStore';
import type { Dictionary, DictionaryFamily } from '../types';

export type TranslateParams = Record<string, unknown> | null | undefined;
export type TranslateFn = (key: string, params?: TranslateParams) => string;

export const FALLBACK_LOCALE = 'zh-CN';

export const LOCALE_OPTIONS: readonly { value: 'zh-CN' | 'en-US'; label: string }[] = [
  { value: 'zh-CN', label: '简体中文' },
  { value: 'en-US', label: 'English' },
];

// Every key family lives in its own file under dict/, so adding keys never edits this one.
const familyModules = import.meta.glob<{ default: DictionaryFamily }>(['./dict/*.ts', '!./dict/*.test.ts'], {
  eager: true,
});

function collectDictionaries(modules: Record<string, { default: DictionaryFamily }>): DictionaryFamily {
  const merged: DictionaryFamily = { 'zh-CN': {}, 'en-US': {} };
  for (const path of Object.keys(modules).sort()) {
    const family = modules[path]?.default;
    if (!family) continue;
    Object.assign(merged['zh-CN'], family['zh-CN']);
    Object.assign(merged['en-US'], family['en-US']);
  }
  return merged;
}

/** Both interface dictionaries, collected from every family file. */
export const uiDictionaries: DictionaryFamily = collectDictionaries(familyModules);

const registry = new Map<string, Dictionary>();

/** Puts a dictionary into the registry, replacing an earlier one of that code. */
export function registerLocale(code: string, dictionary: Dictionary): void {
  registry.set(code, dictionary);
}

registerLocale('zh-CN', uiDictionaries['zh-CN']);
registerLocale('en-US', uiDictionaries['en-US']);

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/** Fills `{name}` placeholders; one without a parameter stays as written. */
export function interpolate(template: string, params?: TranslateParams): string {
  if (params === null || params === undefined) return template;
  return template.replace(PLACEHOLDER, (whole, name: string) => {
    if (!Object.prototype.hasOwnProperty.call(params, name)) return whole;
    const value = params[name];
    return value === undefined ? whole : String(value);
  });
}

function hasKey(dictionary: Dictionary | undefined, key: string): dictionary is Dictionary {
  return dictionary !== undefined && Object.prototype.hasOwnProperty.call(dictionary, key);
}

export function translateIn(locale: string, key: string, params?: TranslateParams): string {
  const own = registry.get(locale);
  if (hasKey(own, key)) return interpolate(own[key], params);
  const fallback = registry.get(FALLBACK_LOCALE);
  if (hasKey(fallback, key)) return interpolate(fallback[key], params);
  return key;
}

export function getLocale(): string {
  return useSettingsStore.getState().locale;
}

/** Saves the new language and marks the page with it. The code is not checked. */
export function setLocale(code: string): void {
  useSettingsStore.getState().update({ locale: code as 'zh-CN' | 'en-US' });
  if (typeof document !== 'undefined') document.documentElement.lang = code;
}

/** Lookup in the current locale, for code outside views. */
export function translate(key: string, params?: TranslateParams): string {
  return translateIn(getLocale(), key, params);
}

/** For views: a lookup bound to the current locale; the view re-renders when it changes. */
export function useTranslate(): TranslateFn {
  const locale = useSettingsStore((state) => state.locale);
  return useCallback((key: string, params?: TranslateParams) => translateIn(locale, key, params), [locale]);
}
