// The quick road for delimited text without any double quote, which is how large numeric
// exports come: no field can hold a separator or a line end, so records are lines and
// fields are cut at the separator in one pass, and numbers are read straight from the text
// into doubles. The cells are what the general parser and the common inference give.
import { isNumberText } from './infer';

const MAX_EXACT_DIGITS = 15;
const LINE_END_SAMPLE = 1024 * 1024;
const EXACT_POWERS = Array.from({ length: 23 }, (_, i) => 10 ** i);
const QUOTED = /"([^]*?)"/gm;

/** The double of a number text that is certain to be exact or correctly rounded, else NaN. */
function quickNumber(text: string, start: number, end: number): number {
  let i = start;
  let negative = false;
  let c = text.charCodeAt(i);
  if (c === 43 || c === 45) {
    negative = c === 45;
    i += 1;
  }
  let mantissa = 0;
  let digits = 0;
  let significant = 0;
  const intStart = i;
  while (i < end && (c = text.charCodeAt(i)) >= 48 && c <= 57) {
    mantissa = mantissa * 10 + (c - 48);
    if (significant > 0 || c !== 48) significant += 1;
    i += 1;
  }
  const intDigits = i - intStart;
  // "007" and integers of more digits than a double keeps are identifiers, not numbers.
  if (intDigits > 1 && text.charCodeAt(intStart) === 48) return Number.NaN;
  digits = intDigits;
  let fraction = 0;
  if (i < end && text.charCodeAt(i) === 46) {
    i += 1;
    const fracStart = i;
    while (i < end && (c = text.charCodeAt(i)) >= 48 && c <= 57) {
      mantissa = mantissa * 10 + (c - 48);
      if (significant > 0 || c !== 48) significant += 1;
      i += 1;
    }
    fraction = i - fracStart;
    if (fraction === 0) return Number.NaN;
    digits += fraction;
  } else if (intDigits === 0) {
    return Number.NaN;
  }
  if (digits === 0) return Number.NaN;
  let exponent = 0;
  let hasExponent = false;
  if (i < end && ((c = text.charCodeAt(i)) === 101 || c === 69)) {
    hasExponent = true;
    i += 1;
    let expNegative = false;
    c = text.charCodeAt(i);
    if (c === 43 || c === 45) {
      expNegative = c === 45;
      i += 1;
    }
    const expStart = i;
    while (i < end && (c = text.charCodeAt(i)) >= 48 && c <= 57 && i - expStart < 6) {
      exponent = exponent * 10 + (c - 48);
      i += 1;
    }
    if (i === expStart) return Number.NaN;
    if (expNegative) exponent = -exponent;
  }
  if (i !== end) return Number.NaN;
  if (!hasExponent && fraction === 0 && intDigits >= 16) return Number.NaN;
  const scale = fraction - exponent;
  // Exact mantissa and exact power of ten: one correctly rounded operation.
  if (significant <= MAX_EXACT_DIGITS && scale >= -22 && scale <= 22) {
    const value = scale >= 0 ? mantissa / EXACT_POWERS[scale] : mantissa * EXACT_POWERS[-scale];
    return negative ? -value : value;
  }
  return Number(text.slice(start, end));
}

function isBlank(code: number): boolean {
  return code === 32 || code === 9;
}

/**
 * A field of a numeric column read from `text` between `start` and `end`: its number, NaN
 * when it is empty, or null when it is no number (the column holds texts).
 */
export function numericField(text: string, start: number, end: number): number | null {
  let s = start;
  let e = end;
  while (s < e && isBlank(text.charCodeAt(s))) s += 1;
  while (e > s && isBlank(text.charCodeAt(e - 1))) e -= 1;
  if (s === e) return Number.NaN;
  const value = quickNumber(text, s, e);
  if (!Number.isNaN(value)) return Number.isFinite(value) ? value : null;
  // Not a plain number: the strict rule decides, on the fully trimmed text.
  const field = text.slice(start, end).trim();
  if (field === '') return Number.NaN;
  const strict = isNumberText(field) ? Number(field) : Number.NaN;
  return Number.isFinite(strict) ? strict : null;
}

/** The line end the general parser would settle on, judged from the first MiB as it does. */
export function lineEnding(text: string): string {
  // Line ends inside quoted fields do not count.
  const head = text.slice(0, LINE_END_SAMPLE).replace(QUOTED, '');
  const byCr = head.split('\r');
  const byLf = head.split('\n');
  if (byCr.length === 1 || (byLf.length > 1 && byLf[0].length < byCr[0].length)) return '\n';
  let withLf = 0;
  for (const part of byCr) if (part[0] === '\n') withLf += 1;
  return withLf >= byCr.length / 2 ? '\r\n' : '\r';
}

/** A line whose fields, joined, are white space only: skipped like an empty line. */
export function lineIsBlank(text: string, start: number, end: number, delimiter: number): boolean {
  for (let i = start; i < end; i += 1) {
    const c = text.charCodeAt(i);
    if (c === delimiter) continue;
    if (c > 32 && c < 127) return false;
    if (text[i].trim() !== '') return false;
  }
  return true;
}

/** How often `part` occurs in `text`. */
export function countOf(text: string, part: string, from = 0): number {
  let count = 0;
  for (let i = text.indexOf(part, from); i >= 0; i = text.indexOf(part, i + part.length)) count += 1;
  return count;
}

/** Calls `line(start, end)` for each line of `text` from `from` up to `to` (a line end or the text's end). */
export function eachLine(text: string, newline: string, from: number, to: number, line: (start: number, end: number) => void): void {
  for (let start = from; ; ) {
    let end = text.indexOf(newline, start);
    if (end < 0 || end > to) end = to;
    line(start, end);
    if (end >= to) return;
    start = end + newline.length;
  }
}
