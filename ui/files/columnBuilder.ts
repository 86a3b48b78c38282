// The cells of one column of a text file as its records arrive. A column is read as
// numbers while every field is one; at its first text it keeps texts from there on, and the
// texts of the rows before (whose numbers cannot give back what was written, "1.50" or
// "+3") are read on a second pass, only when some of those rows held a value. Cells are
// kept in blocks of rows, so a column grows without copying what it holds, and texts as
// codes into the column's distinct texts. A full block of numbers may be taken away as soon
// as the rows have gone past it, so the reader's own heap stays small however large the file.
import { numericField } from './fastCsv';
import { classifyColumn, MeasureTally, numericMeasureOf, type Classified } from './infer';
import { BLOCK_ROWS, BLOCK_SHIFT, MISSING_CODE, type CodedBlocks } from './table';

const FIRST_BLOCK_ROWS = 64;
/** Texts looked up to share one string among equal cells; past this many, a column's new texts are kept as they come. */
const SHARED_TEXTS = 1 << 16;

/** The blocks of one column: all full but the last, which grows; unset cells hold `empty`. */
class Blocks<T extends Float64Array | Uint32Array> {
  readonly blocks: (T | null)[] = [];

  constructor(
    private readonly make: (length: number) => T,
    private readonly empty: number,
  ) {}

  private sized(length: number, from?: T): T {
    const block = this.make(length);
    block.fill(this.empty);
    if (from) block.set(from);
    return block;
  }

  /** The block that holds row `row`, made or grown to hold it. */
  private blockOf(row: number): T {
    const index = row >>> BLOCK_SHIFT;
    const blocks = this.blocks;
    while (blocks.length <= index) {
      const last = blocks.length - 1;
      const full = last >= 0 ? blocks[last] : null;
      if (full && full.length < BLOCK_ROWS) blocks[last] = this.sized(BLOCK_ROWS, full);
      blocks.push(this.sized(blocks.length === index ? FIRST_BLOCK_ROWS : BLOCK_ROWS));
    }
    const at = row & (BLOCK_ROWS - 1);
    let block = blocks[index]!;
    if (at >= block.length) {
      let length = block.length * 2;
      while (length <= at) length *= 2;
      block = blocks[index] = this.sized(Math.min(BLOCK_ROWS, length), block);
    }
    return block;
  }

  set(row: number, value: number): void {
    const blocks = this.blocks;
    const block = blocks[row >>> BLOCK_SHIFT];
    const at = row & (BLOCK_ROWS - 1);
    if (block && at < block.length) block[at] = value;
    else this.blockOf(row)[at] = value;
  }

  /** Takes block `index` away, its place left null; rows must not come back to it. */
  take(index: number): T | null {
    const block = this.blocks[index] ?? null;
    if (block) this.blocks[index] = null;
    return block;
  }

  /** The blocks of exactly `rows` rows. */
  finish(rows: number): (T | null)[] {
    if (rows === 0) return [];
    const count = ((rows - 1) >>> BLOCK_SHIFT) + 1;
    // The last block taken away whole: the rows end with it.
    if (this.blocks[count - 1] === null) return this.blocks.slice(0, count);
    const last = this.blockOf(rows - 1);
    const blocks = this.blocks.slice(0, count);
    const lastRows = rows - (count - 1) * BLOCK_ROWS;
    if (last.length > lastRows) blocks[count - 1] = last.slice(0, lastRows) as T;
    return blocks;
  }
}

/** A copy of a text that keeps none of the larger text it was cut from alive. */
function ownText(text: string): string {
  return (' ' + text).slice(1);
}

export class ColumnBuilder {
  private numbers: Blocks<Float64Array> | null;
  private readonly measure = new MeasureTally();
  private values = 0;
  private codes: Blocks<Uint32Array> | null = null;
  private readonly entries: string[] = [];
  private readonly shared = new Map<string, number>();
  private earlierRead = false;
  /** Rows before this one need their texts from a second pass. */
  textFrom = 0;

  /** A column that first appears at row `row`: the rows before it are empty. `spare` may give a full-size block to fill anew. */
  constructor(row = 0, spare?: () => Float64Array | undefined) {
    this.numbers = new Blocks<Float64Array>((n) => (n === BLOCK_ROWS ? spare?.() : undefined) ?? new Float64Array(n), Number.NaN);
    if (row > 0) this.numbers.set(row - 1, Number.NaN);
  }

  /** Takes away full block `index` of a numeric column (null for a text column); the finished cells then leave its place null. */
  takeBlock(index: number): Float64Array | null {
    const block = this.numbers?.take(index) ?? null;
    if (block) this.measure.add(block);
    return block;
  }

  get numeric(): boolean {
    return this.codes === null;
  }

  /** True when a second pass must give the texts of the rows before `textFrom`. */
  get needsEarlierTexts(): boolean {
    return this.codes !== null && this.textFrom > 0 && !this.earlierRead;
  }

  private becomeText(row: number): void {
    // Rows that were all empty need no second pass: their texts are empty too.
    this.textFrom = this.values === 0 ? 0 : row;
    this.numbers = null;
    this.codes = new Blocks<Uint32Array>((n) => new Uint32Array(n), MISSING_CODE);
  }

  private codeOf(field: string): number {
    let code = this.shared.get(field);
    if (code !== undefined) return code;
    code = this.entries.length;
    this.entries.push(ownText(field));
    if (this.shared.size < SHARED_TEXTS) this.shared.set(this.entries[code], code);
    return code;
  }

  /** The field of row `row` (rows come in order) between `start` and `end` of `text`. */
  addRange(text: string, start: number, end: number, row: number): void {
    if (this.numbers) {
      const value = numericField(text, start, end);
      if (value !== null) {
        this.numbers.set(row, value);
        // NaN marks an empty field.
        if (value === value) this.values += 1;
        return;
      }
      this.becomeText(row);
    }
    if (end > start) this.codes!.set(row, this.codeOf(text.slice(start, end)));
  }

  addText(field: string, row: number): void {
    this.addRange(field, 0, field.length, row);
  }

  /** Row `row` has no field for this column. */
  addEmpty(row: number): void {
    if (this.numbers) this.numbers.set(row, Number.NaN);
  }

  /** The text of row `row` before `textFrom`, from the second pass. */
  addEarlierText(row: number, field: string): void {
    if (row < this.textFrom && field !== '') this.codes!.set(row, this.codeOf(field));
  }

  /** The second pass has given every earlier text it holds. */
  earlierTextsRead(): void {
    this.earlierRead = true;
  }

  /** Type, measure and cells of the column's `rows` rows. */
  finish(rows: number): Classified {
    if (this.numbers) {
      const blocks = this.numbers.finish(rows);
      // All empty: a text column of missing cells.
      if (this.values === 0) return { type: 'string', measure: 'nominal', cells: { blocks } };
      for (const block of blocks) if (block) this.measure.add(block);
      return { type: 'numeric', measure: this.measure.level, cells: { blocks } };
    }
    return classifyCoded({ blocks: this.codes!.finish(rows), entries: this.entries });
  }
}

/** Type, measure and cells of a coded column of texts, judged by its distinct texts as `classifyColumn` judges every cell. */
function classifyCoded(column: CodedBlocks & { entries: string[] }): Classified {
  const judged = classifyColumn(column.entries);
  const { blocks } = column;
  const cells = judged.cells as Float64Array | (string | null)[];
  if (judged.type !== 'numeric') return { ...judged, cells: { blocks, entries: cells as (string | null)[] } };
  // Every text a number: the codes become their numbers, block by block.
  const numbers = blocks.map((codes, b) => {
    const values = new Float64Array(codes!.length);
    for (let i = 0; i < values.length; i += 1) values[i] = codes![i] === MISSING_CODE ? Number.NaN : (cells as Float64Array)[codes![i]];
    blocks[b] = null;
    return values;
  });
  return { type: 'numeric', measure: numericMeasureOf(numbers), cells: { blocks: numbers } };
}
