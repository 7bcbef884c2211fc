// Debian's chromium driven by playwright-core, a screenshot folder a person can look through,
// and the small page helpers the console suites share.

import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { root } from '../../integration/support/agent.mjs';

export const CHROMIUM = process.env.VETRA_CHROMIUM ?? '/usr/bin/chromium';

// A fresh, quiet browser: no sandbox (the suite may run as root), no GPU, nothing fetched in
// the background. Playwright gives every launch a new temporary profile.
const CHROMIUM_ARGS = [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
];

export const screenshotDir = path.join(process.env.VETRA_TEST_OUTPUT ?? path.join(root, 'build/test-output'), 'screenshots');

let playwright = null;
try {
    playwright = await import('playwright-core');
} catch {
    // Reported by missingBrowser().
}

// Why the browser suites cannot run here, or false.
export function missingBrowser() {
    if (!existsSync(CHROMIUM)) return `no chromium at ${CHROMIUM} (scripts/test installs it; VETRA_WITH_BROWSER=1 scripts/bootstrap)`;
    if (!playwright) return 'playwright-core is not installed (scripts/bootstrap runs npm ci in tests/e2e)';
    return false;
}

export async function launchBrowser() {
    return playwright.chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

// A page of a new context (its own storage and cookies) that fails the test on script errors.
export async function openPage(browser, baseURL) {
    const context = await browser.newContext({ baseURL, viewport: { width: 1360, height: 860 }, locale: 'en-US' });
    const page = await context.newPage();
    page.setDefaultTimeout(20000);
    page.pageErrors = [];
    page.on('pageerror', (error) => page.pageErrors.push(error.message));
    return page;
}

// A full-page picture of the page at rest: no pointer hovering a tooltip open, transitions
// finished, and toasts of earlier steps left out unless they are the point.
export async function screenshot(page, name, { toasts = false } = {}) {
    mkdirSync(screenshotDir, { recursive: true });
    await page.mouse.move(1, 1);
    await page.waitForTimeout(400);
    const style = toasts ? null : await page.addStyleTag({ content: '.el-message, .el-notification { display: none !important; }' });
    await page.screenshot({ path: path.join(screenshotDir, `${name}.png`), fullPage: true });
    await style?.evaluate((element) => element.remove());
}

export const byTest = (page, name) => page.locator(`[data-test="${name}"]`);

// The text of the newest toast; waits for one containing `text` when given.
export async function message(page, text) {
    const toast = page.locator('.el-message', text ? { hasText: text } : {}).last();
    await toast.waitFor();
    return (await toast.textContent()).trim();
}

// Answers the open confirmation box with its first button ("Yes").
export async function confirm(page) {
    const box = page.locator('.el-message-box');
    await box.waitFor();
    await box.locator('.el-message-box__btns .el-button--primary').click();
    await box.waitFor({ state: 'hidden' });
}

// Texts of the body rows of a table (an Element Plus table or a plain one), one array of cell
// texts per row.
export async function tableRows(table) {
    return table.locator('table > tbody > tr').evaluateAll((rows) =>
        rows.map((row) => [...row.querySelectorAll('td')].map((cell) => cell.innerText.trim())),
    );
}
