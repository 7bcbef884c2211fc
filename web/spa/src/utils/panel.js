// Address of the cloud service's web panel, fixed at build time (VETRA_PANEL_URL).
export const PANEL_URL = import.meta.env.VITE_PANEL_URL || 'https://panel.vetra.example'
