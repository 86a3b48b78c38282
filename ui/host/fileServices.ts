// The file services seam: choosing, reading and writing files, and the file formats. The
// file subsystem installs them when the program starts; the dispatcher, the merge dialog
// and the saving of tables and reports call what is installed, so tests put in their own.
import type { Dataset } from '../workspace/model';
import type { Cell, Variable } from '../workspace/types';

/** Where a chosen file's bytes are; each kind crosses to the import worker as it is. */
export type FileSource =
  | { kind: 'host'; path: string }
  | { kind: 'blob'; blob: Blob }
  | { kind: 'bytes'; bytes: Uint8Array };

/** A chosen file: where to read it, or (from callers that hold them) its bytes. */
export type PickedFile = { /** Without its folders. */ name: string } & ({ source: FileSource } | { buffer: ArrayBuffer | Uint8Array });

/** Bytes in memory, or a file to be read in pieces. */
export type ImportInput = FileSource | ArrayBuffer | Uint8Array;

/** What a file import answers: the name to show and the variables and cases read. */
export interface ImportedFile {
  kind?: string;
  name: string;
  result: { variables: Variable[]; rows: Cell[][]; warnings?: string[] };
}

/** File access and the file formats; each arrives with its own module and is installed here. */
export interface FileServices {
  /** Resolves to nothing when the user chooses no file; the file is read later. */
  pickFile(extensions: string[]): Promise<PickedFile | null | undefined>;
  /** A chosen file's bytes, whole (a script). */
  readPickedFile(file: PickedFile): Promise<Uint8Array>;
  /** Resolves once the file is written, or when the user cancelled. */
  saveBlob(blob: Blob, fileName: string): Promise<void>;
  /** Fails with a CancelledError when the user stops it. */
  importFile(name: string, input: ImportInput): Promise<ImportedFile>;
  exportCsv(dataset: Dataset): Blob | Promise<Blob>;
  exportXlsx(dataset: Dataset): Blob | Promise<Blob>;
  exportSav(dataset: Dataset): Blob | Promise<Blob>;
}

let installedFiles: Partial<FileServices> = {};

/** Plugs in file access and file formats; later calls add to or replace earlier ones. */
export function installFileServices(services: Partial<FileServices>): void {
  installedFiles = { ...installedFiles, ...services };
}

/** The file services installed so far. */
export function installedFileServices(): Partial<FileServices> {
  return installedFiles;
}
