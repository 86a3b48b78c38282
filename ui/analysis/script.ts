// The analysis script: the file written from the recorded commands, its reader, and the
// export and replay commands of the File menu. Choosing and saving files, and showing
// message boxes, are handed in by the caller.
import { makeId } from '../workspace/model';
import type { AnalysisResult, AnalysisScriptFile, ResultRecord, ScriptCommand } from '../workspace/types';
import type { ScriptDeps } from './deps';
import { defaultScriptDeps } from './engineBridge';
import { cloneParams } from './runner';
import { messageOf } from '../workspace/errors';

export const SCRIPT_FILE_NAME = 'analysis-script.json';
export const SCRIPT_FILE_TYPE = 'application/json;charset=utf-8';

const NOT_JSON = '脚本文件不是有效的 JSON';
const NO_COMMANDS = '脚本文件缺少 commands 数组';

/** The file's text: fixed key order, two-blank indentation, non-ASCII written as is. */
export function analysisScriptText(commands: readonly ScriptCommand[], exportedAt: Date = new Date()): string {
  const file: AnalysisScriptFile = {
    version: 1,
    tool: 'nimbra',
    exportedAt: exportedAt.toISOString(),
    commands: commands.map((c) => ({ method: c.method, params: c.params, title: c.title })),
  };
  return JSON.stringify(file, null, 2);
}

/** The script file as a typed blob, ready for saving. */
export function writeAnalysisScript(commands: readonly ScriptCommand[], exportedAt: Date = new Date()): Blob {
  return new Blob([analysisScriptText(commands, exportedAt)], { type: SCRIPT_FILE_TYPE });
}

function isUsableCommand(value: unknown): value is ScriptCommand {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const c = value as Record<string, unknown>;
  return (
    typeof c.method === 'string' &&
    c.method !== '' &&
    c.params !== null &&
    typeof c.params === 'object' &&
    typeof c.title === 'string'
  );
}

/** The usable commands of a script file's text; malformed commands are dropped silently. */
export function readAnalysisScript(text: string): ScriptCommand[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error(NOT_JSON);
  }
  const commands = parsed !== null && typeof parsed === 'object' ? (parsed as Record<string, unknown>).commands : undefined;
  if (!Array.isArray(commands)) throw new Error(NO_COMMANDS);
  return commands.filter(isUsableCommand).map((c) => ({ method: c.method, params: c.params, title: c.title }));
}

/** UTF-8 text of a file's bytes, a leading byte-order mark dropped. */
export function decodeScriptBytes(buffer: ArrayBuffer | Uint8Array): string {
  return new TextDecoder('utf-8').decode(buffer);
}

// ---- replay ---------------------------------------------------------------------------

export interface PickedFile {
  name: string;
  buffer: ArrayBuffer | Uint8Array;
}

export interface ReplayOutcome {
  succeeded: number;
  failed: number;
}

/**
 * Runs the commands on the whole current data set (no filter, split or weight) and stores
 * one result per command that succeeds. Records no script command and writes nothing back.
 * Fails, running nothing, when the data set cannot be loaded into the engine.
 */
export async function replayCommands(commands: readonly ScriptCommand[], deps: ScriptDeps): Promise<ReplayOutcome> {
  const { dataset, dataRevision } = deps.store.getState();
  if (!dataset) throw new Error(deps.translate('alert.needData'));
  await deps.engine.loadData(dataset, dataRevision);
  const outcome: ReplayOutcome = { succeeded: 0, failed: 0 };
  for (const command of commands) {
    let result: AnalysisResult;
    try {
      // runOn reloads only when another caller replaced the engine's copy meanwhile.
      result = await deps.engine.runOn(dataset, dataRevision, command.method, {
        ...cloneParams(command.params),
        _locale: deps.getLocale(),
      });
    } catch {
      outcome.failed += 1;
      continue;
    }
    const record: ResultRecord = {
      id: makeId('res'),
      analysisId: command.method,
      title: result.title || command.title,
      timestamp: deps.now(),
      result,
    };
    deps.store.getState().addResult(record);
    outcome.succeeded += 1;
  }
  return outcome;
}

/**
 * The File menu's script export: a message when nothing is recorded, else the file is
 * saved through `saveBlob`. A failure while saving rejects; the caller decides what to show.
 */
export async function exportAnalysisScript(
  saveBlob: (blob: Blob, fileName: string) => Promise<void>,
  deps: Pick<ScriptDeps, 'store' | 'translate' | 'showMessage'> = defaultScriptDeps(),
): Promise<void> {
  const script = deps.store.getState().analysisScript;
  if (script.length === 0) {
    await deps.showMessage(deps.translate('script.empty'));
    return;
  }
  await saveBlob(writeAnalysisScript(script), SCRIPT_FILE_NAME);
}

/** The File menu's script replay: pick a ".json" file, read it, run it, report the counts. */
export async function replayAnalysisScript(
  pickFile: (extensions: string[]) => Promise<PickedFile | null | undefined>,
  deps: ScriptDeps = defaultScriptDeps(),
): Promise<ReplayOutcome | null> {
  const t = deps.translate;
  if (!deps.store.getState().dataset) {
    await deps.showMessage(t('alert.needData'));
    return null;
  }
  const picked = await pickFile(['.json']);
  if (!picked) return null;

  let commands: ScriptCommand[];
  try {
    commands = readAnalysisScript(decodeScriptBytes(picked.buffer));
  } catch (error) {
    await deps.showMessage(messageOf(error));
    return null;
  }
  if (commands.length === 0) {
    await deps.showMessage(t('script.empty'));
    return null;
  }

  let outcome: ReplayOutcome;
  try {
    outcome = await replayCommands(commands, deps);
  } catch (error) {
    // The data set could not be loaded: say why instead of ending without a word.
    await deps.showMessage(messageOf(error));
    return null;
  }
  await deps.showMessage(t('script.replayDone', { n: outcome.succeeded, failed: outcome.failed }));
  return outcome;
}
