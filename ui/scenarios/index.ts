// The guided scenarios, registered when the interface module loads: the store learns their
// default inputs and the results column their titles, step views and diagnostics.
import { setScenarioViews } from '../output/scenarioViews';
import { setScenarioLookup } from '../workspace/appStore';
import { SCENARIO_DEFINITIONS } from './definitions';
import { DiagnosticsPanel } from './DiagnosticsPanel';
import { getScenario, registerScenario, scenarioDefaults } from './registry';
import { buildScenarioStepView } from './stepView';

for (const definition of SCENARIO_DEFINITIONS) registerScenario(definition);

setScenarioLookup((id) => {
  const definition = getScenario(id);
  return definition ? scenarioDefaults(definition) : undefined;
});

setScenarioViews({
  scenarioTitleKey: (id) => getScenario(id)?.titleKey,
  buildScenarioStepView,
  DiagnosticsPanel,
});

export { getScenario, listScenarios, registerScenario, scenarioDefaults, searchScenarios, normalizeSearchText } from './registry';
export { precheckScenario } from './precheck';
export { ScenarioWall } from './ScenarioWall';
export { ScenarioDialog, ScenarioDialogHost } from './ScenarioDialog';
export { collectScenarioDiagnostics } from './diagnostics';
export { buildScenarioStepView, SCENARIO_STEP_HEADINGS } from './stepView';
