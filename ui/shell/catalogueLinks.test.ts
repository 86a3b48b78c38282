// The help names analyses by id for its guide buttons and manual cards; the shell, which
// holds both features, checks that each id is one the catalogue can open.
import { describe, expect, it } from 'vitest';
import { analysisRegistry, getAnalysis } from '../analysis/catalogue';
import { QUICK_GUIDE_ANALYSES } from '../help/quickGuide';
import { openManual } from '../help/testing/manualPage';

describe('analyses named by the help', () => {
  it('every guide row names a catalogue analysis', () => {
    expect(QUICK_GUIDE_ANALYSES).toHaveLength(11);
    for (const id of QUICK_GUIDE_ANALYSES) expect(getAnalysis(id), id).toBeDefined();
  });

  it('the manual has one card per catalogue analysis', () => {
    const { manual } = openManual();
    expect(new Set(manual.ANALYSES.map((c) => c.id))).toEqual(new Set(analysisRegistry.keys()));
  });
});
