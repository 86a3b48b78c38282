// The three-line dialog: in-place edits, the two exports with their file names, and the
// error line when an export fails.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AnalysisResult, ResultRecord } from '../workspace/types';
import { setLocale } from '../workspace/i18n';
import { installFileServices } from '../host/fileServices';
import { ThreeLineTableDialog } from './ThreeLineTableDialog';
import descriptives from '../output/fixtures/descriptives.json';

vi.mock('modern-screenshot', () => ({ domToBlob: vi.fn(async () => null) }));

const record: ResultRecord = {
  id: 'r1',
  analysisId: 'descriptives',
  title: 'Descriptives',
  timestamp: 0,
  result: descriptives.result as AnalysisResult,
};

let saved: { blob: Blob; name: string }[];

beforeEach(() => {
  setLocale('zh-CN');
  saved = [];
  installFileServices({
    saveBlob: async (blob: Blob, name: string) => {
      saved.push({ blob, name });
    },
  });
});

afterEach(() => cleanup());

function editCell(cell: HTMLElement, text: string) {
  fireEvent.focus(cell);
  cell.textContent = text;
  fireEvent.keyDown(cell, { key: 'Enter' });
  fireEvent.blur(cell);
}

describe('ThreeLineTableDialog', () => {
  it('saves the Word file under the untouched title, then under "table" once the title is emptied', async () => {
    render(<ThreeLineTableDialog record={record} onClose={() => {}} />);
    fireEvent.click(screen.getByText('导出 Word'));
    await waitFor(() => expect(saved).toHaveLength(1));
    expect(saved[0].name).toBe('描述统计（三线表）.docx');
    expect(saved[0].blob.size).toBeGreaterThan(1000);

    editCell(screen.getByTestId('three-line-title'), '   ');
    fireEvent.click(screen.getByText('导出 Word'));
    await waitFor(() => expect(saved).toHaveLength(2));
    expect(saved[1].name).toBe('table.docx');
  });

  it('replaces characters no file system accepts in the name', async () => {
    render(<ThreeLineTableDialog record={record} onClose={() => {}} />);
    editCell(screen.getByTestId('three-line-title'), 'a/b\\c:d*e?"<>|');
    fireEvent.click(screen.getByText('导出 Word'));
    await waitFor(() => expect(saved).toHaveLength(1));
    expect(saved[0].name).toBe('a_b_c_d_e_____.docx');
  });

  it('stores a trimmed cell edit, reads it as text, and leaves the header alone', () => {
    render(<ThreeLineTableDialog record={record} onClose={() => {}} />);
    const cell = screen.getByText('23.00');
    editCell(cell, '  12.5  ');
    expect(screen.getByText('12.5')).toBeTruthy();
    const first = screen.getAllByRole('cell')[0];
    editCell(first, '<b>x</b>');
    expect(document.querySelector('.three-line b')).toBeNull();
    expect(screen.getByText('<b>x</b>')).toBeTruthy();
    const header = screen.getByRole('columnheader', { name: '均值' });
    expect(header.getAttribute('contenteditable')).toBeNull();
  });

  it('shows the export failure in the error line and enables the buttons again', async () => {
    installFileServices({
      saveBlob: async () => {
        throw new Error('磁盘已满');
      },
    });
    render(<ThreeLineTableDialog record={record} onClose={() => {}} />);
    fireEvent.click(screen.getByText('导出 Word'));
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', '导出失败：磁盘已满');
    expect((screen.getByText('导出 Word') as HTMLButtonElement).disabled).toBe(false);
  });

  it('reports a picture the renderer could not make', async () => {
    setLocale('en-US');
    render(<ThreeLineTableDialog record={record} onClose={() => {}} />);
    await act(async () => {
      fireEvent.click(screen.getByText('Export PNG'));
    });
    expect(await screen.findByRole('alert')).toHaveProperty(
      'textContent',
      'Export failed: The image could not be generated. Please try again.',
    );
    expect(saved).toHaveLength(0);
  });
});
