// The chart library's parts, registered once before the interface mounts.
import { use as registerWithEcharts } from 'echarts/core';
import { BarChart, BoxplotChart, CustomChart, HeatmapChart, LineChart, ScatterChart } from 'echarts/charts';
import {
  GridComponent,
  LegendPlainComponent,
  LegendScrollComponent,
  MarkLineComponent,
  TooltipComponent,
  VisualMapContinuousComponent,
  VisualMapPiecewiseComponent,
} from 'echarts/components';
import { CanvasRenderer, SVGRenderer } from 'echarts/renderers';

export type ChartRenderer = 'canvas' | 'svg';

let renderer: ChartRenderer | null = null;

/**
 * Registers the series, components and renderer the chart builders use. The interface draws
 * on canvas; the SVG renderer exists for environments without a canvas (the test DOM).
 */
export function registerChartParts(choice: ChartRenderer = 'canvas'): void {
  registerWithEcharts([
    BarChart,
    LineChart,
    ScatterChart,
    BoxplotChart,
    HeatmapChart,
    CustomChart,
    GridComponent,
    TooltipComponent,
    LegendPlainComponent,
    LegendScrollComponent,
    VisualMapContinuousComponent,
    VisualMapPiecewiseComponent,
    MarkLineComponent,
    choice === 'svg' ? SVGRenderer : CanvasRenderer,
  ]);
  renderer = choice;
}

/** The renderer chart views are created with; registers the default parts on first use. */
export function chartRenderer(): ChartRenderer {
  if (renderer === null) registerChartParts();
  return renderer as ChartRenderer;
}
