// Miners whose identifier, address, model, MAC, firmware or pool contains the query, ignoring
// case. The model is matched both as stored (the cloud's type code) and as shown (its title,
// through titleOf).
export function filterMiners(miners, query, titleOf = () => '') {
  const needle = String(query ?? '').trim().toLowerCase()
  if (!needle) return miners
  return miners.filter((miner) =>
    [miner.id, miner.ip, miner.model, titleOf(miner.model), miner.mac, miner.firmware, miner.pool, miner.model_name].some((field) =>
      String(field ?? '').toLowerCase().includes(needle),
    ),
  )
}
