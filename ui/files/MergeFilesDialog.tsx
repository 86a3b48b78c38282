// The merge dialog of the Data menu: a second data file appended as cases, or joined on a
// key variable as further variables. The merged data set replaces the current one.
import { useState } from 'react';
import { DataDialogFrame } from '../widgets/DataDialogFrame';
import { engineClient } from '../engine/client';
import { localTimeOfDay } from '../workspace/dateTime';
import { useAppStore } from '../workspace/appStore';
import { translate, useTranslate } from '../workspace/i18n';
import { Dataset } from '../workspace/model';
import type { FileServices } from '../host/fileServices';
import { pickedInput } from './access';
import { DATA_FILE_EXTENSIONS } from './importFile';
import { addVariablesByKey, appendCases } from './merge';
import { fileServices } from './services';
import { isCancelled, messageOf } from '../workspace/errors';

export type MergeMode = 'cases' | 'variables';

const MERGE_DIALOG_WIDTH = 620;

interface PickedDataset {
  name: string;
  dataset: Dataset;
}

export interface MergeFilesDialogProps {
  /** File access and import; the program's own unless a test hands in others. */
  files?: Pick<FileServices, 'pickFile' | 'importFile'>;
  showMessage?: (text: string) => void;
  timeOfDay?: () => string;
}

/** The warning line of a keyed merge, or null when nothing was left out. */
export function keyedMergeWarning(duplicateKeys: number, droppedNames: readonly string[]): string | null {
  const lines: string[] = [];
  if (duplicateKeys > 0) lines.push(translate('merge.warnDuplicates', { n: duplicateKeys }));
  if (droppedNames.length > 0) lines.push(translate('merge.warnDropped', { n: droppedNames.length, names: droppedNames.join(', ') }));
  return lines.length > 0 ? lines.join('\n') : null;
}

export function MergeFilesDialog(props: MergeFilesDialogProps) {
  const dataset = useAppStore((s) => s.dataset);
  const open = useAppStore((s) => s.dataDialog === 'merge');
  // Every opening starts afresh: the form and its state exist only while the dialog is open.
  return open && dataset ? <MergeFilesForm {...props} dataset={dataset} /> : null;
}

function MergeFilesForm({
  files = fileServices,
  showMessage = (text) => window.alert(text),
  timeOfDay = localTimeOfDay,
  dataset,
}: MergeFilesDialogProps & { dataset: Dataset }) {
  const t = useTranslate();
  const close = useAppStore((s) => s.closeDataDialog);
  const [mode, setMode] = useState<MergeMode>('cases');
  const [picked, setPicked] = useState<PickedDataset | null>(null);
  const [key, setKey] = useState<string | null>(null);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);

  const shared = picked ? dataset.variables.map((v) => v.name).filter((name) => picked.dataset.variableIndex(name) >= 0) : [];

  const choose = async () => {
    setError('');
    try {
      const file = await files.pickFile([...DATA_FILE_EXTENSIONS]);
      if (!file) return;
      const imported = await files.importFile(file.name, pickedInput(file));
      const second = Dataset.ofRows(imported.result.variables, imported.result.rows);
      second.normalizeMissing();
      setPicked({ name: file.name, dataset: second });
      if (key === null) {
        const first = dataset.variables.find((v) => second.variableIndex(v.name) >= 0);
        if (first) setKey(first.name);
      }
    } catch (failure) {
      // A stopped read changes nothing and says nothing.
      if (!isCancelled(failure)) setError(messageOf(failure));
    }
  };

  const apply = () => {
    if (!picked) return;
    setBusy(true);
    setError('');
    try {
      let merged: Dataset;
      let warning: string | null = null;
      if (mode === 'cases') {
        merged = appendCases(dataset, picked.dataset);
      } else {
        const outcome = addVariablesByKey(dataset, picked.dataset, key ?? '');
        merged = outcome.dataset;
        warning = keyedMergeWarning(outcome.duplicateKeys, outcome.droppedNames);
      }
      const store = useAppStore.getState();
      const name = `${store.datasetName || 'data'}+${picked.name}`;
      store.setDataset(merged, name);
      engineClient.invalidate();
      const modeText = translate(mode === 'cases' ? 'merge.modeCases' : 'merge.modeVariables');
      store.bumpRevision(
        translate('op.merge', { time: timeOfDay(), mode: modeText, name: picked.name, rows: merged.rowCount, cols: merged.columnCount }),
      );
      close();
      if (warning) showMessage(warning);
    } catch (failure) {
      setError(messageOf(failure));
      setBusy(false);
    }
  };

  const canApply = !busy && picked !== null && (mode === 'cases' || key !== null);
  const modeButton = (value: MergeMode, labelKey: string) => (
    <button
      type="button"
      role="radio"
      aria-checked={mode === value}
      data-merge-mode={value}
      onClick={() => setMode(value)}
      className={
        mode === value
          ? 'flex-1 rounded bg-blue-600 px-3 py-1.5 text-white'
          : 'flex-1 rounded px-3 py-1.5 text-slate-600 hover:bg-slate-100'
      }
    >
      {t(labelKey)}
    </button>
  );

  return (
    <DataDialogFrame
      title={t('merge.title')}
      width={MERGE_DIALOG_WIDTH}
      error={error}
      secondary={{ label: t('dialog.cancel'), onClick: close }}
      primary={{ label: t('merge.apply'), onClick: apply, disabled: !canApply }}
    >
      <div data-dialog="merge" className="flex flex-col gap-3">
        <div role="radiogroup" className="flex gap-1 rounded border border-slate-200 p-1">
          {modeButton('cases', 'merge.modeCases')}
          {modeButton('variables', 'merge.modeVariables')}
        </div>
        <div className="flex items-center gap-3">
          <button
            type="button"
            data-action="merge-pick"
            onClick={() => void choose()}
            className="rounded border border-slate-300 px-3 py-1 hover:bg-slate-50"
          >
            {t('merge.pickFile')}
          </button>
          <span data-merge-picked className="min-w-0 truncate text-slate-600">
            {picked ? t('merge.picked', { name: picked.name, rows: picked.dataset.rowCount }) : t('merge.noFile')}
          </span>
        </div>
        {mode === 'variables' && (
          <label className="flex items-center gap-2">
            <span>{t('merge.key')}</span>
            <select
              data-merge-key
              value={key ?? ''}
              onChange={(event) => setKey(event.target.value === '' ? null : event.target.value)}
              className="min-w-[200px] rounded border border-slate-300 px-2 py-1"
            >
              <option value="">{t('merge.selectKey')}</option>
              {shared.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </select>
          </label>
        )}
        <p className="text-[12px] text-slate-500">{t(mode === 'cases' ? 'merge.casesHint' : 'merge.variablesHint')}</p>
        {!picked && <p className="text-[12px] text-amber-700">{t('merge.needFile')}</p>}
      </div>
    </DataDialogFrame>
  );
}
