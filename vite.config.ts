import { copyFileSync, mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import packageJson from './package.json' with { type: 'json' };

// The feedback service is a build setting; the host's page policy takes the same origin.
const FEEDBACK_ORIGIN = process.env.NIMBRA_FEEDBACK_ORIGIN ?? packageJson.nimbra.feedbackOrigin;

// The host serves an exact-match asset table, so every emitted file has a fixed name.
const FIXED_CHUNKS: Record<string, string> = {
  'ui/files/host/core.ts': 'assets/core-Bo9EQjG9.js',
  'ui/files/host/dialog.ts': 'assets/dist-js-BwdRPp8K.js',
  'ui/files/host/fs.ts': 'assets/dist-js-HE2mljcC.js',
  'ui/files/host/opener.ts': 'assets/dist-js-WkLsEIai.js',
  'ui/files/host/clipboard.ts': 'assets/dist-js-Bbg2OtrD.js',
  'ui/files/sav.ts': 'assets/sav-B9Bvdw7n.js',
};

const STATIC_FILES = ['index.html', 'help.html', 'manifest.webmanifest', 'icon.svg'];

function fixedChunkName(facadeModuleId: string | null | undefined): string | undefined {
  if (!facadeModuleId) return undefined;
  const id = facadeModuleId.replace(/\\/g, '/');
  const hit = Object.entries(FIXED_CHUNKS).find(([source]) => id.endsWith('/' + source));
  return hit?.[1];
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
  plugins: [react(), tailwindcss(), copyStaticPages()],
  define: {
    __NIMBRA_FEEDBACK_URL__: JSON.stringify(FEEDBACK_ORIGIN),
    __NIMBRA_FEEDBACK_SITE__: JSON.stringify(packageJson.nimbra.feedbackSite),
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
        chunkFileNames: (chunk) => fixedChunkName(chunk.facadeModuleId) ?? 'assets/[name].js',
        assetFileNames: (asset) =>
          (asset.names ?? []).some((n) => n.endsWith('.css')) ? 'assets/index-DIUkLaeG.css' : 'assets/[name][extname]',
      },
    },
  },
  worker: {
    format: 'es',
    rollupOptions: {
      output: { entryFileNames: 'assets/worker-B-VX3Ywd.js', chunkFileNames: 'assets/worker-[name].js' },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['ui/**/*.test.ts', 'ui/**/*.test.tsx'],
  },
});
