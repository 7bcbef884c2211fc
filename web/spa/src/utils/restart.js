const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// The page address once the agent listens on another port.
export function addressOnPort(location, port, path = '/settings') {
  return `${location.protocol}//${location.hostname}:${port}${path}`
}

// Waits until something answers at origin (another port is another origin, so the answer
// itself cannot be read; that the request completes is enough). Resolves whether it did.
export async function waitForListener(origin, { attempts = 20, delayMs = 500 } = {}) {
  for (let attempt = 0; attempt < attempts; attempt++) {
    try {
      await fetch(`${origin}/favicon.png`, { mode: 'no-cors', cache: 'no-store' })
      return true
    } catch {
      await wait(delayMs)
    }
  }
  return false
}
