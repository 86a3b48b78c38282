// Delimited text files (.csv, .txt), read a piece at a time: decoding, splitting into
// records, and inference. The line end and the separator are judged from the file's start
// as the general parser judges them; quote-free stretches take the quick road, the others
// the general parser, and both feed the same column builders. What cannot be a data table
// (binary content, too many columns or cells, a record without end) is refused as soon as
// it shows.
import Papa from 'papaparse';
import { ColumnBuilder } from './columnBuilder';
import { countOf, eachLine, lineEnding, lineIsBlank } from './fastCsv';
import { inferColumns, namedColumns } from './infer';
import {
  BINARY_SAMPLE_BYTES,
  binaryFile,
  checkTableSize,
  looksBinary,
  MAX_CELLS,
  MAX_COLUMNS,
  MAX_RECORD_CHARS,
  recordTooLong,
  textLooksBinary,
  tooManyColumns,
} from './limits';
import { bytesOf, readBytes, type PassReader, type ReadPass } from './reading';
import { BLOCK_ROWS, emptyTable, tableToResult, type ImportResult, type ImportTable } from './table';
import { readingsFor, TextPieces, type TextReading } from './textDecoding';
import { joinBytes } from './bytes';

export { decodeText } from './textDecoding';

export type ProgressFn = (fraction: number) => void;

const SEPARATORS = [',', '\t', '|', ';', Papa.RECORD_SEP, Papa.UNIT_SEP];
const DETECTION_RECORDS = 10;
// The parser judges the line end from the first MiB; the separator from the first records.
const HEAD_CHARS = 1024 * 1024;
const MOST_HEAD_CHARS = 4 * HEAD_CHARS;
/**
 * Smaller than other files' pieces: a text piece's bytes and decoded text are garbage once
 * its records are taken, and what the collector has not yet taken grows with the piece.
 */
export const TEXT_PIECE_BYTES = 1024 * 1024;

/** Splits text into records; the separator is detected among , tab | ; and the two ASCII separators. */
export function splitRecords(text: string): string[][] {
  const parsed = Papa.parse<string[]>(text, {
    delimiter: '',
    delimitersToGuess: SEPARATORS,
    skipEmptyLines: 'greedy',
    dynamicTyping: false,
    header: false,
  });
  return parsed.data;
}

/** The separator the parser would pick: it judges from the first ten records only. */
function detectSeparator(head: string, newline: string): string {
  const guess = Papa.parse<string[]>(head, {
    delimiter: '',
    delimitersToGuess: SEPARATORS,
    newline: newline as Papa.ParseConfig['newline'],
    skipEmptyLines: 'greedy',
    preview: DETECTION_RECORDS,
  });
  return guess.meta.delimiter;
}

/** Header record plus cases; a case's fields beyond the header become further columns. */
export function recordsToTable(records: readonly (readonly string[])[], onProgress?: ProgressFn): ImportTable {
  if (records.length === 0) return emptyTable();
  const header = records[0];
  let width = header.length;
  for (let r = 1; r < records.length; r += 1) if (records[r].length > width) width = records[r].length;
  const caseCount = records.length - 1;
  const columns: string[][] = [];
  for (let c = 0; c < width; c += 1) {
    const column: string[] = new Array(caseCount);
    for (let r = 0; r < caseCount; r += 1) column[r] = records[r + 1][c] ?? '';
    columns.push(column);
  }
  const headers = Array.from({ length: width }, (_, c) => header[c] ?? '');
  const inferred = inferColumns(headers, columns, onProgress);
  return { variables: inferred.map((i) => i.variable), columns: inferred.map((i) => i.cells), rowCount: caseCount };
}

/**
 * Takes block `index` of every column (`BLOCK_ROWS` rows) as soon as the reading has gone
 * past it: a numeric column's numbers, null for a text column; the table then leaves the
 * numbers' places null. A reading begun again in another encoding hands over its blocks
 * again from the first.
 */
export type BlockHandOff = (index: number, blocks: (Float64Array | null)[]) => void;

/** Where full blocks go as the reading passes them, and where blocks given back (their rows made) come from to be filled anew. */
export interface BlockExchange {
  handOff: BlockHandOff;
  spare?: () => Float64Array | undefined;
}

/** What the splitter hands on: the records that are not blank, in order. */
interface RecordSink {
  /** A quote-free record: the line of `text` from `start` to `end`. */
  line(text: string, start: number, end: number): void;
  record(fields: readonly string[]): void;
  /** False once the sink needs no more records. */
  wants(): boolean;
}

interface Layout {
  newline: string;
  delimiter: string;
}

/** The header and the cases' columns. */
class TableSink implements RecordSink {
  header: string[] | null = null;
  readonly columns: ColumnBuilder[] = [];
  rows = 0;
  private readonly delimiterCode: number;

  constructor(
    private readonly delimiter: string,
    private readonly blocks?: BlockExchange,
  ) {
    this.delimiterCode = delimiter.charCodeAt(0);
  }

  private column(index: number): ColumnBuilder {
    while (this.columns.length <= index) {
      if (this.columns.length >= MAX_COLUMNS) throw tooManyColumns();
      this.columns.push(new ColumnBuilder(this.rows, this.blocks?.spare));
    }
    return this.columns[index];
  }

  private endRow(fields: number): void {
    const columns = this.columns;
    for (let c = fields; c < columns.length; c += 1) columns[c].addEmpty(this.rows);
    this.rows += 1;
    if (this.rows * columns.length > MAX_CELLS) checkTableSize(this.rows, columns.length);
    if (this.blocks && (this.rows & (BLOCK_ROWS - 1)) === 0) {
      const index = this.rows / BLOCK_ROWS - 1;
      this.blocks.handOff(index, columns.map((column) => column.takeBlock(index)));
    }
  }

  line(text: string, start: number, end: number): void {
    if (this.header === null) {
      if (countOf(text.slice(start, end), this.delimiter) >= MAX_COLUMNS) throw tooManyColumns();
      this.header = text.slice(start, end).split(this.delimiter);
      this.column(this.header.length - 1);
      return;
    }
    const row = this.rows;
    const delimiter = this.delimiterCode;
    const columns = this.columns;
    let column = 0;
    let fieldStart = start;
    for (let i = start; i <= end; i += 1) {
      if (i < end && text.charCodeAt(i) !== delimiter) continue;
      (column < columns.length ? columns[column] : this.column(column)).addRange(text, fieldStart, i, row);
      column += 1;
      fieldStart = i + 1;
    }
    this.endRow(column);
  }

  record(fields: readonly string[]): void {
    if (this.header === null) {
      if (fields.length > MAX_COLUMNS) throw tooManyColumns();
      this.header = [...fields];
      this.column(this.header.length - 1);
      return;
    }
    const row = this.rows;
    for (let c = 0; c < fields.length; c += 1) this.column(c).addText(fields[c], row);
    this.endRow(fields.length);
  }

  wants(): boolean {
    return true;
  }

  table(): ImportTable {
    if (this.header === null) return emptyTable();
    const headers = Array.from({ length: this.columns.length }, (_, c) => this.header![c] ?? '');
    const named = namedColumns(
      headers,
      this.columns.map((column) => column.finish(this.rows)),
    );
    return { variables: named.map((c) => c.variable), columns: named.map((c) => c.cells), rowCount: this.rows };
  }
}

/** The second pass: the texts of the rows before each late text column's first text. */
class EarlierTextsSink implements RecordSink {
  private headerSeen = false;
  private row = 0;
  private readonly rows: number;

  constructor(
    private readonly delimiter: string,
    private readonly wanted: readonly { index: number; builder: ColumnBuilder }[],
  ) {
    this.rows = Math.max(...wanted.map((w) => w.builder.textFrom));
  }

  private take(fieldAt: (index: number) => string): void {
    if (this.row >= this.rows) return;
    for (const w of this.wanted) w.builder.addEarlierText(this.row, fieldAt(w.index));
    this.row += 1;
  }

  line(text: string, start: number, end: number): void {
    if (!this.headerSeen) {
      this.headerSeen = true;
      return;
    }
    const fields = text.slice(start, end).split(this.delimiter);
    this.take((index) => fields[index] ?? '');
  }

  record(fields: readonly string[]): void {
    if (!this.headerSeen) {
      this.headerSeen = true;
      return;
    }
    this.take((index) => fields[index] ?? '');
  }

  wants(): boolean {
    return this.row < this.rows;
  }

  finish(): void {
    for (const w of this.wanted) w.builder.earlierTextsRead();
  }
}

/**
 * One pass over the file: the bytes decoded in one reading, the text split into records
 * and handed to a sink. With no reading given, the pass first judges the encoding and
 * whether the file is text at all from its start.
 */
class TextPass implements ReadPass {
  wrongReading = false;
  layout: Layout | null;
  private sink: RecordSink | null = null;
  private pieces: TextPieces | null;
  private sample: Uint8Array[] | null;
  private sampleBytes = 0;
  private head: string[] = [];
  private headChars = 0;
  private headLineEnds = 0;
  private pending = '';
  private triedAt = 0;

  constructor(
    private readonly makeSink: (layout: Layout) => RecordSink,
    reading: TextReading | null,
    layout: Layout | null,
    private readonly learnReadings: (readings: TextReading[]) => void = () => undefined,
  ) {
    this.pieces = reading ? new TextPieces(reading) : null;
    this.sample = reading ? null : [];
    this.layout = layout;
  }

  push(piece: Uint8Array): boolean {
    if (this.sample) {
      this.sample.push(piece);
      this.sampleBytes += piece.length;
      if (this.sampleBytes < BINARY_SAMPLE_BYTES) return true;
      return this.decodeSample();
    }
    return this.decoded(this.pieces!.push(piece), false);
  }

  end(): void {
    if (this.wrongReading) return;
    if (this.sample && !this.decodeSample()) return;
    if (this.wrongReading || !this.pieces) return;
    this.decoded(this.pieces.end(), true);
  }

  /** The file's start decides its readings; it must be text under the first of them. */
  private decodeSample(): boolean {
    const start = joinBytes(this.sample!, this.sampleBytes);
    this.sample = null;
    const readings = readingsFor(start);
    this.learnReadings(readings);
    this.pieces = new TextPieces(readings[0]);
    const sampled = start.subarray(0, BINARY_SAMPLE_BYTES);
    if (readings[0].encoding.startsWith('utf-16')) {
      const text = new TextDecoder(readings[0].encoding).decode(sampled);
      if (textLooksBinary(text.slice(0, BINARY_SAMPLE_BYTES / 2))) throw binaryFile();
    } else if (looksBinary(sampled)) {
      throw binaryFile();
    }
    return this.decoded(this.pieces.push(start), false);
  }

  private decoded(text: string | null, final: boolean): boolean {
    if (text === null) {
      this.wrongReading = true;
      return false;
    }
    if (!this.layout) {
      this.head.push(text);
      this.headChars += text.length;
      this.headLineEnds += Math.max(countOf(text, '\n'), countOf(text, '\r'));
      const enough = this.headChars >= HEAD_CHARS && (this.headLineEnds > DETECTION_RECORDS || this.headChars >= MOST_HEAD_CHARS);
      if (!final && !enough) return true;
      text = this.head.join('');
      this.head = [];
      const newline = lineEnding(text);
      this.layout = { newline, delimiter: detectSeparator(text, newline) };
    }
    this.sink ??= this.makeSink(this.layout);
    this.pending = this.joined(text, final);
    this.split(final);
    return this.sink.wants();
  }

  /**
   * The unfinished text with `text` after it. A quote-free line left from the last piece is
   * first finished with the start of `text` and split alone, so the piece's text is read
   * where it lies instead of copied whole into one joined text.
   */
  private joined(text: string, final: boolean): string {
    if (this.pending === '') return text;
    const { newline } = this.layout!;
    const lineEnd = text.indexOf(newline);
    if (!final && lineEnd >= 0 && this.pending.indexOf('"') < 0 && text.indexOf('"') < 0) {
      const rest = lineEnd + newline.length;
      this.pending += text.slice(0, rest);
      this.split(false);
      if (this.pending === '') return text.slice(rest);
      return this.pending + text.slice(rest);
    }
    return this.pending + text;
  }

  // Each attempt that ends no record waits until the unfinished text has doubled, so a
  // record spread over many pieces costs no more than reading it.
  private split(final: boolean): void {
    const text = this.pending;
    if (!final && text.length < 2 * this.triedAt && text.length <= MAX_RECORD_CHARS) return;
    const { newline, delimiter } = this.layout!;
    if (final && text.length - text.lastIndexOf(newline) > MAX_RECORD_CHARS) throw recordTooLong();
    const consumed = text.indexOf('"') < 0 ? this.quickLines(text, final) : this.generalRecords(text, final);
    this.pending = consumed === 0 ? text : text.slice(consumed);
    this.triedAt = consumed === 0 ? text.length : 0;
    if (final || consumed > 0) return;
    // A record that has not ended: refused once it is longer, or has more separators (an
    // upper bound of its fields), than a table's record can.
    if (text.length > MAX_RECORD_CHARS) throw recordTooLong();
    if (countOf(text, delimiter) >= MAX_COLUMNS) throw tooManyColumns();
  }

  /** The complete lines of quote-free text; the characters taken. */
  private quickLines(text: string, final: boolean): number {
    const { newline, delimiter } = this.layout!;
    const to = final ? text.length : text.lastIndexOf(newline);
    if (to < 0) return 0;
    const code = delimiter.charCodeAt(0);
    const sink = this.sink!;
    eachLine(text, newline, 0, to, (start, end) => {
      if (!lineIsBlank(text, start, end, code) && sink.wants()) sink.line(text, start, end);
    });
    return final ? text.length : to + newline.length;
  }

  /** The complete records by the general parser; the characters taken. */
  private generalRecords(text: string, final: boolean): number {
    const { newline, delimiter } = this.layout!;
    const parsed = new Papa.Parser({ delimiter, newline: newline as Papa.ParseConfig['newline'] }).parse(text, 0, !final);
    const sink = this.sink!;
    for (const fields of parsed.data as string[][]) {
      if (fields.join('').trim() !== '' && sink.wants()) sink.record(fields);
    }
    return final ? text.length : (parsed.meta.cursor as number);
  }
}

/** A delimited text file, read in one pass or more: see the module's comment. */
export class CsvReader implements PassReader<ImportTable> {
  readonly pieceBytes = TEXT_PIECE_BYTES;

  constructor(private readonly blocks?: BlockExchange) {}

  private readings: TextReading[] = [];
  private attempt = 0;
  private tablePass: TextPass | null = null;
  private sink: TableSink | null = null;
  private earlier: EarlierTextsSink | null = null;
  private done: ImportTable | null = null;

  nextPass(): ReadPass | null {
    if (this.done) return null;
    if (!this.tablePass || this.tablePass.wrongReading) {
      const reading = this.tablePass ? this.readings[++this.attempt] : null;
      this.tablePass = new TextPass(
        (layout) => (this.sink = new TableSink(layout.delimiter, this.blocks)),
        reading,
        null,
        (readings) => (this.readings = readings),
      );
      return this.tablePass;
    }
    const sink = this.sink;
    if (!sink) {
      this.done = emptyTable();
      return null;
    }
    const late = sink.columns.map((builder, index) => ({ index, builder })).filter((c) => c.builder.needsEarlierTexts);
    if (late.length > 0 && !this.earlier) {
      const layout = this.tablePass.layout!;
      const earlier = new EarlierTextsSink(layout.delimiter, late);
      this.earlier = earlier;
      return new TextPass(() => earlier, this.readings[this.attempt], layout);
    }
    this.earlier?.finish();
    this.done = sink.table();
    return null;
  }

  result(): ImportTable {
    return this.done ?? emptyTable();
  }
}

export function parseCsvTable(bytes: ArrayBuffer | Uint8Array): ImportTable {
  return readBytes(new CsvReader(), bytesOf(bytes));
}

export function parseCsv(bytes: ArrayBuffer | Uint8Array): ImportResult {
  return tableToResult(parseCsvTable(bytes));
}
