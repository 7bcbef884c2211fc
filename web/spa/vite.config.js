import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import Components from 'unplugin-vue-components/vite'
import { ElementPlusResolver } from 'unplugin-vue-components/resolvers'
import precompress from './tools/precompress.js'

const fromHere = (path) => fileURLToPath(new URL(path, import.meta.url))

export default defineConfig({
  // The agent serves index.html for every page path (/miners, /add, ...), so asset URLs are
  // absolute from the root and stay valid at any depth.
  base: '/',
  plugins: [
    vue(),
    // Element Plus components used in templates are imported (with their styles) on demand.
    Components({ dirs: [], dts: false, resolvers: [ElementPlusResolver({ importStyle: 'css' })] }),
    // Compressed copies are made once here; the agent only picks them.
    precompress(),
  ],
  resolve: {
    alias: {
      '@': fromHere('./src'),
      '@fonts': fromHere('./node_modules/@fontsource/inter/files'),
    },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    // Images and fonts stay separate files under assets/ rather than data URLs.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 400,
    rollupOptions: {
      output: {
        // The stores and the API client form one chunk shared by the pages.
        manualChunks(id) {
          if (/src[\\/](stores|api)[\\/]/.test(id)) return 'stores'
          return undefined
        },
      },
    },
  },
  test: {
    include: ['tests/**/*.test.js'],
    environment: 'node',
  },
})
