// The actions the console runs on miners (the ones the cloud can send), in menu order, with
// whether they ask for a confirmation in red.
import { runInParts } from './bulk.js'
import { confirmAction, notifyFailure, notifySuccess, notifyWarning } from './ui.js'

export const ACTIONS = [
  { action: 'led_on', danger: false },
  { action: 'led_off', danger: false },
  { action: 'restart_mining', danger: true },
  { action: 'reboot', danger: true },
  { action: 'stop_mining', danger: true },
  { action: 'start_mining', danger: false },
]

// Confirms, runs `action` on `ids` in parts and tells the outcome; resolves with the run (or
// null when the operator declined). onProgress as runInParts.
export async function confirmAndRun(t, ids, action, config, { onProgress, confirmed = false } = {}) {
  const name = t(`actions.${action}`)
  const question = ids.length === 1 ? t('actions.confirmOne', { action: name, id: ids[0] }) : t('actions.confirmMany', { action: name, count: ids.length })
  if (!confirmed && !(await confirmAction(question))) return null
  const run = await runInParts(ids, action, config, { onProgress })
  const summary = t('actions.summary', { action: name, ok: run.ok, count: ids.length })
  if (!run.failed) notifySuccess(summary)
  else if (run.ok) notifyWarning(summary)
  else notifyFailure({ serverMessage: run.reasons[0]?.message || summary }, (text) => `${name}: ${text}`)
  return run
}
