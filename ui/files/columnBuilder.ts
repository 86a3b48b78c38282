// The cells of one column of a text file as its records arrive. A column is read as
// numbers while every field is one; at its first text it keeps texts from there on, and the
// texts of the rows before (whose numbers cannot give back what was written, "1.50" or
// "+3") are read on a second pass, only when some of those rows held a value.
import { numericField } from './fastCsv';
import { classifyColumn, numericMeasureOf, type Classified } from './infer';

const FIRST_CAPACITY = 4096;

export class ColumnBuilder {
  private values: Float64Array | null;
  private numbers = 0;
  private texts: string[] | null = null;
  private earlier: string[] | null = null;
  /** Rows before this one need their texts from a second pass. */
  textFrom = 0;

  /** A column that first appears at row `row`: the rows before it are empty. */
  constructor(row = 0) {
    this.values = new Float64Array(Math.max(FIRST_CAPACITY, row * 2));
    this.values.fill(Number.NaN, 0, row);
  }

  get numeric(): boolean {
    return this.texts === null;
  }

  /** True when a second pass must give the texts of the rows before `textFrom`. */
  get needsEarlierTexts(): boolean {
    return this.texts !== null && this.textFrom > 0 && this.earlier === null;
  }

  private store(row: number, value: number): void {
    const values = this.values!;
    if (row < values.length) {
      values[row] = value;
      return;
    }
    const grown = new Float64Array(values.length * 2);
    grown.set(values);
    grown[row] = value;
    this.values = grown;
  }

  private becomeText(row: number): string[] {
    // Rows that were all empty need no second pass: their texts are empty too.
    if (this.numbers === 0) {
      this.texts = new Array<string>(row).fill('');
      this.textFrom = 0;
    } else {
      this.texts = [];
      this.textFrom = row;
    }
    this.values = null;
    return this.texts;
  }

  /** The field of row `row` (rows come in order) between `start` and `end` of `text`. */
  addRange(text: string, start: number, end: number, row: number): void {
    if (this.texts === null) {
      const value = numericField(text, start, end);
      if (value !== null) {
        this.store(row, value);
        // NaN marks an empty field.
        if (value === value) this.numbers += 1;
        return;
      }
      this.becomeText(row);
    }
    this.texts!.push(text.slice(start, end));
  }

  addText(field: string, row: number): void {
    this.addRange(field, 0, field.length, row);
  }

  /** Row `row` has no field for this column. */
  addEmpty(row: number): void {
    if (this.texts === null) this.store(row, Number.NaN);
    else this.texts.push('');
  }

  /** The texts of the rows before `textFrom`, from the second pass. */
  setEarlierTexts(texts: string[]): void {
    this.earlier = texts;
  }

  /** Type, measure and cells of the column's `rows` rows. */
  finish(rows: number): Classified {
    if (this.texts === null) {
      if (this.numbers === 0) return { type: 'string', measure: 'nominal', cells: new Array(rows).fill(null) };
      const cells = this.values!.slice(0, rows);
      return { type: 'numeric', measure: numericMeasureOf(cells), cells };
    }
    return classifyColumn(this.earlier ? this.earlier.concat(this.texts) : this.texts);
  }
}
