// `make lint`: the interface's folders keep to their floors, and no files import each other
// round a circle. A file may import its own folder, any folder on a floor below its own, and
// on its own floor only the folders SIDEWAYS names. Every import counts, `import type` and
// `import()` included. Run as `node tools/floors.mjs [ROOT]`; prints one line a fault.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

/** Lowest first. '' stands for the files directly in ui/, the entry that starts the shell. */
export const FLOORS = [
  ['workspace'],
  ['widgets', 'host', 'engine'],
  ['analysis', 'data', 'files', 'output', 'publish', 'ai', 'scenarios', 'help', 'recovery'],
  ['shell', ''],
];

/** The imports between folders of one floor that the design means. */
export const SIDEWAYS = {
  scenarios: ['analysis', 'data', 'output', 'ai'],
  analysis: ['data', 'output'],
  output: ['publish', 'ai'],
  publish: ['output'],
  '': ['shell'],
};

const SOURCE = /\.(ts|tsx)$/;
const RESOLVED_SUFFIXES = ['', '.ts', '.tsx', '/index.ts', '/index.tsx'];

function sourceFiles(folder) {
  const files = [];
  for (const name of readdirSync(folder).sort()) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) files.push(...sourceFiles(path));
    else if (SOURCE.test(name)) files.push(path);
  }
  return files;
}

/** The source file a relative specifier names, or null for a package or a file of another kind. */
function resolveSpecifier(fromFile, specifier) {
  if (!specifier.startsWith('.')) return null;
  const base = resolve(dirname(fromFile), specifier);
  for (const suffix of RESOLVED_SUFFIXES) {
    const candidate = base + suffix;
    if (SOURCE.test(candidate) && existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return null;
}

/** The folder of ui/ a file sits in: its first segment, or '' for a file directly in ui/. */
function folderOf(uiRoot, file) {
  const parts = relative(uiRoot, file).split(sep);
  return parts.length > 1 ? parts[0] : '';
}

const floorOf = (folder) => FLOORS.findIndex((names) => names.includes(folder));
const shown = (folder) => (folder === '' ? 'ui/' : `ui/${folder}`);

/** Why `from` may not import `to`, or null when it may. */
export function floorFault(from, to) {
  if (from === to) return null;
  const fromFloor = floorOf(from);
  const toFloor = floorOf(to);
  if (fromFloor < 0) return `${shown(from)} is on no floor (tools/floors.mjs, FLOORS)`;
  if (toFloor < 0) return `${shown(to)} is on no floor (tools/floors.mjs, FLOORS)`;
  if (toFloor < fromFloor) return null;
  if (toFloor === fromFloor && (SIDEWAYS[from] ?? []).includes(to)) return null;
  const where = toFloor > fromFloor ? 'a floor above' : 'a sideways import the README does not name';
  return `${shown(from)} (floor ${fromFloor + 1}) imports ${shown(to)}, ${where}`;
}

/** Each file's imports of other source files of the tree: [{ target, line }]. */
export function importGraph(uiRoot) {
  const graph = new Map();
  for (const file of sourceFiles(uiRoot)) {
    const text = readFileSync(file, 'utf8');
    const { importedFiles } = ts.preProcessFile(text, true, true);
    const edges = [];
    for (const imported of importedFiles) {
      const target = resolveSpecifier(file, imported.fileName);
      if (target === null || !target.startsWith(uiRoot + sep)) continue;
      const line = text.slice(0, imported.pos).split('\n').length;
      edges.push({ target, line });
    }
    graph.set(file, edges);
  }
  return graph;
}

/** The circles of the graph, each as the files round it, the first repeated at the end. */
export function circles(graph) {
  // Tarjan's strongly connected components; each component of more than one file, or a
  // file importing itself, holds a circle, shown as the shortest one through its first file.
  let counter = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const components = [];
  const targets = (file) => (graph.get(file) ?? []).map((e) => e.target).filter((t) => graph.has(t));

  function connect(file) {
    index.set(file, counter);
    low.set(file, counter);
    counter += 1;
    stack.push(file);
    onStack.add(file);
    for (const next of targets(file)) {
      if (!index.has(next)) {
        connect(next);
        low.set(file, Math.min(low.get(file), low.get(next)));
      } else if (onStack.has(next)) {
        low.set(file, Math.min(low.get(file), index.get(next)));
      }
    }
    if (low.get(file) !== index.get(file)) return;
    const component = [];
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      component.push(member);
    } while (member !== file);
    if (component.length > 1 || targets(file).includes(file)) components.push(component);
  }
  for (const file of [...graph.keys()].sort()) if (!index.has(file)) connect(file);

  return components.map((component) => {
    const members = new Set(component);
    const start = [...component].sort()[0];
    const previous = new Map([[start, null]]);
    const queue = [start];
    while (queue.length > 0) {
      const file = queue.shift();
      for (const next of targets(file)) {
        if (!members.has(next)) continue;
        if (next === start) {
          const path = [file];
          for (let at = previous.get(file); at !== null; at = previous.get(at)) path.unshift(at);
          return [...path, start];
        }
        if (!previous.has(next)) {
          previous.set(next, file);
          queue.push(next);
        }
      }
    }
    return [start, start];
  });
}

/** Every fault of the tree under `root`, one line each. */
export function importFaults(root) {
  const uiRoot = resolve(root, 'ui');
  const graph = importGraph(uiRoot);
  const faults = [];
  const name = (file) => relative(root, file).split(sep).join('/');
  for (const [file, edges] of graph) {
    for (const { target, line } of edges) {
      const fault = floorFault(folderOf(uiRoot, file), folderOf(uiRoot, target));
      if (fault !== null) faults.push(`${name(file)}:${line}: imports ${name(target)}: ${fault}`);
    }
  }
  const shownCircles = circles(graph).map((circle) => `import circle: ${circle.map(name).join(' → ')}`);
  faults.push(...shownCircles.sort());
  return faults;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const faults = importFaults(resolve(process.argv[2] ?? '.'));
  for (const fault of faults) console.error(fault);
  if (faults.length > 0) {
    console.error(`${faults.length} import fault${faults.length === 1 ? '' : 's'}; the floors are drawn in README.md`);
    process.exit(1);
  }
}
