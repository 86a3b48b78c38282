import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { importFaults } from './floors.mjs';

const roots = [];
afterAll(() => roots.forEach((root) => rmSync(root, { recursive: true, force: true })));

/** A tree of ui/ files, each given as its path and its text. */
function tree(files) {
  const root = mkdtempSync(join(tmpdir(), 'floors-'));
  roots.push(root);
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  return root;
}

describe('importFaults', () => {
  it('lets a file import its own folder, the floors below and the named sideways folders', () => {
    const root = tree({
      'ui/workspace/model.ts': "import { x } from './types';\nimport pkg from '../../package.json';\nimport 'react';\n",
      'ui/workspace/types.ts': 'export const x = 1;\n',
      'ui/workspace/i18n/index.ts': "import { x } from '../types';\n",
      'ui/host/index.ts': "import { x } from '../workspace/types';\n",
      'ui/widgets/Frame.tsx': "import type { x } from '../workspace/model';\n",
      'ui/data/dialogs/Sort.tsx': "import { Frame } from '../../widgets/Frame';\nimport { y } from '../ops';\n",
      'ui/data/ops.ts': "import '../host';\n",
      'ui/output/Card.tsx': "import { t } from '../publish/table';\nimport '../../assets/style.css';\n",
      'ui/publish/table.ts': "export const t = 1;\n",
      'ui/shell/App.tsx': "import '../data/dialogs/Sort';\nimport '../output/Card';\n",
      'ui/main.tsx': "import './shell/App';\nimport './workspace/model';\n",
    });
    expect(importFaults(root)).toEqual([]);
  });

  it('names each import that climbs a floor or crosses its own, and each folder on no floor', () => {
    const root = tree({
      'ui/workspace/store.ts': "\n\nimport { Frame } from '../widgets/Frame';\n",
      'ui/widgets/Frame.tsx': "import { open } from '../host/dialog';\n",
      'ui/host/dialog.ts': "export async function open() {\n  return import('../analysis/run');\n}\n",
      'ui/analysis/run.ts': "import type { Shell } from '../shell/App';\n",
      'ui/shell/App.tsx': "export type Shell = 1;\nimport '../main';\n",
      'ui/help/Guide.tsx': "export { catalogue } from '../analysis/run';\n",
      'ui/main.tsx': '',
      'ui/extras/thing.ts': "import '../workspace/store';\n",
    });
    expect(importFaults(root)).toEqual([
      'ui/analysis/run.ts:1: imports ui/shell/App.tsx: ui/analysis (floor 3) imports ui/shell, a floor above',
      'ui/extras/thing.ts:1: imports ui/workspace/store.ts: ui/extras is on no floor (tools/floors.mjs, FLOORS)',
      'ui/help/Guide.tsx:1: imports ui/analysis/run.ts: ui/help (floor 3) imports ui/analysis, a sideways import the README does not name',
      'ui/host/dialog.ts:2: imports ui/analysis/run.ts: ui/host (floor 2) imports ui/analysis, a floor above',
      'ui/shell/App.tsx:2: imports ui/main.tsx: ui/shell (floor 4) imports ui/, a sideways import the README does not name',
      'ui/widgets/Frame.tsx:1: imports ui/host/dialog.ts: ui/widgets (floor 2) imports ui/host, a sideways import the README does not name',
      'ui/workspace/store.ts:3: imports ui/widgets/Frame.tsx: ui/workspace (floor 1) imports ui/widgets, a floor above',
    ]);
  });

  it('finds each circle once, through type imports and index files too, and a file importing itself', () => {
    const root = tree({
      'ui/data/a.ts': "import { b } from './b';\n",
      'ui/data/b.ts': "import type { C } from './c';\nexport const b = 1;\n",
      'ui/data/c.ts': "import { a } from './a';\nexport type C = 1;\n",
      'ui/output/index.ts': "import { card } from './card';\n",
      'ui/output/card.ts': "import '.';\nexport const card = 1;\n",
      'ui/output/self.ts': "import './self';\n",
      'ui/output/leaf.ts': "import './card';\n",
    });
    expect(importFaults(root)).toEqual([
      'import circle: ui/data/a.ts → ui/data/b.ts → ui/data/c.ts → ui/data/a.ts',
      'import circle: ui/output/card.ts → ui/output/index.ts → ui/output/card.ts',
      'import circle: ui/output/self.ts → ui/output/self.ts',
    ]);
  });
});
