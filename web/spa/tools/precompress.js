// Vite plugin: after a build, writes name.gz beside every text file worth compressing, so the
// agent serves compressed bytes without compressing anything per request.
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { gzipSync, constants } from 'node:zlib'

const COMPRESSIBLE = /\.(js|mjs|css|html|svg|json|txt)$/
const SMALLEST = 1024

function* filesUnder(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) yield* filesUnder(path)
    else yield path
  }
}

export function precompressFiles(dir) {
  const written = []
  for (const path of filesUnder(dir)) {
    if (!COMPRESSIBLE.test(path)) continue
    const bytes = readFileSync(path)
    if (bytes.length < SMALLEST) continue
    const packed = gzipSync(bytes, { level: constants.Z_BEST_COMPRESSION })
    if (packed.length >= bytes.length) continue
    writeFileSync(`${path}.gz`, packed)
    written.push(path)
  }
  return written
}

export default function precompress() {
  let outDir = 'dist'
  return {
    name: 'vetra-precompress',
    apply: 'build',
    configResolved(config) {
      outDir = config.build.outDir
    },
    closeBundle() {
      precompressFiles(outDir)
    },
  }
}
