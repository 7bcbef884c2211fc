import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { router } from './router/index.js'
import { i18n } from './i18n/index.js'
import { onUnauthorized } from './api/http.js'
import { loadPanelUrl } from './utils/panel.js'
import './styles/fonts.css'
import './styles/main.css'

// Without a stored workspace token the agent answers 401 to everything but authorisation.
onUnauthorized(() => {
  if (router.currentRoute.value.path !== '/auth') router.push('/auth')
})

document.documentElement.lang = i18n.global.locale.value

// The panel's address is the agent's setting (--panel-url), asked once per page load.
loadPanelUrl()

createApp(App).use(createPinia()).use(router).use(i18n).mount('#app')
