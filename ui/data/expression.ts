// The formula language of compute, select cases and the scenario precheck: tokenizer,
// recursive-descent parser and a three-valued evaluator, plus the two operations through
// which the rest of the interface applies a filter or takes a subset of cases.

import { Dataset, NAME_PART, NAME_START } from '../workspace/model';
import type { Cell, DatasetShape } from '../workspace/types';

export type ExpressionOp = '+' | '-' | '*' | '/' | '>' | '<' | '>=' | '<=' | '=' | '<>' | '&' | '|' | '!';
export type CompareOp = '>' | '<' | '>=' | '<=' | '=' | '<>';
export type ArithmeticOp = '+' | '-' | '*' | '/';

/** `pos` is the 0-based UTF-16 index of the token's first character. */
export type Token =
  | { kind: 'number'; pos: number; value: number }
  | { kind: 'string'; pos: number; value: string }
  | { kind: 'ident'; pos: number; name: string }
  | { kind: 'op'; pos: number; op: ExpressionOp }
  | { kind: 'lparen' | 'rparen' | 'comma'; pos: number };

export type ExpressionNode =
  | { kind: 'number'; value: number }
  | { kind: 'string'; value: string }
  | { kind: 'ident'; name: string }
  | { kind: 'unary'; operand: ExpressionNode }
  | { kind: 'not'; operand: ExpressionNode }
  | { kind: 'binary'; op: ArithmeticOp; left: ExpressionNode; right: ExpressionNode }
  | { kind: 'compare'; op: CompareOp; left: ExpressionNode; right: ExpressionNode }
  | { kind: 'logical'; op: 'and' | 'or'; left: ExpressionNode; right: ExpressionNode }
  | { kind: 'call'; name: string; args: ExpressionNode[] };

/** A number, a text, a truth value, or null for missing. */
export type ExpressionValue = number | string | boolean | null;

/** Maps a variable name to its value for the current case; null (or undefined) is missing. */
export type NameResolver = (name: string) => number | string | null | undefined;

/** Every failure of the language carries one fixed message text and nothing else. */
export class ExpressionError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ExpressionError';
  }
}

const fail = (message: string): never => {
  throw new ExpressionError(message);
};

// ---- tokenizer --------------------------------------------------------------

// Unicode's White_Space set: takes in U+0085, leaves out the byte-order mark U+FEFF.
const WHITE_SPACE = /\p{White_Space}/u;
// Identifiers are written as variable names are made (one rule for both).
const IDENT_START = NAME_START;
const IDENT_PART = NAME_PART;
const NUMBER_RUN = /[0-9.]/;
const VALID_NUMBER = /^(\d+(\.\d+)?|\.\d+)$/;

const TWO_CHAR_OPS = new Map<string, ExpressionOp>([
  ['>=', '>='],
  ['<=', '<='],
  ['<>', '<>'],
  ['!=', '<>'],
  ['==', '='],
]);
const ONE_CHAR_OPS = new Set<string>(['+', '-', '*', '/', '>', '<', '=', '&', '|', '!']);

/** The whole character at `index`, so a letter outside the basic plane stays one symbol. */
function charAt(text: string, index: number): string {
  return String.fromCodePoint(text.codePointAt(index)!);
}

export function tokenizeExpression(text: string): Token[] {
  const tokens: Token[] = [];
  let i = 0;
  while (i < text.length) {
    const ch = charAt(text, i);
    if (WHITE_SPACE.test(ch)) {
      i += ch.length;
    } else if (NUMBER_RUN.test(ch)) {
      const start = i;
      while (i < text.length && NUMBER_RUN.test(text[i])) i += 1;
      const run = text.slice(start, i);
      if (!VALID_NUMBER.test(run)) fail(`第 ${start + 1} 个字符处的数字无效：${run}`);
      tokens.push({ kind: 'number', pos: start, value: Number(run) });
    } else if (ch === '"' || ch === "'") {
      const close = text.indexOf(ch, i + 1);
      if (close < 0) fail(`第 ${i + 1} 个字符处的字符串缺少结束引号`);
      tokens.push({ kind: 'string', pos: i, value: text.slice(i + 1, close) });
      i = close + 1;
    } else if (IDENT_START.test(ch)) {
      const start = i;
      i += ch.length;
      while (i < text.length) {
        const next = charAt(text, i);
        if (!IDENT_PART.test(next)) break;
        i += next.length;
      }
      tokens.push({ kind: 'ident', pos: start, name: text.slice(start, i) });
    } else if (TWO_CHAR_OPS.has(text.slice(i, i + 2))) {
      tokens.push({ kind: 'op', pos: i, op: TWO_CHAR_OPS.get(text.slice(i, i + 2))! });
      i += 2;
    } else if (ONE_CHAR_OPS.has(ch)) {
      tokens.push({ kind: 'op', pos: i, op: ch as ExpressionOp });
      i += 1;
    } else if (ch === '(' || ch === ')' || ch === ',') {
      tokens.push({ kind: ch === '(' ? 'lparen' : ch === ')' ? 'rparen' : 'comma', pos: i });
      i += 1;
    } else {
      fail(`第 ${i + 1} 个字符处存在不支持的符号：${ch}`);
    }
  }
  return tokens;
}

// ---- parser -----------------------------------------------------------------

const COMPARE_OPS = new Set<string>(['>', '<', '>=', '<=', '=', '<>']);

/** Recursive descent, loosest binding first; see the grammar levels below. */
export function parseExpression(tokens: readonly Token[]): ExpressionNode {
  let index = 0;
  const peek = (): Token | undefined => tokens[index];

  const isOp = (token: Token | undefined, ...ops: string[]): boolean =>
    token?.kind === 'op' && ops.includes(token.op);
  const isKeyword = (token: Token | undefined, word: string): boolean =>
    token?.kind === 'ident' && token.name.toUpperCase() === word;

  // Left-grouped logical levels; the symbol and the keyword are interchangeable.
  const logicalLevel =
    (symbol: string, keyword: string, op: 'and' | 'or', operand: () => ExpressionNode) => (): ExpressionNode => {
      let left = operand();
      while (isOp(peek(), symbol) || isKeyword(peek(), keyword)) {
        index += 1;
        left = { kind: 'logical', op, left, right: operand() };
      }
      return left;
    };

  const orExpression: () => ExpressionNode = logicalLevel('|', 'OR', 'or', () => andExpression());
  const andExpression: () => ExpressionNode = logicalLevel('&', 'AND', 'and', () => notExpression());

  const notExpression = (): ExpressionNode => {
    if (isOp(peek(), '!') || isKeyword(peek(), 'NOT')) {
      index += 1;
      return { kind: 'not', operand: notExpression() };
    }
    return comparison();
  };

  // Exactly one comparison: a < b < c leaves the second "<" over as extra content.
  const comparison = (): ExpressionNode => {
    const left = additive();
    const token = peek();
    if (token?.kind === 'op' && COMPARE_OPS.has(token.op)) {
      index += 1;
      return { kind: 'compare', op: token.op as CompareOp, left, right: additive() };
    }
    return left;
  };

  const arithmeticLevel =
    (ops: ArithmeticOp[], operand: () => ExpressionNode) => (): ExpressionNode => {
      let left = operand();
      for (let token = peek(); token?.kind === 'op' && isOp(token, ...ops); token = peek()) {
        index += 1;
        left = { kind: 'binary', op: token.op as ArithmeticOp, left, right: operand() };
      }
      return left;
    };

  const additive: () => ExpressionNode = arithmeticLevel(['+', '-'], () => multiplicative());
  const multiplicative: () => ExpressionNode = arithmeticLevel(['*', '/'], () => unary());

  const unary = (): ExpressionNode => {
    if (isOp(peek(), '-')) {
      index += 1;
      return { kind: 'unary', operand: unary() };
    }
    return primary();
  };

  const expectClosing = (): void => {
    if (peek()?.kind !== 'rparen') fail('缺少右括号');
    index += 1;
  };

  const primary = (): ExpressionNode => {
    const token = peek();
    if (!token) return fail('表达式意外结束');
    index += 1;
    switch (token.kind) {
      case 'number':
        return { kind: 'number', value: token.value };
      case 'string':
        return { kind: 'string', value: token.value };
      case 'ident': {
        if (peek()?.kind !== 'lparen') return { kind: 'ident', name: token.name };
        index += 1;
        const args: ExpressionNode[] = [];
        if (peek()?.kind !== 'rparen') {
          args.push(orExpression());
          while (peek()?.kind === 'comma') {
            index += 1;
            args.push(orExpression());
          }
        }
        expectClosing();
        return { kind: 'call', name: token.name, args };
      }
      case 'lparen': {
        const inner = orExpression();
        expectClosing();
        return inner;
      }
      default:
        return fail(`第 ${token.pos + 1} 个字符处存在语法错误`);
    }
  };

  const root = orExpression();
  const rest = peek();
  if (rest) fail(`第 ${rest.pos + 1} 个字符处存在多余内容`);
  return root;
}

// ---- evaluation -------------------------------------------------------------

/** A finite number; texts and truth values never count as numbers. */
function isNumber(value: ExpressionValue | undefined): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

export function toTruth(value: ExpressionValue | undefined): boolean | null {
  if (value === null || value === undefined) return null;
  if (typeof value === 'boolean') return value;
  if (typeof value === 'number') return Number.isNaN(value) ? null : value !== 0;
  return value !== '';
}

function numbersOf(args: readonly ExpressionValue[]): number[] {
  return args.filter(isNumber);
}

type ExpressionFunction = (args: readonly ExpressionValue[]) => ExpressionValue;

const unaryMath =
  (compute: (x: number) => number, valid: (x: number) => boolean = () => true): ExpressionFunction =>
  ([x]) =>
    isNumber(x) && valid(x) ? compute(x) : null;

/** The function table, keyed by upper-case name; an absent argument reads as missing. */
export const EXPRESSION_FUNCTIONS: Readonly<Record<string, ExpressionFunction>> = {
  ABS: unaryMath(Math.abs),
  SQRT: unaryMath(Math.sqrt, (x) => x >= 0),
  EXP: unaryMath(Math.exp),
  LN: unaryMath(Math.log, (x) => x > 0),
  LOG10: unaryMath(Math.log10, (x) => x > 0),
  // JavaScript's remainder already takes the sign of the dividend.
  MOD: ([x, y]) => (isNumber(x) && isNumber(y) && y !== 0 ? x % y : null),
  MIN: (args) => {
    const xs = numbersOf(args);
    return xs.length ? Math.min(...xs) : null;
  },
  MAX: (args) => {
    const xs = numbersOf(args);
    return xs.length ? Math.max(...xs) : null;
  },
  MEAN: (args) => {
    const xs = numbersOf(args);
    return xs.length ? xs.reduce((a, b) => a + b, 0) / xs.length : null;
  },
  // Two passes (mean first, then squared deviations) with the n - 1 divisor.
  SD: (args) => {
    const xs = numbersOf(args);
    if (xs.length < 2) return null;
    const mean = xs.reduce((a, b) => a + b, 0) / xs.length;
    const squares = xs.reduce((a, x) => a + (x - mean) * (x - mean), 0);
    return Math.sqrt(squares / (xs.length - 1));
  },
  SUM: (args) => {
    const xs = numbersOf(args);
    return xs.length ? xs.reduce((a, b) => a + b, 0) : null;
  },
  IF: ([condition, whenTrue, whenFalse]) =>
    toTruth(condition) === true ? (whenTrue ?? null) : (whenFalse ?? null),
  // Math.round is half up toward positive infinity, applied to x × 10^d in binary arithmetic.
  ROUND: ([x, digits]) => {
    if (!isNumber(x)) return null;
    const d = isNumber(digits) ? Math.max(0, Math.trunc(digits)) : 0;
    const scale = 10 ** d;
    const scaled = x * scale;
    // Beyond the precision of a double there is nothing left to round.
    if (!Number.isFinite(scaled) || !Number.isFinite(scale)) return x;
    return Math.round(scaled) / scale;
  },
  TRUNC: unaryMath(Math.trunc),
};

const LOGICAL_KEYWORDS = ['AND', 'OR', 'NOT'];
const RESERVED_NAMES = new Set<string>([...LOGICAL_KEYWORDS, ...Object.keys(EXPRESSION_FUNCTIONS)]);

function arithmetic(op: ArithmeticOp, a: ExpressionValue, b: ExpressionValue): ExpressionValue {
  if (!isNumber(a) || !isNumber(b)) return null;
  switch (op) {
    case '+':
      return a + b;
    case '-':
      return a - b;
    case '*':
      return a * b;
    case '/':
      return b === 0 ? null : a / b;
  }
}

function compareValues(op: CompareOp, a: ExpressionValue, b: ExpressionValue): boolean | null {
  // Infinite results of earlier arithmetic still compare; NaN never arises from the language.
  const bothNumbers = typeof a === 'number' && typeof b === 'number' && !Number.isNaN(a) && !Number.isNaN(b);
  const bothTexts = typeof a === 'string' && typeof b === 'string';
  if (!bothNumbers && !bothTexts) return null;
  // Relational operators on two strings compare UTF-16 code units.
  const x = a as number | string;
  const y = b as number | string;
  switch (op) {
    case '>':
      return x > y;
    case '<':
      return x < y;
    case '>=':
      return x >= y;
    case '<=':
      return x <= y;
    case '=':
      return x === y;
    case '<>':
      return x !== y;
  }
}

export function evaluateNode(node: ExpressionNode, resolve: NameResolver): ExpressionValue {
  switch (node.kind) {
    case 'number':
    case 'string':
      return node.value;
    case 'ident':
      return resolve(node.name) ?? null;
    case 'unary': {
      const value = evaluateNode(node.operand, resolve);
      return isNumber(value) ? -value : null;
    }
    case 'not': {
      const truth = toTruth(evaluateNode(node.operand, resolve));
      return truth === null ? null : !truth;
    }
    case 'binary':
      return arithmetic(node.op, evaluateNode(node.left, resolve), evaluateNode(node.right, resolve));
    case 'compare':
      return compareValues(node.op, evaluateNode(node.left, resolve), evaluateNode(node.right, resolve));
    case 'logical': {
      // Both sides are always evaluated, so an error on either side is never skipped.
      const left = toTruth(evaluateNode(node.left, resolve));
      const right = toTruth(evaluateNode(node.right, resolve));
      const decisive = node.op === 'and' ? false : true;
      if (left === decisive || right === decisive) return decisive;
      if (left === null || right === null) return null;
      return !decisive;
    }
    case 'call': {
      const key = node.name.toUpperCase();
      if (!Object.hasOwn(EXPRESSION_FUNCTIONS, key)) return fail(`未知函数：${node.name}`);
      const fn = EXPRESSION_FUNCTIONS[key];
      return fn(node.args.map((arg) => evaluateNode(arg, resolve)));
    }
  }
}

export function evaluateExpression(text: string, resolve: NameResolver): ExpressionValue {
  return evaluateNode(parseExpression(tokenizeExpression(text)), resolve);
}

function numericValue(value: ExpressionValue): number | null {
  if (typeof value === 'boolean') return value ? 1 : 0;
  return isNumber(value) ? value : null;
}

function conditionHolds(value: ExpressionValue): boolean {
  return toTruth(value) === true;
}

/** A truth value becomes 1 or 0; texts, missing and infinite results are missing. */
export function evaluateNumeric(text: string, resolve: NameResolver): number | null {
  return numericValue(evaluateExpression(text, resolve));
}

/** True only when the value is true; missing counts as false. */
export function evaluateCondition(text: string, resolve: NameResolver): boolean {
  return conditionHolds(evaluateExpression(text, resolve));
}

/** The variable names an expression reads, first occurrence first, keywords and function names left out. */
export function expressionVariables(text: string): string[] {
  const names: string[] = [];
  for (const token of tokenizeExpression(text)) {
    if (token.kind !== 'ident' || RESERVED_NAMES.has(token.name.toUpperCase())) continue;
    if (!names.includes(token.name)) names.push(token.name);
  }
  return names;
}

// ---- data-set operations ----------------------------------------------------

function cellValue(cell: Cell | undefined): number | string | null {
  if (typeof cell === 'string') return cell;
  return isNumber(cell) ? cell : null;
}

/**
 * Builds a per-row evaluator over a data set. The text is parsed once; errors of the
 * syntax surface here and unknown functions on the first evaluated row.
 */
export function compileRowExpression(dataset: DatasetShape, text: string): (rowIndex: number) => ExpressionValue {
  const columns = new Map<string, number>();
  // A later variable of the same name wins.
  dataset.variables.forEach((variable, index) => columns.set(variable.name, index));
  const root = parseExpression(tokenizeExpression(text));
  return (rowIndex) => {
    const row = dataset.rows[rowIndex];
    return evaluateNode(root, (name) => {
      const column = columns.get(name);
      return column === undefined ? null : cellValue(row[column]);
    });
  };
}

/** Ascending indices of the cases whose condition is true; with no rows nothing is evaluated. */
export function filterRowIndices(dataset: DatasetShape, text: string): number[] {
  if (dataset.rows.length === 0) return [];
  const evaluateRow = compileRowExpression(dataset, text);
  const chosen: number[] = [];
  for (let i = 0; i < dataset.rows.length; i += 1) {
    if (conditionHolds(evaluateRow(i))) chosen.push(i);
  }
  return chosen;
}

/** Copies of the variables and of the given rows, in the given order; out-of-range indices are skipped. */
export function subsetDataset(dataset: DatasetShape, indices: readonly number[]): Dataset {
  const rows = indices
    .filter((i) => Number.isInteger(i) && i >= 0 && i < dataset.rows.length)
    .map((i) => dataset.rows[i]);
  // The constructor copies every variable and every row, so duplicates are independent too.
  return new Dataset(dataset.variables, rows);
}
