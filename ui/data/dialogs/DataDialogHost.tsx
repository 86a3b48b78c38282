// Mounted once by the main layout: the Data menu's dialog the store names, over the
// current data set. Each dialog starts afresh every time it opens.
import { useAppStore } from '../../workspace/appStore';
import { SortCasesDialog, MissingValuesDialog, SplitFileDialog, WeightCasesDialog } from './ChoiceDialogs';
import { ComputeVariableDialog, FilterCasesDialog } from './ExpressionDialogs';
import { AggregateDialog, ImputeDialog } from './PickerDialogs';
import { RecodeDialog } from './RecodeDialog';
import type { Dataset } from '../../workspace/model';
import type { DataDialogName } from '../../workspace/types';

const DIALOGS: Partial<Record<DataDialogName, (props: { dataset: Dataset }) => React.ReactNode>> = {
  compute: ComputeVariableDialog,
  recode: RecodeDialog,
  missing: MissingValuesDialog,
  sort: SortCasesDialog,
  filter: FilterCasesDialog,
  split: SplitFileDialog,
  impute: ImputeDialog,
  aggregate: AggregateDialog,
  weight: WeightCasesDialog,
};

export function DataDialogHost() {
  const name = useAppStore((s) => s.dataDialog);
  const dataset = useAppStore((s) => s.dataset);
  const Dialog = name === null ? undefined : DIALOGS[name];
  if (!Dialog || !dataset) return null;
  return <Dialog key={name} dataset={dataset} />;
}
