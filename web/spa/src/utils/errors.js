// Text to show for a failed request: the agent's own message when it gave one.
export function errorText(error, t) {
  if (error?.serverMessage) return error.serverMessage
  if (error?.kind === 'network') return t('errors.network')
  if (error?.kind === 'refused') return t('errors.refused')
  if (error?.kind === 'status' || error?.kind === 'unauthorized') return t('errors.status', { status: error.status })
  return error?.message || String(error)
}
