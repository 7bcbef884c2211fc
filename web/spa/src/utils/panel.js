// Address of the cloud service's web panel. The agent tells it at run time (its --panel-url);
// the build's value stands in until it has answered, or when it cannot.
import { ref } from 'vue'
import { consoleSettings } from '@/api/index.js'

export const BUILD_PANEL_URL = import.meta.env.VITE_PANEL_URL || 'https://panel.vetra.example'
export const panelUrl = ref(BUILD_PANEL_URL)

let loading = null
export function loadPanelUrl() {
  loading ??= consoleSettings()
    .then((answer) => {
      const url = answer?.result?.panel_url
      if (typeof url === 'string' && /^https?:\/\//i.test(url)) panelUrl.value = url
    })
    .catch(() => {})
  return loading
}
