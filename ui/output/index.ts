// The output viewer's public names.
export { ResultsPanel } from './ResultsPanel';
export { ResultCard } from './ResultCard';
export { ResultTableView } from './ResultTableView';
export { ChartView } from './ChartView';
export { registerChartParts } from './chartSetup';
export { groupResultsForDisplay, type ResultDisplayItem } from './grouping';
export {
  buildInterpretation,
  alphaBand,
  cohensDBand,
  correlationBand,
  etaSquaredBand,
  cramersVBand,
  significanceLabel,
} from './interpretation';
export {
  buildCharts,
  chartsFromData,
  CHART_BASE_OPTION,
  sturgesBinCount,
  histogramOption,
  boxplotOption,
  meanErrorBarOption,
  scatterOption,
  numericColumn,
  groupValuesBy,
} from './charts';
export { captureChartData, chartDataFor, chartDataOfRun, type ChartDataByMethod } from './chartRows';
export { setScenarioViews, type ScenarioStepView, type ScenarioViews } from './scenarioViews';
