// The whole screen: menu bar, work area beside the results column, status bar, and the
// overlays, each of which shows itself only while its store field says so.
import { SettingsDialog } from '../ai/SettingsDialog';
import { AnalysisDialogHost } from '../analysis/AnalysisDialog';
import { DataView } from '../data/DataView';
import { DataDialogHost } from '../data/dialogs/DataDialogHost';
import { VariableView } from '../data/VariableView';
import { ImportProgress } from '../files/ImportProgress';
import { MergeFilesDialog } from '../files/MergeFilesDialog';
import { FeedbackDialog } from '../help/FeedbackDialog';
import { HelpAboutDialog } from '../help/HelpAboutDialog';
import { TutorialView } from '../help/TutorialView';
import { ResultsPanel } from '../output/ResultsPanel';
import { RecoveryNotice } from '../recovery';
// Importing the scenarios registers all ten.
import { ScenarioDialogHost, ScenarioWall } from '../scenarios';
import { useAppStore } from '../workspace/appStore';
import { useTranslate } from '../workspace/i18n';
import type { ActiveView, CommandCallback } from '../workspace/types';
import { EngineProblemNotice } from './EngineProblemNotice';
import { MenuBar } from './MenuBar';
import { StatusBar } from './StatusBar';

const TABS: readonly { view: ActiveView; labelKey: string }[] = [
  { view: 'data', labelKey: 'shell.tabData' },
  { view: 'variables', labelKey: 'shell.tabVariables' },
];

function TabStrip() {
  const t = useTranslate();
  const activeView = useAppStore((s) => s.activeView);
  const setActiveView = useAppStore((s) => s.setActiveView);
  const openScenarioWall = useAppStore((s) => s.openScenarioWall);
  return (
    <div role="tablist" className="flex shrink-0 items-end gap-1 border-b border-slate-200 bg-slate-50 px-2 pt-1.5">
      {TABS.map(({ view, labelKey }) => {
        const active = view === activeView;
        return (
          <button
            key={view}
            type="button"
            role="tab"
            aria-selected={active}
            data-tab={view}
            className={
              active
                ? '-mb-px rounded-t border border-b-white border-slate-200 bg-white px-3 py-1 font-medium text-blue-600'
                : 'rounded-t px-3 py-1 text-slate-500 hover:text-slate-700'
            }
            onClick={() => setActiveView(view)}
          >
            {t(labelKey)}
          </button>
        );
      })}
      <button
        type="button"
        data-action="open-scenarios"
        className="mb-1 ml-auto rounded border border-blue-500 px-2 py-0.5 text-[12px] text-blue-600 hover:bg-blue-50"
        onClick={() => openScenarioWall()}
      >
        {t('scenario.entry.open')}
      </button>
    </div>
  );
}

function WorkArea({ onCommand }: { onCommand: CommandCallback }) {
  const dataset = useAppStore((s) => s.dataset);
  const datasetName = useAppStore((s) => s.datasetName);
  const scenarioWallOpen = useAppStore((s) => s.scenarioWallOpen);
  const scenarioError = useAppStore((s) => s.scenarioError);
  const openScenario = useAppStore((s) => s.openScenario);
  const closeScenarioWall = useAppStore((s) => s.closeScenarioWall);
  const activeView = useAppStore((s) => s.activeView);
  const dataRevision = useAppStore((s) => s.dataRevision);

  if (scenarioWallOpen || !dataset) {
    return (
      <div data-area="scenarios" className="min-h-0 flex-1 overflow-auto bg-slate-50">
        <ScenarioWall
          hasData={dataset !== null}
          datasetName={datasetName}
          error={scenarioError}
          canClose={dataset !== null}
          onSelect={openScenario}
          onCommand={onCommand}
          onClose={closeScenarioWall}
        />
      </div>
    );
  }
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <TabStrip />
      {activeView === 'data' ? (
        // A new key on every revision rebuilds the grid after each data change.
        <div key={dataRevision} data-area="data" className="min-h-0 flex-1 overflow-hidden">
          <DataView dataset={dataset} />
        </div>
      ) : (
        <div data-area="variables" className="min-h-0 flex-1 overflow-hidden">
          <VariableView dataset={dataset} />
        </div>
      )}
    </div>
  );
}

export interface MainLayoutProps {
  onCommand: CommandCallback;
}

export function MainLayout({ onCommand }: MainLayoutProps) {
  return (
    <div className="flex h-full flex-col">
      <MenuBar onCommand={onCommand} />
      <RecoveryNotice />
      <EngineProblemNotice />
      <div className="flex min-h-0 flex-1">
        <main className="flex min-w-0 flex-1 flex-col bg-white">
          <WorkArea onCommand={onCommand} />
        </main>
        <div className="flex min-h-0 w-[440px] shrink-0">
          <ResultsPanel />
        </div>
      </div>
      <StatusBar />
      <AnalysisDialogHost />
      <ScenarioDialogHost onCommand={onCommand} />
      {/* Mounted while hidden: it keeps the key field and the last connection test. */}
      <SettingsDialog />
      <DataDialogHost />
      <HelpAboutDialog />
      <FeedbackDialog />
      <TutorialView />
      <MergeFilesDialog />
      <ImportProgress />
    </div>
  );
}
