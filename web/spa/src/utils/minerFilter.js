// Miners whose identifier, address or model contains the query, ignoring case.
export function filterMiners(miners, query) {
  const needle = String(query ?? '').trim().toLowerCase()
  if (!needle) return miners
  return miners.filter((miner) =>
    [miner.id, miner.ip, miner.model].some((field) => String(field ?? '').toLowerCase().includes(needle)),
  )
}
