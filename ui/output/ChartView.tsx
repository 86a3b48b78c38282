// One chart of a result card: its title above a 256 px drawing box. The chart instance lives
// exactly as long as the view; every new option replaces the previous one whole.
import { useEffect, useRef } from 'react';
import { init, type ECharts } from 'echarts/core';
import type { ChartSpec } from '../workspace/types';
import { chartRenderer } from './chartSetup';

export const CHART_HEIGHT = 256;

export function ChartView({ spec }: { spec: ChartSpec }) {
  const boxRef = useRef<HTMLDivElement>(null);
  const chartRef = useRef<ECharts | null>(null);

  useEffect(() => {
    const box = boxRef.current;
    if (!box) return undefined;
    const chart = init(box, undefined, { renderer: chartRenderer() });
    chartRef.current = chart;
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => chart.resize());
    observer?.observe(box);
    return () => {
      observer?.disconnect();
      chart.dispose();
      chartRef.current = null;
    };
  }, []);

  useEffect(() => {
    // notMerge: nothing of an earlier option (series, axes, visual map) survives.
    chartRef.current?.setOption(spec.option, true);
  }, [spec.option]);

  return (
    <div className="mt-2">
      <div className="text-xs font-medium text-slate-700">{spec.title}</div>
      <div ref={boxRef} className="w-full" style={{ height: CHART_HEIGHT }} data-testid="chart-box" />
    </div>
  );
}
