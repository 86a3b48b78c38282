// One chart of a result card: its title above a 256 px drawing box. The chart instance lives
// while the view is shown and active (its card in or near view); leaving disposes it, and the
// box keeps its place. Every new option replaces the previous one whole.
import { useEffect, useRef } from 'react';
import { init, type ECharts } from 'echarts/core';
import type { ChartSpec } from '../workspace/types';
import { chartRenderer } from './chartSetup';
import { drawInTurn } from './drawQueue';

export const CHART_HEIGHT = 256;

interface ChartViewProps {
  spec: ChartSpec;
  active?: boolean;
  /** Make the instance in turn with the other cards' charts, one a frame, instead of at once. */
  inTurn?: boolean;
}

export function ChartView({ spec, active = true, inTurn = false }: ChartViewProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const chartRef = useRef<ECharts | null>(null);
  const optionRef = useRef(spec.option);

  // Before the drawing effect, so a chart made in the same commit starts from this option.
  useEffect(() => {
    optionRef.current = spec.option;
    chartRef.current?.setOption(spec.option, true);
  }, [spec.option]);

  useEffect(() => {
    const box = boxRef.current;
    if (!box || !active) return undefined;
    let chart: ECharts | null = null;
    let observer: ResizeObserver | null = null;
    const draw = () => {
      chart = init(box, undefined, { renderer: chartRenderer() });
      chartRef.current = chart;
      const made = chart;
      if (typeof ResizeObserver !== 'undefined') {
        observer = new ResizeObserver(() => made.resize());
        observer.observe(box);
      }
      // notMerge: nothing of an earlier option (series, axes, visual map) survives.
      chart.setOption(optionRef.current, true);
    };
    const giveUp = inTurn ? drawInTurn(box, draw) : (draw(), () => undefined);
    return () => {
      giveUp();
      observer?.disconnect();
      chart?.dispose();
      chartRef.current = null;
    };
  }, [active, inTurn]);

  return (
    <div className="mt-2">
      <div className="text-xs font-medium text-slate-700">{spec.title}</div>
      <div ref={boxRef} className="w-full" style={{ height: CHART_HEIGHT }} data-testid="chart-box" />
    </div>
  );
}
