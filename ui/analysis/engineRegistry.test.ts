// @vitest-environment node
// The interface and the real engine name the same procedures: every method a catalogue entry
// runs is registered in the engine, and the engine registers none that the interface cannot
// run or has no summary type for.
import { execFileSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { beforeAll, describe, expect, it } from 'vitest';
import { SUMMARY_METHODS } from '../workspace/summaries';
import { analysisRegistry } from './catalogue';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

const PROBE = `
import json, sys
sys.path.insert(0, sys.argv[1])
import engine
print(json.dumps({"methods": sorted(engine.ANALYSES), "dataFree": sorted(engine.DATA_FREE_METHODS)}))
`;

interface EngineRegistry {
  methods: string[];
  dataFree: string[];
}

let registry: EngineRegistry;

beforeAll(() => {
  const out = execFileSync('/usr/bin/python3', ['-I', '-c', PROBE, join(ROOT, 'python')], { encoding: 'utf8' });
  registry = JSON.parse(out) as EngineRegistry;
}, 60_000);

function catalogueMethods(which: (requiresData: boolean) => boolean): string[] {
  const methods = [...analysisRegistry.values()].filter((d) => which(d.requiresData !== false)).map((d) => d.method);
  return [...new Set(methods)].sort();
}

// The one engine method the interface runs outside the analyses menu (Data → Impute).
const DATA_MENU_METHODS = ['impute'];

describe('the catalogue and the engine registry', () => {
  it('hold the same 35 methods', () => {
    // 35 entries, of which crosstabs and chi_independence run one method.
    expect(analysisRegistry.size).toBe(35);
    const methods = catalogueMethods(() => true);
    expect(registry.methods).toEqual([...methods, ...DATA_MENU_METHODS].sort());
    expect(registry.methods).toHaveLength(35);
    expect(registry.methods).toEqual([...SUMMARY_METHODS].sort());
  });

  it('agree on the methods that run without a data set', () => {
    expect(registry.dataFree).toEqual(catalogueMethods((requiresData) => !requiresData));
  });
});
