import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { ResultColumn } from '../workspace/types';
import { ResultTableView } from './ResultTableView';

afterEach(cleanup);

describe('ResultTableView', () => {
  it('fills a row that leaves its last columns empty, so the bottom rule runs the full width', () => {
    // The expected-counts table of a chi-square test: a total column no row fills.
    const columns: ResultColumn[] = [
      { key: 'row', label: 'sex', align: 'left' },
      { key: 'c0', label: 'no', align: 'right' },
      { key: 'c1', label: 'yes', align: 'right' },
      { key: 'total', label: 'Total', align: 'right' },
    ];
    render(<ResultTableView table={{ id: 'chi_expected', title: 'Expected Counts', columns, rows: [['F', '3.0', '4.0'], ['M', '2.0', '1.0']], footnotes: [] }} />);
    const rows = [...document.querySelectorAll('tbody tr')];
    expect(rows.map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent))).toEqual([
      ['F', '3.0', '4.0', ''],
      ['M', '2.0', '1.0', ''],
    ]);
    expect(rows[1].lastElementChild?.className).toBe('text-right font-mono');
  });
});
