// The scenario registry, its default input values and the keyword search of the chooser.
import { translateIn, getLocale } from '../workspace/i18n';
import type { ScenarioDefinition, ScenarioInputField, ScenarioValues } from './types';

export const scenarioRegistry = new Map<string, ScenarioDefinition>();

/** A second registration under an id replaces the first and keeps its place (a Map does). */
export function registerScenario(definition: ScenarioDefinition): void {
  scenarioRegistry.set(definition.id, definition);
}

export function getScenario(id: string): ScenarioDefinition | undefined {
  return scenarioRegistry.get(id);
}

export function listScenarios(): ScenarioDefinition[] {
  return [...scenarioRegistry.values()];
}

function fieldDefault(field: ScenarioInputField): unknown {
  switch (field.kind) {
    case 'variable':
      return field.multi ? [] : '';
    case 'confirm':
      return false;
    default:
      return field.default;
  }
}

/** Initial input values; hidden fields get theirs too. */
export function scenarioDefaults(definition: ScenarioDefinition): ScenarioValues {
  const values: ScenarioValues = {};
  for (const field of definition.inputFields) values[field.key] = fieldDefault(field);
  return values;
}

export function isFieldShown(field: ScenarioInputField, values: ScenarioValues): boolean {
  return field.visibleWhen ? field.visibleWhen(values) : true;
}

/** NFKC, then surrounding white space removed, then lower case in the platform locale. */
export function normalizeSearchText(text: string): string {
  return String(text ?? '').normalize('NFKC').trim().toLocaleLowerCase();
}

/**
 * Scenarios whose title, question (in `locale`) or a keyword contains the query or is
 * contained in it, in registration order; a blank query finds nothing.
 */
export function searchScenarios(query: string, locale: string = getLocale()): ScenarioDefinition[] {
  const needle = normalizeSearchText(query);
  if (needle === '') return [];
  return listScenarios().filter((definition) => {
    const candidates = [translateIn(locale, definition.titleKey), translateIn(locale, definition.questionKey), ...definition.keywords];
    return candidates.some((candidate) => {
      const text = normalizeSearchText(candidate);
      return text !== '' && (text.includes(needle) || needle.includes(text));
    });
  });
}
