// The settings edited with sliders: the agent keeps milliseconds, the sliders show the unit
// that suits each setting.
export const SLIDERS = {
  ws_write_timeout: { unit: 'sec', factor: 1000, min: 5, max: 15, step: 1 },
  password_verification_timeout: { unit: 'min', factor: 60000, min: 1, max: 30, step: 1 },
  retry_connection_timeout: { unit: 'min', factor: 60000, min: 1, max: 20, step: 1 },
  request_timeout: { unit: 'ms', factor: 1, min: 50, max: 5000, step: 50 },
  cache_log_timeout: { unit: 'min', factor: 60000, min: 1, max: 20, step: 1 },
}

// The slider position for a stored value, held inside the slider's range so that showing a
// value never changes it.
export function toSlider(key, milliseconds) {
  const { factor, min, max } = SLIDERS[key]
  const value = Number(milliseconds) / factor
  if (!Number.isFinite(value)) return min
  return Math.min(max, Math.max(min, value))
}

export function fromSlider(key, value) {
  return Math.round(value * SLIDERS[key].factor)
}

// Tooltip text such as "5 sec"; unitWord is the translated unit.
export function sliderLabel(value, unitWord) {
  return `${value} ${unitWord}`
}
