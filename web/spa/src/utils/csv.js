// The miner list as CSV, as a spreadsheet opens it: a header row, fields quoted where they hold
// a separator, a quote or a line break, and lines ending in CRLF.

function field(value) {
  if (value === null || value === undefined) return ''
  const text = String(value)
  // A leading =, +, - or @ would be read as a formula by a spreadsheet.
  const safe = /^[=+\-@]/.test(text) && !/^-?\d/.test(text) ? `'${text}` : text
  return /[",\r\n]/.test(safe) ? `"${safe.replaceAll('"', '""')}"` : safe
}

// columns: [{title, value(row)}]
export function toCsv(rows, columns) {
  const lines = [columns.map((column) => field(column.title)).join(',')]
  for (const row of rows) lines.push(columns.map((column) => field(column.value(row))).join(','))
  return `${lines.join('\r\n')}\r\n`
}

export function downloadText(name, text, type = 'text/csv;charset=utf-8') {
  const url = URL.createObjectURL(new Blob(['\ufeff', text], { type }))
  const link = document.createElement('a')
  link.href = url
  link.download = name
  document.body.append(link)
  link.click()
  link.remove()
  setTimeout(() => URL.revokeObjectURL(url), 1000)
}
