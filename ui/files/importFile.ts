// Opening a data file: the parser is chosen by the file's extension, a workbook of several
// sheets asks which sheet to read, and the columns come back as cases.
import type { FileSource, ImportInput } from '../host/fileServices';
import { translate } from '../workspace/i18n';
import type { ParseRequest, ProgressFn } from './parsers';
import { bytesOf } from './reading';
import { tableToResult, type ImportKind, type ImportTable, type ImportedFile, type WarningText } from './table';

export type ParseBackend = (request: ParseRequest, onProgress?: ProgressFn, signal?: AbortSignal) => Promise<ImportTable>;

export interface ImportOptions {
  parse: ParseBackend;
  /** The page's prompt box: the typed answer, or null when cancelled. */
  prompt?: (text: string, proposed: string) => string | null;
  onProgress?: ProgressFn;
  /** Stops the import; it then fails with a CancelledError. */
  signal?: AbortSignal;
}

export const DATA_FILE_EXTENSIONS: readonly string[] = ['.csv', '.txt', '.xlsx', '.xls', '.sav'];

const KINDS: Readonly<Record<string, ImportKind>> = { csv: 'csv', txt: 'csv', xlsx: 'xlsx', xls: 'xlsx', sav: 'sav' };

export function extensionOf(name: string): string {
  return name.slice(name.lastIndexOf('.') + 1).toLowerCase();
}

export function sheetPromptText(sheetNames: readonly string[]): string {
  return '检测到多个工作表，请输入要导入的序号：\n' + sheetNames.map((name, i) => `${i + 1}. ${name}`).join('\n');
}

/** The sheet an answer to the sheet prompt names, or undefined to keep the first. */
export function chosenSheet(sheetNames: readonly string[], answer: string | null): string | undefined {
  if (answer === null) return undefined;
  const text = answer.trim();
  const index = text === '' ? NaN : Number(text) - 1;
  return Number.isInteger(index) && index >= 0 && index < sheetNames.length ? sheetNames[index] : undefined;
}

function sourceOf(input: ImportInput): FileSource {
  return input instanceof ArrayBuffer || ArrayBuffer.isView(input) ? { kind: 'bytes', bytes: bytesOf(input) } : input;
}

export async function importFile(name: string, input: ImportInput, options: ImportOptions): Promise<ImportedFile> {
  const extension = extensionOf(name);
  const kind = Object.hasOwn(KINDS, extension) ? KINDS[extension] : undefined;
  if (!kind) throw new Error(`暂不支持的文件类型：.${extension}`);
  const source = sourceOf(input);
  const { onProgress, signal } = options;
  let table = await options.parse({ kind, source }, onProgress, signal);
  const sheets = table.sheetNames ?? [];
  if (kind === 'xlsx' && sheets.length > 1 && options.prompt) {
    const sheet = chosenSheet(sheets, options.prompt(sheetPromptText(sheets), '1'));
    if (sheet !== undefined && sheet !== table.sheetName) table = await options.parse({ kind, source, sheet }, onProgress, signal);
  }
  // Nothing to open must not take the place of the open data set unsaid.
  if (table.variables.length === 0 && table.rowCount === 0) throw new Error(translate('import.noData'));
  return { kind, name, result: tableToResult(table, importWarningText) };
}

/** A warning of the import in the current language. */
export const importWarningText: WarningText = (warning) => translate(warning.key, warning.params);

/** The catalogue sentence of a keyed read failure; anything else gets the general one. */
export function readFailureText(error: { key?: string; params?: Record<string, string>; message?: string } | undefined): string {
  return translate(error?.key ?? 'import.unreadable', error?.params);
}
