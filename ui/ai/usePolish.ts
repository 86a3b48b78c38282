// Polishing a result's paper text: the request, its answer growing on screen, a Stop that
// ends it like the chat's (an answer begun stays, one not begun says it was stopped), and a
// note when the answer was cut at the client's limit.
import { useEffect, useRef, useState } from 'react';
import type { Interpretation } from '../workspace/types';
import { messageOf } from '../workspace/errors';
import { callAi, type CallAi } from './client';
import { batchPieces } from './pieces';
import { buildPolishPrompt, POLISH_SYSTEM_PROMPT } from './prompts';
import { useMounted } from '../widgets/useMounted';

export interface Polishing {
  polishing: boolean;
  /** The polished text so far. */
  polished: string;
  /** True when the answer was cut at the client's limit. */
  cut: boolean;
  error: string;
  /** True once a polished text is complete (or stopped with some text). */
  finished: boolean;
  start(): Promise<void>;
  stop(): void;
}

export function usePolish(interpretation: Interpretation, title: string, call: CallAi = callAi): Polishing {
  const [polishing, setPolishing] = useState(false);
  const [polished, setPolished] = useState('');
  const [cut, setCut] = useState(false);
  const [error, setError] = useState('');
  const [finished, setFinished] = useState(false);
  const controller = useRef<AbortController | null>(null);
  const shown = useMounted();

  // A card that goes away takes its request with it.
  useEffect(() => () => controller.current?.abort(), []);

  async function start() {
    const running = new AbortController();
    controller.current = running;
    setPolishing(true);
    setError('');
    setPolished('');
    setCut(false);
    setFinished(false);
    const pieces = batchPieces((text) => {
      if (shown.current) setPolished((before) => before + text);
    });
    try {
      await call(
        [
          { role: 'system', content: POLISH_SYSTEM_PROMPT },
          { role: 'user', content: buildPolishPrompt(interpretation, title) },
        ],
        {
          task: 'polish',
          signal: running.signal,
          onChunk: (piece) => pieces.push(piece),
          onCut: () => {
            if (shown.current) setCut(true);
          },
        },
      );
      pieces.flush();
      if (shown.current) setFinished(true);
    } catch (failure) {
      pieces.flush();
      if (shown.current) setError(messageOf(failure));
    } finally {
      if (controller.current === running) controller.current = null;
      if (shown.current) setPolishing(false);
    }
  }

  return { polishing, polished, cut, error, finished, start, stop: () => controller.current?.abort() };
}
