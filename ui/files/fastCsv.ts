// The quick road for delimited text without any double quote, which is how large numeric
// exports come: no field can hold a separator or a line end, so records are lines and
// fields are cut at the separator in one pass, and numbers are read straight from the text
// into doubles. Columns that turn out not to be numeric are read again as texts and go
// through the common inference. The result is what the general parser gives.
import { classifyColumn, isNumberText, numericMeasureOf, type Classified } from './infer';

const LF = 10;
const MAX_EXACT_DIGITS = 15;
const LINE_END_SAMPLE = 1024 * 1024;
const EXACT_POWERS = Array.from({ length: 23 }, (_, i) => 10 ** i);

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

interface NumericState {
  values: Float64Array;
  numeric: boolean;
  nonEmpty: number;
}

function isBlank(code: number): boolean {
  return code === 32 || code === 9;
}

/** The line end the general parser would settle on, judged from the first MiB as it does. */
export function lineEnding(text: string): string {
  const head = text.slice(0, LINE_END_SAMPLE);
  const byCr = head.split('\r');
  const firstLf = head.indexOf('\n');
  if (byCr.length === 1 || (firstLf >= 0 && firstLf < byCr[0].length)) return '\n';
  let withLf = 0;
  for (const part of byCr) if (part.charCodeAt(0) === LF) withLf += 1;
  return withLf >= byCr.length / 2 ? '\r\n' : '\r';
}

/** Calls `line(start, end)` for each line of `text`; other line-end characters stay in the fields. */
function eachLine(text: string, newline: string, line: (start: number, end: number) => void): void {
  const n = text.length;
  for (let start = 0; ; ) {
    let end = text.indexOf(newline, start);
    if (end < 0) end = n;
    line(start, end);
    if (end === n) return;
    start = end + newline.length;
  }
}

function countOf(text: string, part: string): number {
  let count = 0;
  for (let i = text.indexOf(part); i >= 0; i = text.indexOf(part, i + part.length)) count += 1;
  return count;
}

/** A line whose fields, joined, are white space only: skipped like an empty line. */
function lineIsBlank(text: string, start: number, end: number, delimiter: number): boolean {
  for (let i = start; i < end; i += 1) {
    const c = text.charCodeAt(i);
    if (c === delimiter) continue;
    if (c > 32 && c < 127) return false;
    if (text[i].trim() !== '') return false;
  }
  return true;
}

export interface QuickTable {
  headers: string[];
  classified: Classified[];
  rowCount: number;
}

/** True when the quick road reads `text`: it holds no double quote. */
export function isQuoteFree(text: string): boolean {
  return text.indexOf('"') < 0;
}

/**
 * The table of quote-free text (see `isQuoteFree`) split at a one-character separator and at
 * `newline`, or null to use the general parser.
 */
export function quickDelimited(
  text: string,
  delimiterText: string,
  newline: string,
  onProgress?: (f: number) => void,
): QuickTable | null {
  if (delimiterText.length !== 1) return null;
  const delimiter = delimiterText.charCodeAt(0);
  let headers: string[] | null = null;
  const capacity = countOf(text, newline) + 1;
  const states: NumericState[] = [];
  const addColumn = (rowsSoFar: number) => {
    const values = new Float64Array(capacity);
    values.fill(Number.NaN, 0, rowsSoFar);
    states.push({ values, numeric: true, nonEmpty: 0 });
  };
  let row = 0;
  const progressEvery = Math.max(1, Math.floor(capacity / 20));

  eachLine(text, newline, (start, end) => {
    if (lineIsBlank(text, start, end, delimiter)) return;
    if (headers === null) {
      headers = text.slice(start, end).split(delimiterText);
      for (let c = 0; c < headers.length; c += 1) addColumn(0);
      return;
    }
    let column = 0;
    let fieldStart = start;
    for (let i = start; i <= end; i += 1) {
      if (i < end && text.charCodeAt(i) !== delimiter) continue;
      if (column >= states.length) addColumn(row);
      const state = states[column];
      if (state.numeric) {
        let s = fieldStart;
        let e = i;
        while (s < e && isBlank(text.charCodeAt(s))) s += 1;
        while (e > s && isBlank(text.charCodeAt(e - 1))) e -= 1;
        if (s === e) {
          state.values[row] = Number.NaN;
        } else {
          let value = quickNumber(text, s, e);
          if (Number.isNaN(value)) {
            // Not a plain number: the strict rule decides, on the fully trimmed text.
            const field = text.slice(fieldStart, i).trim();
            value = field === '' ? Number.NaN : isNumberText(field) ? Number(field) : Number.NaN;
            if (field !== '' && !Number.isFinite(value)) state.numeric = false;
            else if (field !== '') state.nonEmpty += 1;
          } else if (!Number.isFinite(value)) {
            state.numeric = false;
          } else {
            state.nonEmpty += 1;
          }
          state.values[row] = value;
        }
      }
      column += 1;
      fieldStart = i + 1;
    }
    for (; column < states.length; column += 1) states[column].values[row] = Number.NaN;
    row += 1;
    if (onProgress && row % progressEvery === 0) onProgress((0.8 * row) / capacity);
  });
  if (headers === null) return { headers: [], classified: [], rowCount: 0 };

  const classified: Classified[] = states.map((state) =>
    state.numeric && state.nonEmpty > 0
      ? { type: 'numeric', measure: numericMeasureOf(state.values.subarray(0, row)), cells: state.values.slice(0, row) }
      : (null as unknown as Classified),
  );
  const textual = classified.map((c, i) => (c === null ? i : -1)).filter((i) => i >= 0);
  if (textual.length > 0) {
    // Second pass for the columns that hold texts.
    const texts = textual.map(() => new Array<string>(row).fill(''));
    const slot = new Map(textual.map((c, k) => [c, k]));
    let r = -1;
    eachLine(text, newline, (start, end) => {
      if (lineIsBlank(text, start, end, delimiter)) return;
      if (r >= 0) {
        const fields = text.slice(start, end).split(delimiterText);
        for (const [c, k] of slot) texts[k][r] = fields[c] ?? '';
      }
      r += 1;
    });
    textual.forEach((c, k) => {
      classified[c] = classifyColumn(texts[k]);
    });
  }
  onProgress?.(1);
  return { headers, classified, rowCount: row };
}
