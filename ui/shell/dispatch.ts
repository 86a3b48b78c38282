// The command dispatcher: every menu and chooser command except the analysis items ends
// here. It keeps no state; each command reads the store when it runs, and every failure
// it knows of becomes a blocking message box.
import { localTimeOfDay, defaultScriptDeps } from '../analysis/engineBridge';
import { exportAnalysisScript, replayAnalysisScript, type ScriptDeps } from '../analysis/script';
import { pickedInput, type PickedFile } from '../files/access';
import { hasHostBridge } from '../files/host/core';
import type { ImportInput } from '../files/importFile';
import { useAppStore } from '../workspace/appStore';
import { translate } from '../workspace/i18n';
import { Dataset } from '../workspace/model';
import { createSampleDataset } from '../workspace/sample';
import type { Cell, DataDialogName, Variable } from '../workspace/types';
import { isCancelled, messageOf } from '../workspace/errors';

export const DATA_FILE_EXTENSIONS: readonly string[] = ['.csv', '.txt', '.xlsx', '.xls', '.sav'];
export const MANUAL_PAGE = 'help.html';
export const FILTER_CLEARED_LOG = '清除筛选 · ';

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

/** What the dispatcher needs of the page. */
export interface ShellEnvironment {
  /** A blocking message box; inside the host the page's alert becomes a native one. */
  showMessage(text: string): void;
  hasHostBridge(): boolean;
  /** Opens a page in a new browsing context that cannot reach back to this one. */
  openDetached(url: string): void;
  timeOfDay(): string;
}

export interface DispatchContext {
  files: Partial<FileServices>;
  env: ShellEnvironment;
  scriptDeps(): ScriptDeps;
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

// The one test of being inside the desktop host, shared with the file access.
export { hasHostBridge };

export const pageEnvironment: ShellEnvironment = {
  showMessage: (text) => window.alert(text),
  hasHostBridge,
  openDetached: (url) => {
    window.open(url, '_blank', 'noopener,noreferrer');
  },
  timeOfDay: localTimeOfDay,
};

function liveContext(): DispatchContext {
  return {
    files: installedFiles,
    env: pageEnvironment,
    scriptDeps: () => ({ ...defaultScriptDeps(), showMessage: pageEnvironment.showMessage }),
  };
}

/** The current data set, or null after telling the user to open one. */
export function requireDataset(env: ShellEnvironment = pageEnvironment): Dataset | null {
  const dataset = useAppStore.getState().dataset;
  if (!dataset) env.showMessage(translate('alert.needData'));
  return dataset;
}

/** The tutorial view inside the host; in a plain browser the manual page. */
export function openHelpOrTutorial(env: ShellEnvironment = pageEnvironment): void {
  if (env.hasHostBridge()) useAppStore.getState().openTutorial();
  else env.openDetached(MANUAL_PAGE);
}

async function openDataFile({ files, env }: DispatchContext): Promise<void> {
  const { pickFile, importFile } = files;
  if (!pickFile || !importFile) return;
  let warnings: string[] = [];
  try {
    const picked = await pickFile([...DATA_FILE_EXTENSIONS]);
    if (!picked) return;
    const imported = await importFile(picked.name, pickedInput(picked));
    const dataset = new Dataset(imported.result.variables, imported.result.rows);
    dataset.normalizeMissing();
    const store = useAppStore.getState();
    store.setDataset(dataset, imported.name);
    store.setActiveView('data');
    warnings = imported.result.warnings ?? [];
  } catch (error) {
    // A stopped import leaves the open data set as it was, and says nothing.
    if (!isCancelled(error)) env.showMessage(translate('alert.importFailed', { msg: messageOf(error) }));
    return;
  }
  if (warnings.length > 0) env.showMessage(warnings.join('\n'));
}

function openSample(): void {
  const dataset = createSampleDataset();
  dataset.normalizeMissing();
  const store = useAppStore.getState();
  // The name is taken in the language of the moment and not translated again later.
  store.setDataset(dataset, translate('sample.name'));
  store.setActiveView('data');
}

type ExporterName = 'exportCsv' | 'exportXlsx' | 'exportSav';

async function exportData({ files, env }: DispatchContext, exporter: ExporterName, fileName: string): Promise<void> {
  const dataset = requireDataset(env);
  if (!dataset) return;
  const build = files[exporter];
  const { saveBlob } = files;
  if (!build || !saveBlob) return;
  try {
    const blob = await build(dataset);
    await saveBlob(blob, fileName);
  } catch (error) {
    env.showMessage(messageOf(error));
  }
}

async function exportScript({ files, env, scriptDeps }: DispatchContext): Promise<void> {
  const saveBlob = files.saveBlob ?? (async () => undefined);
  try {
    await exportAnalysisScript(saveBlob, scriptDeps());
  } catch (error) {
    // Unreported, a failed save would look like a saved script.
    env.showMessage(messageOf(error));
  }
}

async function replayScript({ files, env, scriptDeps }: DispatchContext): Promise<void> {
  if (!requireDataset(env)) return;
  const { pickFile, readPickedFile } = files;
  // The script is read whole once chosen.
  const pickScript = async (extensions: string[]) => {
    const picked = pickFile ? await pickFile(extensions) : null;
    if (!picked) return null;
    if ('buffer' in picked) return picked;
    return readPickedFile ? { name: picked.name, buffer: await readPickedFile(picked) } : null;
  };
  try {
    await replayAnalysisScript(pickScript, scriptDeps());
  } catch (error) {
    // A script the host could not read would otherwise end the command without a word.
    env.showMessage(messageOf(error));
  }
}

function openDataDialogFor(name: DataDialogName) {
  return ({ env }: DispatchContext) => {
    if (requireDataset(env)) useAppStore.getState().openDataDialog(name);
  };
}

function clearFilter({ env }: DispatchContext): void {
  if (!requireDataset(env)) return;
  const store = useAppStore.getState();
  store.setFilter(null);
  // The log line is a fixed text in both languages.
  store.bumpRevision(FILTER_CLEARED_LOG + env.timeOfDay());
}

type Handler = (context: DispatchContext) => void | Promise<void>;

const DATA_DIALOGS: readonly DataDialogName[] = [
  'sort',
  'filter',
  'split',
  'compute',
  'recode',
  'missing',
  'impute',
  'merge',
  'aggregate',
  'weight',
];

const HANDLERS: Readonly<Record<string, Handler>> = {
  'file:open': openDataFile,
  'file:sample': openSample,
  'file:export-csv': (c) => exportData(c, 'exportCsv', 'data-export.csv'),
  'file:export-xlsx': (c) => exportData(c, 'exportXlsx', 'data-export.xlsx'),
  'file:export-sav': (c) => exportData(c, 'exportSav', 'data-export.sav'),
  'file:export-script': exportScript,
  'file:replay-script': replayScript,
  'data:filter-clear': clearFilter,
  ...Object.fromEntries(DATA_DIALOGS.map((name) => [`data:${name}`, openDataDialogFor(name)])),
  'app:settings': () => useAppStore.getState().openSettings(),
  'app:help': () => useAppStore.getState().openHelp('help'),
  'app:about': () => useAppStore.getState().openHelp('about'),
  'app:feedback': () => useAppStore.getState().openHelp('feedback'),
  'app:tutorial': ({ env }) => openHelpOrTutorial(env),
};

/**
 * Runs one command and resolves when it has finished. Unknown ids, and the analysis
 * items (the menu bar opens those itself), do nothing.
 */
export async function dispatchCommand(commandId: string, context: DispatchContext = liveContext()): Promise<void> {
  const handler = Object.hasOwn(HANDLERS, commandId) ? HANDLERS[commandId] : undefined;
  if (handler) await handler(context);
}
