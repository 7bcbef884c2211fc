// An action on many miners, sent in parts so that each request ends quickly and the operator
// sees progress: the per-miner results in the order asked, and the summary.
import * as api from '@/api/index.js'

export const PART = 50

// onProgress({done, total}) after each part. A part whose request fails marks its miners as
// failed with the request's error; the rest go on.
export async function runInParts(ids, action, config, { onProgress = () => {}, send = api.runCommand } = {}) {
  const results = []
  for (let at = 0; at < ids.length; at += PART) {
    const part = ids.slice(at, at + PART)
    try {
      const answer = await send(part, action, config)
      results.push(...(answer?.result?.results ?? []))
    } catch (error) {
      for (const id of part) results.push({ id, status: 'ERROR', message: error?.serverMessage || error?.message || String(error) })
    }
    onProgress({ done: Math.min(at + PART, ids.length), total: ids.length })
  }
  return { results, ...summarize(results) }
}

// {ok, failed, reasons: [{message, count}]} with the most common reason first.
export function summarize(results) {
  const reasons = new Map()
  let ok = 0
  for (const result of results) {
    if (result.status === 'OK') ok += 1
    else reasons.set(result.message || '', (reasons.get(result.message || '') ?? 0) + 1)
  }
  return {
    ok,
    failed: results.length - ok,
    reasons: [...reasons].map(([message, count]) => ({ message, count })).sort((a, b) => b.count - a.count),
  }
}
