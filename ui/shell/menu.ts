// The program's commands as data: the menu bar draws this table and nothing else.
import { ANALYSIS_GROUPS } from '../analysis/catalogue';

export interface MenuItem {
  /** Unique within its menu; kebab case. */
  id: string;
  /** Empty for a separator. */
  labelKey: string;
  command?: string;
  separator?: true;
}

export interface Menu {
  labelKey: string;
  items: readonly MenuItem[];
}

export const ANALYSIS_COMMAND_PREFIX = 'analysis:';

const item = (id: string, labelKey: string, command: string): MenuItem => ({ id, labelKey, command });
const separator = (id: string): MenuItem => ({ id, labelKey: '', separator: true });

/** The analysis id of an "analysis:" command, or null for any other command. */
export function analysisIdOf(command: string): string | null {
  return command.startsWith(ANALYSIS_COMMAND_PREFIX) ? command.slice(ANALYSIS_COMMAND_PREFIX.length) : null;
}

// The analyses come from the catalogue, in its groups and order, so the menu offers
// exactly the analyses the dialog can open.
function analysisItems(): MenuItem[] {
  return ANALYSIS_GROUPS.flatMap((group, index) => [
    ...(index > 0 ? [separator(`sep-a${index}`)] : []),
    ...group.map((definition) => item(definition.id, definition.menuLabelKey, ANALYSIS_COMMAND_PREFIX + definition.id)),
  ]);
}

export const MENU_TABLE: readonly Menu[] = [
  {
    labelKey: 'menu.file',
    items: [
      item('open', 'menu.file.open', 'file:open'),
      item('sample', 'menu.file.sample', 'file:sample'),
      separator('sep1'),
      item('export-csv', 'menu.file.exportCsv', 'file:export-csv'),
      item('export-xlsx', 'menu.file.exportXlsx', 'file:export-xlsx'),
      item('export-sav', 'menu.file.exportSav', 'file:export-sav'),
      separator('sep-f2'),
      item('export-script', 'menu.file.exportScript', 'file:export-script'),
      item('replay-script', 'menu.file.replayScript', 'file:replay-script'),
    ],
  },
  {
    labelKey: 'menu.data',
    items: [
      item('sort', 'menu.data.sort', 'data:sort'),
      item('filter', 'menu.data.filter', 'data:filter'),
      item('filter-clear', 'menu.data.filterClear', 'data:filter-clear'),
      item('split', 'menu.data.split', 'data:split'),
      separator('sep-d1'),
      item('compute', 'menu.data.compute', 'data:compute'),
      item('recode', 'menu.data.recode', 'data:recode'),
      item('missing', 'menu.data.missing', 'data:missing'),
      item('impute', 'menu.data.impute', 'data:impute'),
      separator('sep-d2'),
      item('merge', 'menu.data.merge', 'data:merge'),
      item('aggregate', 'menu.data.aggregate', 'data:aggregate'),
      item('weight', 'menu.data.weight', 'data:weight'),
    ],
  },
  { labelKey: 'menu.expert', items: analysisItems() },
  { labelKey: 'menu.settings', items: [item('settings', 'menu.app.settings', 'app:settings')] },
  {
    labelKey: 'menu.help',
    items: [
      item('tutorial', 'menu.help.tutorial', 'app:tutorial'),
      item('help', 'menu.help.guide', 'app:help'),
      item('feedback', 'menu.help.feedback', 'app:feedback'),
      item('about', 'menu.help.about', 'app:about'),
    ],
  },
];
