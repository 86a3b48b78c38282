// What a number box holds and what it still needs; shared by the analysis dialog and the
// scenario wizard, so both refuse the same input with the same sentence.

/** Key and placeholder values -> text in the current locale. */
type TranslateFn = (key: string, params?: Record<string, string | number>) => string;

/** The bounds of a box come as a pair or not at all. */
export interface NumberRule {
  labelKey: string;
  min?: number;
  max?: number;
  integer?: boolean;
}

/**
 * The number a box stands for: 0 when it is emptied, NaN when it holds text that is not a
 * number. The web view reports such text as bad input with an empty value, so the empty
 * value alone cannot tell an emptied box from one holding "abc".
 */
export function readNumberBox(input: { value: string; validity?: { badInput?: boolean } }): number {
  if (input.validity?.badInput) return Number.NaN;
  if (input.value.trim() === '') return 0;
  const value = Number(input.value);
  return Number.isFinite(value) ? value : Number.NaN;
}

export const holdsNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/**
 * The sentence saying what the box needs, or '' when its value may run. An absent value
 * is no box at all: the engine's default applies to it.
 */
export function numberProblem(rule: NumberRule, value: unknown, translate: TranslateFn): string {
  if (value === undefined) return '';
  const label = translate(rule.labelKey);
  if (!holdsNumber(value)) return translate('err.notNumber', { label });
  const { min, max } = rule;
  const outside = (min !== undefined && value < min) || (max !== undefined && value > max);
  const broken = rule.integer === true && !Number.isInteger(value);
  if (!outside && !broken) return '';
  if (min === undefined || max === undefined) return translate('err.whole', { label });
  return translate(rule.integer ? 'err.wholeRange' : 'err.numberRange', { label, min, max });
}
