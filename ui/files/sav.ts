// Reader of .sav system files: the dictionary (variables, labels, value labels, missing
// codes, display parameters, long names, very long strings, the text encoding) and the
// cases, plain or bytecode-compressed, in either byte order. Loaded on first use.
import { createVariable, uniqueVariableName } from '../workspace/model';
import type { MeasureLevel, Variable } from '../workspace/types';
import { shortestNumberText } from '../workspace/format';
import { checkCellCount, countText } from './limits';
import { FileReadError, tableToResult, type ColumnCells, type ImportResult, type ImportTable, type ImportWarning, type WarningText } from './table';

class SavReadError extends FileReadError {}

export const SAV_ERRORS = {
  notSav: 'sav.notSav',
  damaged: 'sav.damaged',
  zlib: 'sav.zlib',
} as const;

const DEFAULT_SYSMIS = -Number.MAX_VALUE;
const SEGMENT_DATA_BYTES = 255;
const SEGMENT_WIDTH_STEP = 252;

const CODE_PAGES: Record<number, string> = {
  2: 'utf-8',
  3: 'utf-8',
  874: 'windows-874',
  932: 'shift_jis',
  936: 'gbk',
  949: 'euc-kr',
  950: 'big5',
  1200: 'utf-16le',
  20127: 'utf-8',
  20932: 'euc-jp',
  20936: 'gb2312',
  54936: 'gb18030',
  65001: 'utf-8',
};

function decoderForCodePage(code: number | undefined): string {
  if (code === undefined) return 'utf-8';
  if (CODE_PAGES[code]) return CODE_PAGES[code];
  if (code >= 1250 && code <= 1258) return `windows-${code}`;
  if (code >= 28591 && code <= 28605) return `iso-8859-${code - 28590}`;
  return 'utf-8';
}

function makeDecoder(label: string | undefined, codePage: number | undefined): TextDecoder {
  for (const candidate of [label, decoderForCodePage(codePage), 'utf-8']) {
    if (!candidate) continue;
    try {
      return new TextDecoder(candidate.trim().toLowerCase());
    } catch {
      // an encoding name this web view does not know: try the next
    }
  }
  return new TextDecoder('utf-8');
}

class ByteReader {
  readonly view: DataView;
  readonly bytes: Uint8Array;
  pos = 0;
  little = true;

  constructor(bytes: Uint8Array) {
    this.bytes = bytes;
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }

  need(n: number): void {
    if (n < 0 || this.pos + n > this.bytes.length) throw new SavReadError(SAV_ERRORS.damaged);
  }

  i32(): number {
    this.need(4);
    const v = this.view.getInt32(this.pos, this.little);
    this.pos += 4;
    return v;
  }

  f64(): number {
    this.need(8);
    const v = this.view.getFloat64(this.pos, this.little);
    this.pos += 8;
    return v;
  }

  take(n: number): Uint8Array {
    this.need(n);
    const out = this.bytes.subarray(this.pos, this.pos + n);
    this.pos += n;
    return out;
  }
}

interface RawVariable {
  type: number;
  name: Uint8Array;
  label: Uint8Array | null;
  missingCount: number;
  missing: Uint8Array[];
  /** Position among the 8-byte slots of a case, 0-based. */
  slot: number;
}

interface RawLabelSet {
  pairs: { value: Uint8Array; label: Uint8Array }[];
  indexes: number[];
}

interface Dictionary {
  compression: number;
  caseCount: number;
  bias: number;
  caseSlots: number;
  records: RawVariable[];
  labelSets: RawLabelSet[];
  display: number[] | null;
  longNames: Uint8Array | null;
  veryLong: Uint8Array | null;
  encoding: string | undefined;
  codePage: number | undefined;
  sysmis: number;
  longStringLabels: Uint8Array | null;
}

function readHeader(r: ByteReader): Pick<Dictionary, 'compression' | 'caseCount' | 'bias'> {
  if (r.bytes.length < 176) throw new SavReadError(SAV_ERRORS.notSav);
  const magic = String.fromCharCode(...r.bytes.subarray(0, 4));
  if (magic !== '$FL2' && magic !== '$FL3') throw new SavReadError(SAV_ERRORS.notSav);
  const layoutLe = r.view.getInt32(64, true);
  r.little = layoutLe === 2 || layoutLe === 3;
  if (!r.little) {
    const layoutBe = r.view.getInt32(64, false);
    if (layoutBe !== 2 && layoutBe !== 3) throw new SavReadError(SAV_ERRORS.notSav);
  }
  r.pos = 72;
  const compression = r.i32();
  r.i32(); // weight index: weighting is not carried over
  const caseCount = r.i32();
  const bias = r.f64();
  r.pos = 176;
  if (magic === '$FL3' || compression === 2) throw new SavReadError(SAV_ERRORS.zlib);
  if (compression !== 0 && compression !== 1) throw new SavReadError(SAV_ERRORS.damaged);
  return { compression, caseCount, bias };
}

function readDictionary(r: ByteReader): Dictionary {
  const dict: Dictionary = {
    ...readHeader(r),
    caseSlots: 0,
    records: [],
    labelSets: [],
    display: null,
    longNames: null,
    veryLong: null,
    encoding: undefined,
    codePage: undefined,
    sysmis: DEFAULT_SYSMIS,
    longStringLabels: null,
  };
  for (;;) {
    const recordType = r.i32();
    if (recordType === 2) {
      const type = r.i32();
      const hasLabel = r.i32();
      const missingCount = r.i32();
      r.i32(); // print format
      r.i32(); // write format
      const name = r.take(8);
      let label: Uint8Array | null = null;
      if (hasLabel === 1) {
        const length = r.i32();
        label = r.take(length);
        r.take((4 - (length % 4)) % 4);
      }
      const missing: Uint8Array[] = [];
      for (let i = 0; i < Math.abs(missingCount); i += 1) missing.push(r.take(8));
      dict.records.push({ type, name, label, missingCount, missing, slot: dict.caseSlots });
      dict.caseSlots += 1;
    } else if (recordType === 3) {
      const count = r.i32();
      const pairs: RawLabelSet['pairs'] = [];
      for (let i = 0; i < count; i += 1) {
        const value = r.take(8);
        const length = r.take(1)[0];
        const label = r.take(length);
        r.take((8 - ((length + 1) % 8)) % 8);
        pairs.push({ value, label });
      }
      if (r.i32() !== 4) throw new SavReadError(SAV_ERRORS.damaged);
      const indexCount = r.i32();
      const indexes: number[] = [];
      for (let i = 0; i < indexCount; i += 1) indexes.push(r.i32());
      dict.labelSets.push({ pairs, indexes });
    } else if (recordType === 6) {
      const lines = r.i32();
      r.take(lines * 80);
    } else if (recordType === 7) {
      readExtension(r, dict);
    } else if (recordType === 999) {
      r.i32();
      return dict;
    } else {
      throw new SavReadError(SAV_ERRORS.damaged);
    }
  }
}

function readExtension(r: ByteReader, dict: Dictionary): void {
  const subtype = r.i32();
  const size = r.i32();
  const count = r.i32();
  if (size < 0 || count < 0) throw new SavReadError(SAV_ERRORS.damaged);
  const start = r.pos;
  const data = r.take(size * count);
  const at = (i: number) => r.view.getInt32(start + i * 4, r.little);
  switch (subtype) {
    case 3:
      if (size === 4 && count >= 8) dict.codePage = at(7);
      break;
    case 4:
      if (size === 8 && count >= 1) dict.sysmis = r.view.getFloat64(start, r.little);
      break;
    case 11:
      if (size === 4) dict.display = Array.from({ length: count }, (_, i) => at(i));
      break;
    case 13:
      dict.longNames = data;
      break;
    case 14:
      dict.veryLong = data;
      break;
    case 20:
      dict.encoding = String.fromCharCode(...data);
      break;
    case 21:
      dict.longStringLabels = data;
      break;
    default:
      // other records (documents of attributes, sets, extra counts) carry nothing imported
      break;
  }
}

/** A decoded text with its padding blanks (and stray NULs) removed from the end. */
function decodeTrimmed(decoder: TextDecoder, bytes: Uint8Array): string {
  let end = bytes.length;
  while (end > 0 && (bytes[end - 1] === 32 || bytes[end - 1] === 0)) end -= 1;
  let ascii = true;
  for (let i = 0; i < end; i += 1)
    if (bytes[i] >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    let text = '';
    for (let i = 0; i < end; i += 4096) text += String.fromCharCode(...bytes.subarray(i, Math.min(end, i + 4096)));
    return text;
  }
  return decoder.decode(bytes.subarray(0, end));
}

/** key=value pairs separated by tabs (the very-long-string record ends each with a NUL). */
function pairsOf(text: string): [string, string][] {
  return text
    .split('\t')
    .map((part) => part.replace(/\0+$/g, ''))
    .filter((part) => part.includes('='))
    .map((part) => {
      const eq = part.indexOf('=');
      return [part.slice(0, eq).trim().toUpperCase(), part.slice(eq + 1)];
    });
}

interface Segment {
  slot: number;
  slots: number;
  /** Bytes of the segment that hold text. */
  bytes: number;
}

interface PlannedVariable {
  shortName: string;
  record: RawVariable;
  width: number;
  segments: Segment[];
}

function planVariables(dict: Dictionary, decoder: TextDecoder): PlannedVariable[] {
  const real = dict.records.filter((rec) => rec.type !== -1);
  const veryLong = new Map(
    dict.veryLong ? pairsOf(decodeTrimmed(decoder, dict.veryLong)).map(([k, v]) => [k, Number.parseInt(v, 10)]) : [],
  );
  const slotsOf = (type: number) => (type === 0 ? 1 : Math.ceil(type / 8));
  const planned: PlannedVariable[] = [];
  for (let i = 0; i < real.length; i += 1) {
    const record = real[i];
    const shortName = decodeTrimmed(decoder, record.name);
    const longWidth = veryLong.get(shortName.toUpperCase());
    if (record.type > 0 && longWidth !== undefined && Number.isFinite(longWidth) && longWidth > 255) {
      const count = Math.ceil(longWidth / SEGMENT_WIDTH_STEP);
      const segments: Segment[] = [];
      for (let s = 0; s < count && i + s < real.length; s += 1) {
        const part = real[i + s];
        const isLast = s === count - 1;
        const bytes = isLast ? longWidth - s * SEGMENT_DATA_BYTES : SEGMENT_DATA_BYTES;
        segments.push({ slot: part.slot, slots: slotsOf(part.type), bytes: Math.max(0, Math.min(bytes, part.type)) });
      }
      planned.push({ shortName, record, width: longWidth, segments });
      i += count - 1;
    } else {
      planned.push({
        shortName,
        record,
        width: record.type,
        segments: [{ slot: record.slot, slots: slotsOf(record.type), bytes: Math.max(record.type, 0) }],
      });
    }
  }
  return planned;
}

const MEASURES: Record<number, MeasureLevel> = { 1: 'nominal', 2: 'ordinal', 3: 'scale' };

interface LongStringLabels {
  name: string;
  pairs: [string, string][];
}

function readLongStringLabels(data: Uint8Array, little: boolean, decoder: TextDecoder): LongStringLabels[] {
  const r = new ByteReader(data);
  r.little = little;
  const out: LongStringLabels[] = [];
  while (r.pos < data.length) {
    const name = decodeTrimmed(decoder, r.take(r.i32()));
    r.i32(); // width
    const count = r.i32();
    const pairs: [string, string][] = [];
    for (let i = 0; i < count; i += 1) {
      const value = decodeTrimmed(decoder, r.take(r.i32()));
      const label = decodeTrimmed(decoder, r.take(r.i32())).trim();
      pairs.push([value, label]);
    }
    out.push({ name, pairs });
  }
  return out;
}

/**
 * Where each variable's display entry stands: writers give one entry per file variable, so
 * a very long string has one per segment, or one per variable. Null when the counts fit neither.
 */
function displayEntries(display: number[] | null, planned: readonly PlannedVariable[]): number[] | null {
  if (!display) return null;
  const segments = planned.reduce((sum, p) => sum + p.segments.length, 0);
  if (display.length === 3 * segments) {
    let at = 0;
    return planned.map((p) => {
      const first = at;
      at += p.segments.length;
      return first;
    });
  }
  return display.length >= 3 * planned.length ? planned.map((_, i) => i) : null;
}

function buildVariables(dict: Dictionary, planned: PlannedVariable[], decoder: TextDecoder, little: boolean) {
  const warnings: ImportWarning[] = [];
  const longNames = new Map(dict.longNames ? pairsOf(decoder.decode(dict.longNames)).map(([k, v]) => [k, v.trim()]) : []);
  const bySlot = new Map<number, number>();
  planned.forEach((p, index) => bySlot.set(p.record.slot + 1, index));
  const labelMaps = planned.map(() => ({}) as Record<string, string>);

  const view = (bytes: Uint8Array) => new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (const set of dict.labelSets) {
    for (const index of set.indexes) {
      const target = bySlot.get(index);
      if (target === undefined) continue;
      const isString = planned[target].width > 0;
      for (const { value, label } of set.pairs) {
        const key = isString ? decodeTrimmed(decoder, value) : shortestNumberText(view(value).getFloat64(0, little));
        labelMaps[target][key] = decodeTrimmed(decoder, label).trim();
      }
    }
  }

  const displayAt = displayEntries(dict.display, planned);
  const names: string[] = [];
  const variables: Variable[] = planned.map((p, index) => {
    const desired = longNames.get(p.shortName.toUpperCase()) || p.shortName;
    const name = uniqueVariableName(names, desired);
    names.push(name);
    const isString = p.width > 0;
    const missingValues: number[] = [];
    if (!isString) {
      const discrete = p.record.missingCount > 0 ? p.record.missing : p.record.missingCount === -3 ? p.record.missing.slice(2) : [];
      for (const raw of discrete) {
        const value = view(raw).getFloat64(0, little);
        if (Number.isFinite(value)) missingValues.push(value);
      }
      if (p.record.missingCount < 0) warnings.push({ key: 'sav.missingRange', params: { name } });
    }
    const code = displayAt === null ? undefined : dict.display![displayAt[index] * 3];
    const measure = (code !== undefined ? MEASURES[code] : undefined) ?? (isString ? 'nominal' : 'scale');
    return createVariable({
      name,
      type: isString ? 'string' : 'numeric',
      label: p.record.label ? decodeTrimmed(decoder, p.record.label).trim() : '',
      valueLabels: labelMaps[index],
      missingValues,
      measure,
    });
  });

  if (dict.longStringLabels) {
    const byName = new Map<string, number>();
    planned.forEach((p, i) => {
      byName.set(variables[i].name.toUpperCase(), i);
      if (!byName.has(p.shortName.toUpperCase())) byName.set(p.shortName.toUpperCase(), i);
    });
    for (const set of readLongStringLabels(dict.longStringLabels, little, decoder)) {
      const target = byName.get(set.name.toUpperCase());
      if (target === undefined) continue;
      for (const [value, label] of set.pairs) variables[target].valueLabels[value] = label;
    }
  }
  return { variables, warnings };
}

/** Yields the 8-byte slots of the data, undoing bytecode compression. */
class SlotStream {
  private readonly bytes: Uint8Array;
  private readonly view: DataView;
  private readonly little: boolean;
  private readonly compressed: boolean;
  private readonly bias: number;
  private pos: number;
  private commands: Uint8Array = new Uint8Array(8);
  private commandIndex = 8;
  ended = false;
  /** The last slot: a number, or the position of 8 raw bytes, or -1 for eight blanks. */
  number = 0;
  rawAt = 0;
  kind: 'number' | 'raw' | 'blank' | 'sysmis' = 'number';

  constructor(bytes: Uint8Array, start: number, little: boolean, compressed: boolean, bias: number) {
    this.bytes = bytes;
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    this.little = little;
    this.compressed = compressed;
    this.bias = bias;
    this.pos = start;
  }

  /** Advances to the next slot; false at the end of the data. */
  next(): boolean {
    if (this.ended) return false;
    if (!this.compressed) {
      if (this.pos + 8 > this.bytes.length) return this.end();
      this.kind = 'raw';
      this.rawAt = this.pos;
      this.pos += 8;
      return true;
    }
    for (;;) {
      if (this.commandIndex === 8) {
        if (this.pos + 8 > this.bytes.length) return this.end();
        this.commands = this.bytes.subarray(this.pos, this.pos + 8);
        this.pos += 8;
        this.commandIndex = 0;
      }
      const code = this.commands[this.commandIndex++];
      if (code === 0) continue;
      if (code === 252) return this.end();
      if (code === 253) {
        if (this.pos + 8 > this.bytes.length) return this.end();
        this.kind = 'raw';
        this.rawAt = this.pos;
        this.pos += 8;
      } else if (code === 254) {
        this.kind = 'blank';
      } else if (code === 255) {
        this.kind = 'sysmis';
      } else {
        this.kind = 'number';
        this.number = code - this.bias;
      }
      return true;
    }
  }

  rawNumber(): number {
    return this.view.getFloat64(this.rawAt, this.little);
  }

  private end(): false {
    this.ended = true;
    return false;
  }
}

function growFloat(a: Float64Array, size: number): Float64Array {
  const b = new Float64Array(size);
  b.set(a);
  return b;
}

export type ProgressFn = (fraction: number) => void;

export function readSavTable(input: ArrayBuffer | Uint8Array, onProgress?: ProgressFn): ImportTable {
  const bytes = ArrayBuffer.isView(input) ? new Uint8Array(input.buffer, input.byteOffset, input.byteLength) : new Uint8Array(input);
  const r = new ByteReader(bytes);
  const dict = readDictionary(r);
  const decoder = makeDecoder(dict.encoding, dict.codePage);
  const planned = planVariables(dict, decoder);
  const { variables, warnings } = buildVariables(dict, planned, decoder, r.little);

  const caseSlots = dict.caseSlots;
  // Which variable (and which of its slots) each slot of a case feeds.
  const slotOwner = new Int32Array(caseSlots).fill(-1);
  const slotOffset = new Int32Array(caseSlots);
  const textBytes = planned.map((p) => p.segments.reduce((sum, s) => sum + s.bytes, 0));
  planned.forEach((p, v) => {
    let offset = 0;
    for (const seg of p.segments) {
      for (let k = 0; k < seg.slots; k += 1) {
        slotOwner[seg.slot + k] = v;
        // Bytes of the slot past the segment's text are skipped (offset -1 marks unused).
        slotOffset[seg.slot + k] = k * 8 < seg.bytes ? offset + k * 8 : -1;
      }
      offset += seg.bytes;
    }
  });
  const segmentEnd = new Int32Array(caseSlots);
  planned.forEach((p) => {
    let offset = 0;
    for (const seg of p.segments) {
      offset += seg.bytes;
      for (let k = 0; k < seg.slots; k += 1) segmentEnd[seg.slot + k] = offset;
    }
  });

  // Every slot takes at least one byte, so a damaged case count cannot size the columns.
  const mostCases = Math.floor((bytes.length - r.pos) / Math.max(1, caseSlots)) + 1;
  const known = dict.caseCount >= 0 && dict.caseCount <= mostCases;
  if (known) checkCellCount(dict.caseCount, planned.length);
  let capacity = known ? dict.caseCount : 1024;
  const numeric: (Float64Array | null)[] = planned.map((p) => (p.width === 0 ? new Float64Array(capacity) : null));
  const strings: (string[] | null)[] = planned.map((p) => (p.width > 0 ? [] : null));
  const buffers = planned.map((p, v) => (p.width > 0 ? new Uint8Array(textBytes[v]) : null));
  const sysmis = dict.sysmis;
  const stream = new SlotStream(bytes, r.pos, r.little, dict.compression === 1, dict.bias);
  const progressStep = Math.max(1, Math.floor((known ? dict.caseCount : 1_000_000) / 50));
  let cases = 0;

  outer: for (;;) {
    if (known && cases >= dict.caseCount) break;
    for (let slot = 0; slot < caseSlots; slot += 1) {
      if (!stream.next()) {
        if (slot !== 0) throw new SavReadError(SAV_ERRORS.damaged);
        break outer;
      }
      const v = slotOwner[slot];
      if (v < 0) continue;
      const column = numeric[v];
      if (column) {
        let value: number;
        if (stream.kind === 'number') value = stream.number;
        else if (stream.kind === 'raw') value = stream.rawNumber();
        else value = NaN;
        column[cases] = value === sysmis || !Number.isFinite(value) ? NaN : value;
        continue;
      }
      const offset = slotOffset[slot];
      if (offset < 0) continue;
      const buffer = buffers[v]!;
      const take = Math.min(8, segmentEnd[slot] - offset);
      if (stream.kind === 'raw') buffer.set(bytes.subarray(stream.rawAt, stream.rawAt + take), offset);
      else buffer.fill(32, offset, offset + take);
    }
    for (let v = 0; v < planned.length; v += 1) {
      const buffer = buffers[v];
      if (!buffer) continue;
      const text = decodeTrimmed(decoder, buffer.subarray(0, planned[v].width));
      strings[v]!.push(text);
    }
    cases += 1;
    checkCellCount(cases, planned.length);
    if (!known && cases === capacity) {
      capacity *= 2;
      for (let v = 0; v < numeric.length; v += 1) if (numeric[v]) numeric[v] = growFloat(numeric[v]!, capacity);
    }
    if (onProgress && cases % progressStep === 0) onProgress(known ? cases / dict.caseCount : 0.5);
  }

  const columns: ColumnCells[] = planned.map((_, v) =>
    numeric[v] ? numeric[v]!.subarray(0, cases).slice() : strings[v]!.map((text) => (text === '' ? null : text)),
  );
  // A header that promises more cases than the file holds means a cut-off or damaged file.
  if (dict.caseCount > cases) warnings.push({ key: 'sav.fewerCases', params: { declared: countText(dict.caseCount), held: countText(cases) } });
  return { variables, columns, rowCount: cases, warnings: distinct(warnings) };
}

function distinct(warnings: ImportWarning[]): ImportWarning[] {
  const seen = new Set<string>();
  return warnings.filter((warning) => {
    const id = JSON.stringify(warning);
    if (seen.has(id)) return false;
    seen.add(id);
    return true;
  });
}

/** The whole file as variables, cases and warnings. */
export async function parseSav(bytes: ArrayBuffer | Uint8Array, warningText?: WarningText): Promise<ImportResult> {
  return tableToResult(readSavTable(bytes), warningText);
}
