import { copyFileSync, mkdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import packageJson from './package.json' with { type: 'json' };

// The feedback service and the project's web site are build settings, empty unless given
// (`make NIMBRA_FEEDBACK_ORIGIN=https://… NIMBRA_FEEDBACK_SITE=…`); the host's page policy
// takes the same origin.
const FEEDBACK_ORIGIN = process.env.NIMBRA_FEEDBACK_ORIGIN ?? packageJson.nimbra.feedbackOrigin;
const FEEDBACK_SITE = process.env.NIMBRA_FEEDBACK_SITE ?? packageJson.nimbra.feedbackSite;

// The host serves an exact-match asset table, so every emitted file has a fixed name, and
// one the list of served files lacks fails the build instead of reaching the start page.
const SERVED_FILES = new Set(
  readFileSync(resolve(import.meta.dirname, 'assets/served-files.txt'), 'utf8')
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line.startsWith('/'))
    .map((line) => line.slice(1)),
);

const FIXED_CHUNKS: Record<string, string> = {
  'ui/engine/worker.ts': 'assets/worker-B-VX3Ywd.js',
  'ui/files/importWorker.ts': 'assets/import-worker-Dq4Lx7Tn.js',
  'ui/host/core.ts': 'assets/core-Bo9EQjG9.js',
  'ui/host/dialog.ts': 'assets/dist-js-BwdRPp8K.js',
  'ui/host/fs.ts': 'assets/dist-js-HE2mljcC.js',
  'ui/host/opener.ts': 'assets/dist-js-WkLsEIai.js',
  'ui/host/clipboard.ts': 'assets/dist-js-Bbg2OtrD.js',
  'ui/files/sav.ts': 'assets/sav-B9Bvdw7n.js',
};

const STATIC_FILES = ['index.html', 'help.html', 'manifest.webmanifest', 'icon.svg'];

function fixedChunkName(facadeModuleId: string | null | undefined): string | undefined {
  if (!facadeModuleId) return undefined;
  const id = facadeModuleId.replace(/\\/g, '/');
  const hit = Object.entries(FIXED_CHUNKS).find(([source]) => id.endsWith('/' + source));
  return hit?.[1];
}

const UNNAMED = 'assets/unnamed-[name].js';

function chunkName(chunk: { facadeModuleId?: string | null }): string {
  return fixedChunkName(chunk.facadeModuleId) ?? UNNAMED;
}

function servedNamesOnly(): Plugin {
  return {
    name: 'nimbra-served-names',
    apply: 'build',
    generateBundle(_options, bundle) {
      for (const file of Object.values(bundle)) {
        if (SERVED_FILES.has(file.fileName)) continue;
        const source = file.type === 'chunk' ? (file.facadeModuleId ?? [...Object.keys(file.modules)][0]) : file.names?.join(', ');
        this.error(`${file.fileName} (from ${source}) has no fixed name in assets/served-files.txt`);
      }
    },
  };
}

// The start page, manual, manifest and icon are written by hand and copied as they are.
function copyStaticPages(): Plugin {
  return {
    name: 'nimbra-static-pages',
    apply: 'build',
    closeBundle() {
      const out = resolve(import.meta.dirname, 'dist');
      mkdirSync(out, { recursive: true });
      for (const file of STATIC_FILES) {
        try {
          copyFileSync(resolve(import.meta.dirname, 'assets', file), resolve(out, file));
        } catch (err) {
          if ((err as NodeJS.ErrnoException).code !== 'ENOENT') throw err;
        }
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), copyStaticPages(), servedNamesOnly()],
  define: {
    __NIMBRA_FEEDBACK_URL__: JSON.stringify(FEEDBACK_ORIGIN),
    __NIMBRA_FEEDBACK_SITE__: JSON.stringify(FEEDBACK_SITE),
  },
  publicDir: false,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: false,
    // One entry bundle holds the charting library; splitting it would change the fixed asset names.
    chunkSizeWarningLimit: 2048,
    assetsInlineLimit: 0,
    rollupOptions: {
      input: { index: resolve(import.meta.dirname, 'ui/main.tsx') },
      output: {
        entryFileNames: 'assets/index-BCw0x2eJ.js',
        chunkFileNames: chunkName,
        assetFileNames: (asset) =>
          (asset.names ?? []).some((n) => n.endsWith('.css')) ? 'assets/index-DIUkLaeG.css' : 'assets/unnamed-[name][extname]',
      },
    },
  },
  worker: {
    format: 'es',
    plugins: () => [servedNamesOnly()],
    rollupOptions: {
      output: { entryFileNames: chunkName, chunkFileNames: chunkName },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['ui/**/*.test.ts', 'ui/**/*.test.tsx', 'tools/**/*.test.mjs'],
  },
});
