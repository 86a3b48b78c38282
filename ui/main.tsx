// The interface's entry. The imports below run in this order: the data model, the
// settings store (filled from local storage), both dictionaries, the application store
// and the engine client (without a worker). Then the chart parts are registered and the
// root view is mounted; its start-up effect starts the engine.
import '../assets/style.css';
import './workspace/model';
import './workspace/settingsStore';
import './workspace/i18n';
import './workspace/appStore';
import './engine/client';
import { registerChartParts } from './output/chartSetup';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './shell/AppRoot';

registerChartParts();

const root = document.getElementById('root');
if (root) createRoot(root).render(<AppRoot />);
