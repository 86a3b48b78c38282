// Comparisons on engine numbers. The engine sends null for anything it could not compute,
// and `null < 0.05` is true in JavaScript, so no rule may compare a summary value bare:
// every comparison goes through these helpers, which are false for anything not a finite number.
import { formatNumber } from './format';

export function isNum(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

export function lt(v: unknown, limit: number): boolean {
  return isNum(v) && v < limit;
}

export function gt(v: unknown, limit: number): boolean {
  return isNum(v) && v > limit;
}

export function ge(v: unknown, limit: number): boolean {
  return isNum(v) && v >= limit;
}

/** Significant always means p < .05. */
export function isSig(p: unknown): boolean {
  return lt(p, 0.05);
}

/** The value, or the substitute when it is not a finite number. */
export function orElse(v: unknown, substitute: number): number {
  return isNum(v) ? v : substitute;
}

/** The plain text of a whole count or df; empty for a missing value. */
export function raw(v: unknown): string {
  if (isNum(v)) return String(v);
  if (typeof v === 'string') return v;
  return '';
}

/** Rounds to a number of decimals for chart data, by the rule of every printed number; null stays null. */
export function roundTo(v: unknown, decimals: number): number | null {
  if (!isNum(v)) return null;
  return Number(formatNumber(v, decimals));
}

/** A list the rules walk; anything else is a malformed summary. */
export function listOf<T>(v: unknown, what: string): T[] {
  if (!Array.isArray(v)) throw new Error(`summary field "${what}" is not a list`);
  return v as T[];
}

/** An optional list: absent or null reads as empty. */
export function optionalList<T>(v: unknown): T[] {
  return Array.isArray(v) ? (v as T[]) : [];
}

/** A record field that may be absent or null. */
export function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}
