// SPDX-License-Identifier: MIT
// The page in headless Chromium (CHROMIUM, else chromium on the PATH), opened
// from a file and from a static server: a pasted record and opened files
// are shown and downloaded exactly as the command line tidies them, a
// record in UTF-16 is refused with a message, the controls are reached
// with the keyboard, and a phone's width needs no sideways scrolling.
// Takes a screenshot into a temporary folder, or into doc/web-page.png
// when SGFREFLOW_SCREENSHOT=update.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { cliMissing, root, runCli } from '../test/helpers.js';

// Return the Chromium to drive: CHROMIUM, else the first on the PATH.
function findChromium() {
    if (process.env.CHROMIUM) {
        return process.env.CHROMIUM;
    }
    for (const folder of (process.env.PATH || '').split(':')) {
        for (const name of ['chromium', 'chromium-browser']) {
            if (folder !== '' && existsSync(join(folder, name))) {
                return join(folder, name);
            }
        }
    }
    return '/usr/bin/chromium';
}

const chromium = findChromium();
const web = join(root, 'web');
const skip = !existsSync(chromium)
    ? `no Chromium at ${chromium} (install Debian's chromium, or set CHROMIUM)`
    : cliMissing;

// A record written for this test: comments with non-ASCII text, a line
// end inside a value, long stone lists, variations.
const RECORD =
    '(;GM[1]FF[4]CA[UTF-8]SZ[19]PB[Kurosawa Ōta]PW[Weiß]\n' +
    '  GC[Ein Lehrspiel am Abend im Klubraum, über drei Stunden; Schwarz gewinnt.]\n' +
    '  AB[pd][dp][pp][dd][jj][jd][dj][pj][jp]AW[qf][fq]\n' +
    '  ;W[qc]C[White goes in at the corner early.\nBlack answers.] ;B[qd]\n' +
    '  (;W[pc];B[oc]C[Solid.])(;W[rd];B[rc]))';

// A record in Latin-1, whose bytes are not UTF-8.
const LATIN1 = Buffer.from(
    '(;GM[1]FF[4]CA[ISO-8859-1]PB[Jürgen]C[Très bien joué, élève ; à suivre.] ;B[aa] ;W[bb])',
    'latin1',
);

// The same kind of record in UTF-16LE, with its byte-order mark.
const UTF16 = Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('(;GM[1]C[Hallo Welt])', 'utf16le')]);

let browser;
let server;
let work;

before(async () => {
    if (skip) {
        return;
    }
    assert.ok(existsSync(join(web, 'sgfreflow.js')), 'web/sgfreflow.js is missing: run npm run build first');
    const { default: puppeteer } = await import('puppeteer-core');
    // Nothing but the page goes on the network; Chromium's sandbox does not
    // start as root.
    const args = [
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
    ];
    if (process.getuid?.() === 0) {
        args.push('--no-sandbox');
    }
    browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
    work = mkdtempSync(join(tmpdir(), 'sgfreflow-page-'));
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
    server = createServer((request, response) => {
        const name = new URL(request.url, 'http://localhost').pathname.slice(1) || 'index.html';
        if (!/^[\w.-]+$/.test(name) || !existsSync(join(web, name))) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { 'content-type': types[extname(name)] || 'application/octet-stream' });
        response.end(readFileSync(join(web, name)));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
});

after(async () => {
    await browser?.close();
    server?.close();
    if (work) {
        rmSync(work, { recursive: true, force: true });
    }
});

// Opens the page at url and waits for the engine; downloads go to a folder
// of their own. Returns { page, downloads }.
async function open(url, viewport = { width: 1280, height: 800 }) {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('requestfailed', (request) => errors.push(`${request.url()} failed`));
    page.on('request', (request) => {
        if (!/^(file|data|blob):|^http:\/\/127\.0\.0\.1:/.test(request.url())) {
            errors.push(`asked for ${request.url()}`);
        }
    });
    const downloads = mkdtempSync(join(work, 'downloads-'));
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.goto(url);
    await page.waitForFunction(() => document.documentElement.dataset.kernel !== undefined);
    assert.deepEqual(errors, [], 'no script errors, nothing fetched from other hosts');
    return { page, downloads };
}

// Return the lines shown and which of them are marked as past the limit.
function shown(page) {
    return page.$$eval('#output .line', (lines) => ({
        text: lines.map((line) => line.textContent).join('\n'),
        over: lines.map((line) => line.classList.contains('over')),
    }));
}

// Sets the line limit as a user would: select the field, type.
async function setLimit(page, limit) {
    await page.click('#limit', { clickCount: 3 });
    await page.keyboard.type(String(limit));
}

// Clicks Download and returns the bytes of the file it saves.
async function download(page, folder) {
    const before = new Set(readdirSync(folder));
    await page.click('#download');
    for (let i = 0; i < 100; i++) {
        const saved = readdirSync(folder).filter((name) => !before.has(name) && !name.endsWith('.crdownload'));
        if (saved.length === 1) {
            return readFileSync(join(folder, saved[0]));
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error('no download arrived');
}

// Chooses a file of the given bytes with the Open file control.
async function openFile(page, name, bytes) {
    const path = join(work, name);
    writeFileSync(path, bytes);
    const input = await page.$('#file');
    await input.uploadFile(path);
}

test('the page, opened from a file, shows and downloads the command line\'s bytes', { skip }, async () => {
    const { page, downloads } = await open(pathToFileURL(join(web, 'index.html')).href);
    const limit = 30;
    const expected = (await runCli([String(limit)], Buffer.from(RECORD, 'utf8'))).stdout;

    // A paste is one insertion of the whole text into the record's box.
    await setLimit(page, limit);
    await page.focus('#input');
    await page.keyboard.sendCharacter(RECORD);
    const view = await shown(page);
    assert.equal(view.text, expected.toString('utf8'));
    const lines = expected.toString('latin1').split('\n');
    assert.deepEqual(view.over, lines.map((line) => line.length > limit), 'the lines past the limit are marked');
    assert.ok(view.over.includes(true) && view.over.includes(false));
    assert.ok((await download(page, downloads)).equals(expected), 'the download is the command line\'s bytes');
    const status = await page.$eval('#status', (element) => element.textContent);
    assert.match(status, /longer than 30, marked/);

    const shot = process.env.SGFREFLOW_SCREENSHOT === 'update' ? join(root, 'doc', 'web-page.png') : join(work, 'web-page.png');
    await page.screenshot({ path: shot });
    assert.ok(existsSync(shot));

    // A file in Latin-1: its own bytes are tidied, not a decoding of them.
    await setLimit(page, 20);
    await openFile(page, 'latin1.sgf', LATIN1);
    await page.waitForFunction(() => document.querySelector('#input').value.includes('Jürgen'));
    const latin1 = (await runCli(['20'], LATIN1)).stdout;
    assert.equal((await shown(page)).text, latin1.toString('latin1'));
    assert.ok((await download(page, downloads)).equals(latin1), 'the download keeps the Latin-1 bytes');

    // A file dropped on the page, with CRLF line ends: the same.
    const dropped = Buffer.from('(;GM[1]FF[4]\r\nC[Zwei Zeilen,\r\nzwei Enden.]\r\n;B[aa]\r\n;W[bb])\r\n', 'utf8');
    await page.evaluate((bytes) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(bytes)], 'dropped.sgf'));
        document.querySelector('main').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, [...dropped]);
    await page.waitForFunction(() => document.querySelector('#input-note').textContent.startsWith('dropped.sgf'));
    const droppedTidy = (await runCli(['20'], dropped)).stdout;
    assert.ok((await download(page, downloads)).equals(droppedTidy), 'a dropped file is tidied as the command line does');

    // A record in UTF-16: shown in the box as the encoding that refuses it
    // names it, with a message, no output, nothing to download.
    assert.equal((await runCli([], UTF16)).status, 4);
    await openFile(page, 'utf16.sgf', UTF16);
    await page.waitForFunction(() => document.querySelector('#status').classList.contains('error'));
    assert.match(await page.$eval('#status', (element) => element.textContent), /UTF-16LE/);
    assert.equal(await page.$eval('#input', (element) => element.value), UTF16.subarray(2).toString('utf16le'));
    assert.match(await page.$eval('#input-note', (element) => element.textContent), /shown as UTF-16LE/);
    assert.equal(await page.$eval('#output', (element) => element.textContent), '');
    assert.equal(await page.$eval('#download', (element) => element.disabled), true);

    // A bad limit: a message, not a result.
    await setLimit(page, 0);
    assert.match(await page.$eval('#status', (element) => element.textContent), /line limit/);
    await page.close();
});

test('the page: keyboard, a phone\'s width, and a static server', { skip }, async () => {
    const { page } = await open(`http://127.0.0.1:${server.address().port}/`, { width: 390, height: 844, isMobile: true });
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true,
        'no sideways scrolling at a phone\'s width');
    await page.focus('#input');
    await page.keyboard.sendCharacter(RECORD);
    const expected = (await runCli([], Buffer.from(RECORD, 'utf8'))).stdout;
    assert.equal((await shown(page)).text, expected.toString('utf8'));

    // Tab goes through the controls in order.
    await page.evaluate(() => document.activeElement.blur());
    const reached = [];
    for (let i = 0; i < 8; i++) {
        await page.keyboard.press('Tab');
        reached.push(await page.evaluate(() => document.activeElement.id));
    }
    for (const id of ['file', 'input', 'limit', 'copy', 'download', 'output']) {
        assert.ok(reached.includes(id), `Tab reaches #${id} (reached ${reached.join(', ')})`);
    }
    // The limit is typed, and Copy answers.
    await page.focus('#limit');
    await page.keyboard.press('ArrowUp');
    const up = (await runCli(['80'], Buffer.from(RECORD, 'utf8'))).stdout;
    assert.equal((await shown(page)).text, up.toString('utf8'));
    await page.focus('#copy');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => /Copied/.test(document.querySelector('#status').textContent));
    await page.close();
});
