// Overlay, confirmation and message helpers shared by the pages.
import { h } from 'vue'
import { ElLoading, ElMessage, ElMessageBox, ElNotification } from 'element-plus'
import 'element-plus/es/components/loading/style/css'
import 'element-plus/es/components/message/style/css'
import 'element-plus/es/components/message-box/style/css'
import 'element-plus/es/components/notification/style/css'
import { i18n } from '@/i18n/index.js'
import { errorText } from './errors.js'

const t = (...args) => i18n.global.t(...args)

// Runs task behind the full-page "Please wait, loading ..." overlay; the task may tell its
// progress through the overlay's setText.
export async function withOverlay(task) {
  const overlay = ElLoading.service({ fullscreen: true, lock: true, text: t('common.loading') })
  try {
    return await task(overlay)
  } finally {
    overlay.close()
  }
}

// Resolves true when the user confirms.
export async function confirmAction(text) {
  try {
    await ElMessageBox.confirm(text, t('common.confirmTitle'), {
      confirmButtonText: t('common.yes'),
      cancelButtonText: t('common.cancel'),
      type: 'warning',
      customClass: 'confirm-box',
    })
    return true
  } catch {
    return false
  }
}

// Messages appear just below the sticky header.
const MESSAGE_OFFSET = 72

// A success makes earlier failures of the same kind of action history: they are closed, so an
// old error never stands beside "Success".
export function notifySuccess(text) {
  ElMessage.closeAll('error')
  return ElMessage({ type: 'success', message: text, showClose: true, offset: MESSAGE_OFFSET })
}
export const notifyError = (text) =>
  ElMessage({ type: 'error', message: text, showClose: true, duration: 6000, offset: MESSAGE_OFFSET })

// Tells why a request failed, through format when given. A 401 is left alone: the console is
// already on its way to /auth.
export function notifyFailure(error, format = (text) => text) {
  if (error?.kind === 'unauthorized') return
  notifyError(format(errorText(error, t)))
}

export const notifyWarning = (text) =>
  ElMessage({ type: 'warning', message: text, showClose: true, duration: 8000, offset: MESSAGE_OFFSET })

// A titled notice with one line per item, for results that need reading.
export function notifyList(title, items, type = 'warning') {
  ElNotification({
    type,
    title,
    message: h(
      'ul',
      { class: 'notice-list' },
      items.map((item) => h('li', item)),
    ),
    duration: 10000,
    offset: MESSAGE_OFFSET,
  })
}
