// A chip's colour by temperature: 40 °C and below blue, through green and amber, 90 °C and above
// red; a chip without a reading grey.
export function chipColor(temp) {
  if (!temp || temp <= 0) return 'var(--el-fill-color-darker)'
  const t = Math.min(1, Math.max(0, (temp - 40) / 50))
  return `hsl(${Math.round(220 - 220 * t)}, 75%, ${Math.round(52 - 8 * t)}%)`
}
