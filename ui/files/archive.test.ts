// The zip container under the workbook reader: what an entry may inflate to, judged from
// its declared size before inflating and from the bytes as they come, and directories
// that point outside the file.
import { deflateSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { openArchive } from './archive';
import { MAX_INFLATED_BYTES } from './limits';
import { zipOf, type FixtureEntry } from './zipFixture';

const spaces = (n: number) => new Uint8Array(n).fill(0x20);

/** What reading each entry's content gives: its length, or the refusal's key. */
function read(entries: FixtureEntry[], budget?: number): (number | string)[] {
  const archive = openArchive(zipOf(entries), { budget });
  return archive.FileIndex.map((entry) => {
    try {
      return entry.content.length;
    } catch (error) {
      return (error as { key?: string }).key ?? String(error);
    }
  });
}

describe('what one archive may inflate to', () => {
  it.each([
    ['one below the budget', [999], [999]],
    ['exactly the budget', [1000], [1000]],
    ['one above the budget', [1001], ['import.workbookTooLarge']],
    ['two entries that fill it together', [600, 400], [600, 400]],
    ['two entries one byte over together', [600, 401], [600, 'import.workbookTooLarge']],
  ])('%s', (_what, sizes, outcome) => {
    expect(read(sizes.map((size, i) => ({ path: `part${i}.xml`, content: spaces(size) })), 1000)).toEqual(outcome);
  });

  it.each([
    ['one below the bound', MAX_INFLATED_BYTES - 1, 'import.badWorkbook'],
    ['exactly the bound', MAX_INFLATED_BYTES, 'import.badWorkbook'],
    ['one above the bound', MAX_INFLATED_BYTES + 1, 'import.workbookTooLarge'],
    ['four gibibytes', 2 ** 32 - 2, 'import.workbookTooLarge'],
  ])('is judged from the declared size before a byte is inflated: %s', (_what, declaredSize, key) => {
    // Under the bound the few real bytes then fall short of the declaration.
    expect(read([{ path: 'sheet.xml', content: spaces(10), declaredSize }])).toEqual([key]);
  });

  describe('and from the bytes as they stream, since a declared size may lie', () => {
    const bomb = spaces(64 * 1024 * 1024);
    // Cut short and spoiled after its first half: counted as it streams, the entry is
    // refused for passing its declared size long before the damage is reached.
    const compressed = deflateSync(bomb);
    const spoiled = compressed.slice(0, compressed.length >> 1);
    it.each<[string, FixtureEntry, number | string]>([
      ['declared as it is', { path: 'honest.xml', content: bomb }, bomb.length],
      ['declared smaller', { path: 'lying.xml', content: bomb, declaredSize: 1000 }, 'import.workbookMisdeclared'],
      ['declared smaller and cut short', { path: 'cut.xml', content: bomb, declaredSize: 1000, compressed: spoiled }, 'import.workbookMisdeclared'],
      ['declared one byte larger', { path: 'short.xml', content: spaces(100), declaredSize: 101 }, 'import.badWorkbook'],
      ['declared one byte smaller', { path: 'long.xml', content: spaces(100), declaredSize: 99 }, 'import.workbookMisdeclared'],
    ])('%s', (_what, entry, outcome) => {
      expect(read([entry])).toEqual([outcome]);
    });
  });

  it('inflates only the entries asked for, and keeps a refusal for later asks', () => {
    const archive = openArchive(zipOf([
      { path: 'a.xml', content: 'a' },
      { path: 'bomb.xml', content: spaces(5000) },
      { path: 'c.xml', content: 'c' },
    ]), { budget: 4000 });
    expect(archive.refusal()).toBeNull();
    expect(new TextDecoder().decode(archive.FileIndex[0].content)).toBe('a');
    expect(() => archive.FileIndex[1].content).toThrow();
    expect(archive.refusal()).toMatchObject({ key: 'import.workbookTooLarge' });
    // Whoever swallowed the first refusal, nothing more is inflated from this archive.
    expect(() => archive.FileIndex[2].content).toThrow();
  });

  it('reads stored entries and sizes kept in the 64-bit extra field', () => {
    const archive = openArchive(zipOf([
      { path: 'plain.xml', content: 'stored', stored: true },
      { path: 'wide.xml', content: 'wide sizes', wide: true },
    ]));
    expect(archive.FullPaths).toEqual(['plain.xml', 'wide.xml']);
    expect(archive.FileIndex.map((entry) => [entry.name, new TextDecoder().decode(entry.content)])).toEqual([
      ['plain.xml', 'stored'],
      ['wide.xml', 'wide sizes'],
    ]);
  });
});

describe('a directory that points outside the file is damage, not a crash', () => {
  const good = zipOf([{ path: 'x.xml', content: 'x' }]);
  const view = (bytes: Uint8Array) => new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const end = good.length - 22;
  const directory = view(good).getUint32(end + 16, true);
  const edited = (edit: (v: DataView) => void) => {
    const copy = good.slice();
    edit(view(copy));
    return copy;
  };

  it.each([
    ['no end record', good.subarray(0, end)],
    ['a count of entries the directory cannot hold', edited((v) => v.setUint16(end + 10, 5000, true))],
    ['a directory past the end', edited((v) => v.setUint32(end + 16, good.length, true))],
    ['a local header past the end', edited((v) => v.setUint32(directory + 42, good.length + 100, true))],
    ['compressed bytes past the end', edited((v) => v.setUint32(directory + 20, good.length, true))],
    ['an unknown method', edited((v) => v.setUint16(directory + 10, 99, true))],
    ['an encrypted entry', edited((v) => v.setUint16(directory + 8, 1, true))],
  ])('%s', (_what, bytes) => {
    const outcome = (() => {
      try {
        return openArchive(bytes).FileIndex.map((entry) => entry.content.length);
      } catch (error) {
        return error;
      }
    })();
    expect(outcome).toMatchObject({ key: 'import.badWorkbook' });
  });
});

describe('an extra field whose record runs past the field is damage', () => {
  const wide = zipOf([{ path: 'w.xml', content: 'x', wide: true }]);
  const view = new DataView(wide.buffer, wide.byteOffset, wide.byteLength);
  // The directory entry: its signature, then the 64-bit record right after the name.
  let entry = wide.length - 4;
  while (view.getUint32(entry, true) !== 0x02014b50) entry -= 1;
  const record = entry + 46 + view.getUint16(entry + 28, true);

  it.each([
    ['as long as the field', 24, 1],
    ['one byte past the field', 25, 'import.badWorkbook'],
  ])('%s', (_what, length, expected) => {
    const copy = wide.slice();
    new DataView(copy.buffer).setUint16(record + 2, length, true);
    const outcome = (() => {
      try {
        return openArchive(copy).FileIndex[0].content.length;
      } catch (error) {
        return (error as { key: string }).key;
      }
    })();
    expect(outcome).toBe(expected);
  });
});
