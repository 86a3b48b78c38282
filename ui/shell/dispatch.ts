// The command dispatcher: every menu and chooser command except the analysis items ends
// here. It keeps no state; each command reads the store when it runs, and every failure
// it knows of becomes a blocking message box.
import { defaultScriptDeps } from '../analysis/engineBridge';
import type { ScriptDeps } from '../analysis/deps';
import { exportAnalysisScript, replayAnalysisScript } from '../analysis/script';
import { pickedInput } from '../files/access';
import { DATA_FILE_EXTENSIONS } from '../files/importFile';
import { installedFileServices, type FileServices } from '../host/fileServices';
import { openHelpOrTutorial, pageEnvironment, type ShellEnvironment } from '../host/page';
import { useAppStore } from '../workspace/appStore';
import { translate } from '../workspace/i18n';
import { Dataset } from '../workspace/model';
import { createSampleDataset } from '../workspace/sample';
import type { DataDialogName } from '../workspace/types';
import { isCancelled, messageOf } from '../workspace/errors';

export const FILTER_CLEARED_LOG = '清除筛选 · ';

export interface DispatchContext {
  files: Partial<FileServices>;
  env: ShellEnvironment;
  scriptDeps(): ScriptDeps;
}

function liveContext(): DispatchContext {
  return {
    files: installedFileServices(),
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

async function openDataFile({ files, env }: DispatchContext): Promise<void> {
  const { pickFile, importFile } = files;
  if (!pickFile || !importFile) return;
  let warnings: string[] = [];
  try {
    const picked = await pickFile([...DATA_FILE_EXTENSIONS]);
    if (!picked) return;
    const imported = await importFile(picked.name, pickedInput(picked));
    const dataset = Dataset.ofRows(imported.result.variables, imported.result.rows);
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
