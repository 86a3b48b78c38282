// The interface's entry. The imports below run in this order: the data model, the
// settings store (filled from local storage), both dictionaries, the application store
// and the engine client (without a worker). Then the chart parts are registered and the
// root view is mounted; its start-up effect starts the engine.
import '../assets/style.css';
import './workspace/model';
import './workspace/settingsStore';
import './workspace/i18n';
import './workspace/appStore';
import { engineClient } from './engine/client';
import { useAppStore } from './workspace/appStore';
import { Dataset } from './workspace/model';
import { useSettingsStore } from './workspace/settingsStore';
import { registerChartParts } from './output/chartSetup';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './shell/AppRoot';
import { fileServices, installProgramFileServices } from './files/services';
import { getAnalysis } from './analysis/catalogue';
import { workspaceKeeper } from './recovery';
import { roundingCases, roundingDisagreements } from './workspace/roundingCases';
import { exactFixedText, formatNumber } from './workspace/format';

registerChartParts();
installProgramFileServices();

// Only the test build's automated window defines this; its end-to-end tests reach the stores here.
const testSeam = (window as { __NIMBRA_TEST__?: Record<string, unknown> }).__NIMBRA_TEST__;
if (testSeam) Object.assign(testSeam, { app: useAppStore, settings: useSettingsStore, engine: engineClient, files: fileServices, Dataset, getAnalysis, keeper: workspaceKeeper, rounding: { roundingCases, roundingDisagreements, formatNumber, exactFixedText } });

const root = document.getElementById('root');
if (root) createRoot(root).render(<AppRoot />);
