// SPDX-License-Identifier: MIT
// The page in headless Chromium (CHROMIUM, else chromium on the PATH): the
// page as one file, web/sgfreflow.html, opened from a file with every
// request blocked and recorded (none may be made), and web/index.html from
// a static server. A pasted record and opened files
// are shown and downloaded exactly as the command line tidies them, a
// record in UTF-16 is refused with a message before anything is typed, the
// controls are reached with the keyboard, and a phone's width needs no
// sideways scrolling. At 1280 pixels a line at the limit of 79 and the
// guide after it fit in the output pane; on a phone the result and its
// status are in view after tidying, and each pane's buttons keep to one
// row. Records that are no UTF-8 are shown in the encoding their CA names,
// or in one chosen from the list; text with no game tree is warned of;
// several files, a folder and a zip are tidied into one zip of the same
// paths, whose names unzip, Python's zipfile and 7-Zip read as written, and
// each line of the batch opens its record in the panes. Every row of the
// table of record cases with the page's options (the final line feed
// kept, records only), pasted and opened, shows the tidy record or the
// module's words. Takes screenshots of a batch with one record open at a
// desktop's and a phone's width into a temporary folder, or into
// doc/web-page.png and doc/web-page-phone.png when
// SGFREFLOW_SCREENSHOT=update.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { unzipSync, zipSync } from 'fflate';

import { builds, cliMissing, corpusDir, recordCases, recordCasesMissing, root, runCli } from '../test/helpers.js';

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
// The page as one file, as users get it.
const PAGE = pathToFileURL(join(web, 'sgfreflow.html')).href;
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

// Go (囲碁, 围棋) in Shift_JIS and in GBK, by their bytes.
const IGO_SJIS = Buffer.from([0x88, 0xcd, 0x8c, 0xe9]);
const WEIQI_GBK = Buffer.from([0xce, 0xa7, 0xc6, 0xe5]);
const ascii = (text) => Buffer.from(text, 'latin1');

// A record in Shift_JIS that says so; one in GBK that names no encoding; a
// record in UTF-8 with a bad byte.
const SJIS = Buffer.concat([ascii('(;GM[1]FF[4]CA[Shift_JIS]PB['), IGO_SJIS, ascii(']C['), IGO_SJIS,
    ascii(' words to break at a small limit]\n;B[aa])')]);
const GBK = Buffer.concat([ascii('(;GM[1]FF[4]PB['), WEIQI_GBK, ascii(']C['), WEIQI_GBK, ascii(' '), WEIQI_GBK,
    ascii(' and more words])')]);
const BAD_UTF8 = Buffer.concat([Buffer.from('(;GM[1]CA[UTF-8]PW[Weiß]C[Ein Zug ', 'utf8'), Buffer.from([0xff]),
    Buffer.from(' mit einem falschen Byte, über alles])', 'utf8')]);

// The module's words, which the page shows.
const { api } = builds[0];
const words = (input, limit = 79, options = {}) => api.tidyRecord(input, limit, options).message;
const BAD_LIMIT = words('', 0);

let browser;
let server;
let work;

before(async () => {
    if (skip) {
        return;
    }
    for (const name of ['sgfreflow.js', 'sgfreflow.html']) {
        assert.ok(existsSync(join(web, name)), `web/${name} is missing: run npm run build first`);
    }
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

// The addresses that each page opened from a file asked for (every one
// of them blocked), but for its own.
const asked = new WeakMap();

// Opens the page at url and waits for the engine; downloads go to a folder
// of their own. A page opened from a file may ask for nothing: every
// request but its own is blocked, and recorded for close(). A phone's
// browser has no folder picker. Returns { page, downloads }.
async function open(url, viewport = { width: 1280, height: 800 }) {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    const session = await page.createCDPSession();
    if (url.startsWith('file:')) {
        const tried = [];
        asked.set(page, tried);
        await session.send('Network.enable');
        session.on('Network.requestWillBeSent', ({ request }) => {
            if (request.url !== url) {
                tried.push(request.url);
            }
        });
        await session.send('Network.setBlockedURLs', { urls: ['*'] });
    }
    if (viewport.isMobile) {
        await page.evaluateOnNewDocument(() => {
            delete Window.prototype.showDirectoryPicker;
            delete window.showDirectoryPicker;
        });
    }
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('requestfailed', (request) => errors.push(`${request.url()} failed`));
    page.on('request', (request) => {
        if (!/^(file|data|blob):|^http:\/\/127\.0\.0\.1:/.test(request.url())) {
            errors.push(`asked for ${request.url()}`);
        }
    });
    const downloads = mkdtempSync(join(work, 'downloads-'));
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.goto(url);
    await page.waitForFunction(() => document.documentElement.dataset.kernel !== undefined);
    assert.deepEqual(errors, [], 'no script errors, nothing fetched from other hosts');
    return { page, downloads };
}

// Closes a page, once sure that it asked for nothing.
async function close(page) {
    assert.deepEqual(asked.get(page) || [], [], 'the page asked for nothing');
    await page.close();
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

// Clicks the button (Download unless told) and returns the name and the
// bytes of the file it saves. The folder is emptied first: a file saved
// again under the same name takes the place of the one before.
async function downloadFile(page, folder, button = '#download') {
    for (const name of readdirSync(folder)) {
        rmSync(join(folder, name));
    }
    await page.click(button);
    for (let i = 0; i < 100; i++) {
        const saved = readdirSync(folder).filter((name) => !name.endsWith('.crdownload'));
        if (saved.length === 1) {
            return { name: saved[0], bytes: readFileSync(join(folder, saved[0])) };
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error('no download arrived');
}

// Clicks Download and returns the bytes of the file it saves.
async function download(page, folder) {
    return (await downloadFile(page, folder)).bytes;
}

// Chooses files of the given bytes ({ name: bytes }) with the Open files
// control, all at once.
async function openFiles(page, files) {
    const paths = Object.entries(files).map(([name, bytes]) => {
        const path = join(mkdtempSync(join(work, 'open-')), name);
        writeFileSync(path, bytes);
        return path;
    });
    const input = await page.$('#file');
    await input.uploadFile(...paths);
}

// Chooses a file of the given bytes with the Open files control.
async function openFile(page, name, bytes) {
    await openFiles(page, { [name]: bytes });
}

// Return the status under the output: its text and kind.
function statusOf(page) {
    return page.$eval('#status', (element) => ({ text: element.textContent, kind: element.className }));
}

// Where the screenshot of a width goes.
function screenshotPath(name) {
    return process.env.SGFREFLOW_SCREENSHOT === 'update' ? join(root, 'doc', name) : join(work, name);
}

test('the page, opened from a file, shows and downloads the command line\'s bytes', { skip }, async () => {
    const { page, downloads } = await open(PAGE);
    // Every request is blocked and recorded: one tried on purpose.
    await page.evaluate(() => fetch('https://example.org/').catch(() => null));
    assert.deepEqual(asked.get(page).splice(0), ['https://example.org/'], 'a request is seen and blocked');

    // One file of at most 400 KB, with both modules, fflate and the
    // licences inside it, where its licence link points.
    const whole = readFileSync(join(web, 'sgfreflow.html'));
    assert.ok(whole.length <= 400 * 1024, `${whole.length} bytes`);
    const { SIMD_MODULE, PORTABLE_MODULE } = await import('../wasm.js');
    assert.ok(whole.includes(SIMD_MODULE) && whole.includes(PORTABLE_MODULE), 'both modules inside');
    await page.click('#licences-link');
    const licences = await page.$eval('#licences', (section) => (section.offsetParent === null ? '' : section.textContent));
    assert.ok(licences.includes(readFileSync(join(root, 'LICENSE'), 'utf8').split('\n')[0]), 'sgfreflow\'s licence shown');
    assert.ok(licences.includes(readFileSync(join(root, 'js', 'node_modules', 'fflate', 'LICENSE'), 'utf8').split('\n')[0]));
    assert.match(licences, /== fflate \d/);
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
    // Its final line feed is kept, as sgfreflow-files keeps it.
    const droppedTidy = Buffer.concat([(await runCli(['20'], dropped)).stdout, Buffer.from('\n')]);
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

    // A bad limit: the module's message, not a result.
    await setLimit(page, 0);
    assert.equal(await page.$eval('#status', (element) => element.textContent), BAD_LIMIT);
    await close(page);
});

test('the page: keyboard, a phone\'s width, and a static server', { skip }, async () => {
    const { page } = await open(`http://127.0.0.1:${server.address().port}/`, { width: 390, height: 844, isMobile: true, hasTouch: true });
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true,
        'no sideways scrolling at a phone\'s width');
    await page.focus('#input');
    await page.keyboard.sendCharacter(RECORD);
    const expected = (await runCli([], Buffer.from(RECORD, 'utf8'))).stdout;
    assert.equal((await shown(page)).text, expected.toString('utf8'));

    // Tab goes through the controls in order.
    await page.evaluate(() => document.activeElement.blur());
    const reached = [];
    for (let i = 0; i < 12; i++) {
        await page.keyboard.press('Tab');
        reached.push(await page.evaluate(() => document.activeElement.id));
    }
    for (const id of ['file', 'input', 'limit', 'copy', 'download', 'output']) {
        assert.ok(reached.includes(id), `Tab reaches #${id} (reached ${reached.join(', ')})`);
    }
    // A phone cannot pick a folder: no Open folder.
    assert.equal(await page.$('#folder-button'), null, 'no Open folder on a phone');
    assert.equal(reached.includes('folder'), false);
    // The limit is typed, and Copy answers.
    await page.focus('#limit');
    await page.keyboard.press('ArrowUp');
    const up = (await runCli(['80'], Buffer.from(RECORD, 'utf8'))).stdout;
    assert.equal((await shown(page)).text, up.toString('utf8'));
    await page.focus('#copy');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => /Copied/.test(document.querySelector('#status').textContent));
    await close(page);
});

// Return where the output pane and its first line at the limit stand.
function outputGeometry(page) {
    return page.$eval('#output', (pre) => {
        const style = getComputedStyle(pre);
        const box = pre.getBoundingClientRect();
        const probe = document.createElement('span');
        probe.textContent = '0';
        pre.append(probe);
        const ch = probe.getBoundingClientRect().width;
        probe.remove();
        const lines = [...pre.querySelectorAll('.line')];
        const longest = lines.reduce((a, b) => (b.textContent.length > a.textContent.length ? b : a));
        const range = document.createRange();
        range.selectNodeContents(longest);
        const limit = Number(pre.style.getPropertyValue('--limit'));
        const left = box.left + pre.clientLeft + parseFloat(style.paddingLeft);
        return {
            length: longest.textContent.length,
            lineRight: range.getBoundingClientRect().right,
            guide: left + limit * ch,
            contentRight: box.left + pre.clientLeft + pre.clientWidth - parseFloat(style.paddingRight),
            scrolls: pre.scrollWidth > pre.clientWidth,
        };
    });
}

// Return whether the element is wholly inside the viewport.
function inView(page, selector) {
    return page.$eval(selector, (element) => {
        const box = element.getBoundingClientRect();
        return box.top >= 0 && box.bottom <= window.innerHeight && box.height > 0;
    });
}

// Return, for each row of buttons, whether its buttons stand on one line.
function buttonRows(page) {
    return page.$$eval('.controls', (rows) =>
        rows
            .filter((row) => row.offsetParent !== null)
            .map((row) => {
                const tops = [...row.querySelectorAll('button, .button, input[type="number"]')].map(
                    (control) => control.getBoundingClientRect().top,
                );
                return Math.max(...tops) - Math.min(...tops) < 4;
            }),
    );
}

// A record whose tidied form at 79 has a line of 79 bytes, one that could
// not be broken sooner, and none longer.
const AT_LIMIT = '(;GM[1]FF[4]C[Zug um Zug]\n;GN[A teaching game in the club room one evening, three hours; Black won by 5.];B[aa];W[bb])';

test('the page at 1280 pixels: a line at the limit and its guide fit in the output pane', { skip }, async () => {
    const { page } = await open(PAGE, { width: 1280, height: 800 });
    await page.focus('#input');
    await page.keyboard.sendCharacter(AT_LIMIT);
    const expected = (await runCli([], Buffer.from(AT_LIMIT))).stdout.toString('latin1');
    assert.equal((await shown(page)).text, expected);
    assert.equal(Math.max(...expected.split('\n').map((line) => line.length)), 79);
    const at = await outputGeometry(page);
    assert.equal(at.length, 79);
    assert.ok(at.lineRight <= at.contentRight, `the 79th byte ends at ${at.lineRight}, the pane's text at ${at.contentRight}`);
    assert.ok(at.guide + 1 <= at.contentRight, `the guide at ${at.guide}, the pane's text ends at ${at.contentRight}`);
    assert.ok(at.guide >= at.lineRight - 1, 'the guide stands after the line');
    assert.equal(at.scrolls, false, 'no sideways scrolling in the output pane');
    assert.deepEqual(await buttonRows(page), [true, true]);
    await close(page);
});

test('the page on a phone: the result, its status and errors in view; buttons on one row', { skip }, async () => {
    const phone = { width: 390, height: 844, isMobile: true, hasTouch: true };
    const { page } = await open(PAGE, phone);
    assert.deepEqual(await buttonRows(page), [true, true], 'each pane\'s buttons on one row');
    await page.focus('#input');
    await page.keyboard.sendCharacter(RECORD);
    assert.equal(await inView(page, '#status'), true, 'the status is in view after tidying');
    const top = await page.$eval('#output .line', (line) => line.getBoundingClientRect().bottom);
    assert.ok(top < 844, 'the tidied record begins in view');
    assert.match((await statusOf(page)).text, /bytes in \d+ lines/);

    // An error: a bad limit, and a file in a refused encoding.
    await setLimit(page, 0);
    assert.equal((await statusOf(page)).text, BAD_LIMIT);
    assert.equal(await inView(page, '#status'), true, 'the error is in view');
    await setLimit(page, 79);
    await page.evaluate(() => window.scrollTo(0, 0));
    await openFile(page, 'utf16.sgf', UTF16);
    await page.waitForFunction(() => document.querySelector('#status').classList.contains('error'));
    assert.equal(await inView(page, '#status'), true, 'the refusal is in view');
    // A long record opened from a file: its status brought into view.
    const long = Buffer.from(`(;GM[1]${';B[aa]C[a comment of some words]'.repeat(400)})`);
    await page.evaluate(() => window.scrollTo(0, 0));
    await openFile(page, 'long.sgf', long);
    await page.waitForFunction(() => document.querySelector('#input-note').textContent.startsWith('long.sgf'));
    assert.equal(await inView(page, '#status'), true, 'the status of an opened file is in view');
    assert.deepEqual(await buttonRows(page), [true, true]);

    // A batch, one of its records open: the record and its status in view.
    await openFiles(page, { 'game.sgf': Buffer.from(RECORD, 'utf8'), 'tidy.sgf': Buffer.from('(;B[aa])'), 'utf16.sgf': UTF16 });
    await page.waitForFunction(() => /^3 records/.test(document.querySelector('#batch-status').textContent));
    await openLine(page, 'game.sgf');
    assert.equal(await inView(page, '#status'), true, 'the status of a record of the batch is in view');
    await page.screenshot({ path: screenshotPath('web-page-phone.png') });
    await close(page);
});

test('the page shows a record that is no UTF-8 in the encoding it names, or one chosen', { skip }, async () => {
    const { page, downloads } = await open(PAGE);
    await setLimit(page, 12);
    const selected = () => page.$eval('#encoding', (select) => select.value);

    // Shift_JIS, as its CA says: the view and the box decoded, the
    // download the command line's bytes.
    await openFile(page, 'japanese.sgf', SJIS);
    await page.waitForFunction(() => document.querySelector('#input-note').textContent.startsWith('japanese.sgf'));
    const sjis = (await runCli(['12'], SJIS)).stdout;
    assert.ok((await page.$eval('#input', (box) => box.value)).includes('PB[囲碁]'));
    assert.equal((await shown(page)).text, new TextDecoder('shift_jis').decode(sjis));
    assert.equal(await selected(), 'shift_jis');
    assert.match((await statusOf(page)).text, /shown as Japanese \(Shift_JIS\)/);
    assert.ok((await download(page, downloads)).equals(sjis));
    // Another encoding chosen from the list: shown so, downloaded the same.
    await page.select('#encoding', 'gbk');
    assert.equal((await shown(page)).text, new TextDecoder('gbk').decode(sjis));
    assert.match(await page.$eval('#input-note', (note) => note.textContent), /shown as Chinese, simplified/);
    assert.ok((await download(page, downloads)).equals(sjis), 'the download is the engine\'s bytes whatever is shown');

    // No CA and not UTF-8: Latin-1 (windows-1252) first, GBK chosen.
    await openFile(page, 'chinese.sgf', GBK);
    await page.waitForFunction(() => document.querySelector('#input-note').textContent.startsWith('chinese.sgf'));
    assert.equal(await selected(), 'windows-1252');
    await page.select('#encoding', 'gbk');
    const gbk = (await runCli(['12'], GBK)).stdout;
    assert.equal((await shown(page)).text, new TextDecoder('gbk').decode(gbk));
    assert.ok((await page.$eval('#input', (box) => box.value)).includes('PB[围棋]'));
    assert.ok((await download(page, downloads)).equals(gbk));

    // A bad byte in UTF-8: still shown as UTF-8, as its CA says.
    await openFile(page, 'bad.sgf', BAD_UTF8);
    await page.waitForFunction(() => document.querySelector('#input-note').textContent.startsWith('bad.sgf'));
    assert.equal(await selected(), 'utf-8');
    const bad = (await runCli(['12'], BAD_UTF8)).stdout;
    assert.equal((await shown(page)).text, new TextDecoder('utf-8').decode(bad));
    assert.ok((await shown(page)).text.includes('Weiß'));
    assert.ok((await download(page, downloads)).equals(bad));

    // Pasted text is UTF-8: no list.
    await page.focus('#input');
    await page.keyboard.sendCharacter(' ');
    assert.equal(await page.$eval('#shown-as', (row) => row.hidden), true);
    await close(page);
});

test('the page warns of text with no game tree, and names a refused encoding once the limit is good', { skip }, async () => {
    const { page } = await open(PAGE);
    // (text, whether it holds a game tree)
    const cases = [
        ['Dear club, here is the record of our game.', false],
        ['GM[1]FF[4];B[aa])', false],
        ['\t(;B[aa])', true],
        [' \r\n (;B[aa])', true],
        ['\ufeff(;B[aa])', true],
        ['(;B[aa])', true],
    ];
    const noTree = words('x', 79, { recordsOnly: true });
    for (const [text, tree] of cases) {
        await page.$eval('#input', (box) => {
            box.value = '';
        });
        await page.focus('#input');
        await page.keyboard.sendCharacter(text);
        const { text: said, kind } = await statusOf(page);
        const where = JSON.stringify(text);
        assert.equal(said.startsWith(noTree), !tree, `${where}: ${said}`);
        assert.equal(kind.includes('warning'), !tree, where);
        const expected = (await runCli([], Buffer.from(text, 'utf8'))).stdout.toString('utf8');
        assert.equal((await shown(page)).text, expected, `${where}: tidied all the same`);
    }

    // A record in a refused encoding, opened while the limit is invalid:
    // shown in the box as that encoding at once, the limit's words first
    // (the module asks of the limit first), then the encoding's.
    await setLimit(page, 0);
    const utf32 = Buffer.concat([Buffer.from([0xff, 0xfe, 0, 0]), Buffer.from('(\0\0\0;\0\0\0)\0\0\0', 'latin1')]);
    await openFile(page, 'utf32.sgf', utf32);
    await page.waitForFunction(() => document.querySelector('#input-note').textContent.startsWith('utf32.sgf'));
    assert.match(await page.$eval('#input-note', (element) => element.textContent), /shown as UTF-32LE/);
    assert.equal((await statusOf(page)).text, BAD_LIMIT);
    assert.equal((await runCli([], utf32)).status, 4);
    await setLimit(page, 79);
    const refused = await statusOf(page);
    assert.ok(refused.text.startsWith(`${words(new Uint8Array(utf32))}.`), refused.text);
    assert.match(refused.kind, /error/);
    assert.equal(await page.$eval('#download', (button) => button.disabled), true);
    await close(page);
});

test('the page: every row of the table of record cases with its options, pasted and opened', { skip: skip || recordCasesMissing }, async () => {
    const { page, downloads } = await open(PAGE);
    const utf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
    const rows = recordCases().filter(({ options }) => options.keepFinalLineFeed && options.recordsOnly);
    assert.ok(rows.length > 20, `${rows.length} rows`);
    let pasted = 0;
    for (const [i, row] of rows.entries()) {
        // The limit's text as typed; a number field holds only what makes
        // a number, and the page reads what it holds.
        await setLimit(page, row.limit ?? '79');
        const field = await page.$eval('#limit', (input) => input.value);
        const limit = api.parseLimit(field);
        const where = `${row.name} (limit ${row.limit ?? 'none'}, the field ${JSON.stringify(field)})`;
        const answer = api.tidyRecord(row.input, limit, row.options);
        if (field === (row.limit ?? '79')) {
            assert.equal(answer.result, row.result, `${where}: the table and the module`);
        }
        // What the page is to show: the tidy record (for a warning, tidied
        // all the same) and the module's words, error or warning.
        const warned = answer.result === 'not-a-record' || answer.result === 'cut-short';
        const tidy = warned ? api.tidyRecord(row.input, limit, { keepFinalLineFeed: true }).output : answer.output;
        const check = async (how, encoding) => {
            const { text, kind } = await statusOf(page);
            if (tidy === null) {
                assert.ok(text.startsWith(answer.message), `${where}, ${how}: ${text}`);
                assert.match(kind, /error/, `${where}, ${how}`);
                assert.equal(await page.$eval('#output', (element) => element.textContent), '', `${where}, ${how}`);
                assert.equal(await page.$eval('#download', (button) => button.disabled), true, `${where}, ${how}`);
                return;
            }
            assert.equal(text.startsWith(`${answer.message}:`), warned, `${where}, ${how}: ${text}`);
            assert.equal(kind.includes('warning'), warned, `${where}, ${how}: ${kind}`);
            assert.equal(kind.includes('error'), false, `${where}, ${how}`);
            const view = (await shown(page)).text;
            assert.equal(view, new TextDecoder(encoding, { ignoreBOM: true }).decode(tidy), `${where}, ${how}: the view`);
            if (how === 'opened' && tidy.length > 0) {
                assert.ok((await download(page, downloads)).equals(Buffer.from(tidy)), `${where}, ${how}: the download`);
            }
        };

        // Opened: the file's own bytes.
        await openFile(page, `case-${i}.sgf`, row.input);
        await page.waitForFunction((name) => document.querySelector('#input-note').textContent.startsWith(name), {}, `case-${i}.sgf`);
        await check('opened', await page.$eval('#encoding', (select) => select.value || 'utf-8'));

        // Pasted, where a text box holds the same bytes: UTF-8 with no
        // carriage return (which a text box makes a line feed) and no NUL.
        let text = null;
        try {
            text = utf8.decode(row.input);
        } catch {
            // no UTF-8: only opened
        }
        if (text === null || text === '' || /[\r\0]/.test(text)) {
            continue;
        }
        pasted++;
        await page.$eval('#input', (box) => {
            box.value = '';
        });
        await page.focus('#input');
        await page.keyboard.sendCharacter(text);
        await check('pasted', 'utf-8');
    }
    assert.ok(pasted > 10, `${pasted} rows pasted`);
    await close(page);
});

// Return the zip's entries: { name: bytes }.
function entriesOf(zip) {
    return Object.fromEntries(Object.entries(unzipSync(new Uint8Array(zip))).map(([name, bytes]) => [name, Buffer.from(bytes)]));
}

// Return the batch's lines: [class, text] each.
function batchLines(page) {
    return page.$$eval('#batch-list li', (items) => items.map((item) => [item.className, item.textContent]));
}

// Return the batch's summary: its text and kind.
function batchStatusOf(page) {
    return page.$eval('#batch-status', (element) => ({ text: element.textContent, kind: element.className }));
}

// Opens the record of the batch's line that shows path, and waits for the
// panes to show it.
async function openLine(page, path) {
    const buttons = await page.$$('#batch-list li button.open');
    for (const button of buttons) {
        if ((await button.evaluate((element) => element.textContent)) === path) {
            await button.click();
            await page.waitForFunction((name) => document.querySelector('#input-note').textContent.startsWith(`${name}:`), {}, path);
            return;
        }
    }
    throw new Error(`no line for ${path}`);
}

test('the page tidies several files, and a folder, into one zip with a line for each that opens its record', { skip }, async () => {
    const { page, downloads } = await open(PAGE);
    await setLimit(page, 20);
    const tidied = async (bytes) => (await runCli(['20'], bytes)).stdout;
    const already = await tidied(Buffer.from(RECORD, 'utf8'));

    // A record open before: the batch takes its place in the panes.
    await openFile(page, 'before.sgf', LATIN1);
    await page.waitForFunction(() => document.querySelector('#input-note').textContent.startsWith('before.sgf'));

    // Files chosen together: each tidied, kept as it was, or refused; the
    // zip holds them all under their names, one name twice made distinct.
    const files = {
        'game.sgf': Buffer.from(RECORD, 'utf8'),
        'tidy.sgf': already,
        'utf16.sgf': UTF16,
        'notes.txt': Buffer.from('Bring the clocks on Friday.\n'),
        'Weiß gegen Schwarz.sgf': LATIN1,
    };
    await openFiles(page, files);
    await page.waitForFunction(() => !document.querySelector('#batch').hidden);
    assert.equal(await page.$eval('#input', (box) => box.value), '', 'the record open before is no longer shown');
    assert.equal(await page.$eval('#output', (element) => element.textContent), '');
    assert.deepEqual(await batchLines(page), [
        ['tidied', 'game.sgf: tidied'],
        ['unchanged', 'tidy.sgf: unchanged'],
        ['refused', `utf16.sgf: ${words(new Uint8Array(UTF16))}, left as it was`],
        ['left', `notes.txt: ${words('notes', 79, { recordsOnly: true })}, left as it was`],
        ['tidied', 'Weiß gegen Schwarz.sgf: tidied'],
    ]);
    const summary = await batchStatusOf(page);
    assert.match(summary.text, /^5 records at limit 20: 2 tidied, 1 unchanged, 2 left as they were \(1 in an unsupported encoding, 1 with no game tree\)\./);
    assert.equal(summary.kind, 'note', 'records left as they were are no failure');
    const zip = await downloadFile(page, downloads, '#zip');
    assert.equal(zip.name, 'records-tidy.zip');
    const entries = entriesOf(zip.bytes);
    assert.deepEqual(Object.keys(entries).sort(), Object.keys(files).sort());
    for (const [name, bytes] of Object.entries(files)) {
        const want = name === 'utf16.sgf' || name === 'notes.txt' ? bytes : await tidied(bytes);
        assert.ok(entries[name].equals(want), name);
    }

    // A line opens its record: before in the box, after in the view, the
    // download the command line's bytes; its line marked.
    await openLine(page, 'Weiß gegen Schwarz.sgf');
    assert.equal(await page.$eval('#input', (box) => box.value), LATIN1.toString('latin1'));
    assert.equal((await shown(page)).text, (await tidied(LATIN1)).toString('latin1'));
    assert.ok((await download(page, downloads)).equals(await tidied(LATIN1)));
    assert.deepEqual(await page.$$eval('#batch-list li[aria-current]', (items) => items.map((item) => item.textContent)),
        ['Weiß gegen Schwarz.sgf: tidied']);
    assert.equal(await page.$eval('#batch', (section) => section.hidden), false, 'the batch stays open');
    await openLine(page, 'utf16.sgf');
    assert.match((await statusOf(page)).text, /UTF-16LE/);
    await openLine(page, 'game.sgf');
    assert.equal(await page.$eval('#input', (box) => box.value), RECORD);
    assert.equal((await shown(page)).text, already.toString('utf8'));

    // A new limit tidies them again; the record open stays marked.
    await setLimit(page, 79);
    assert.match((await batchStatusOf(page)).text, /at limit 79/);
    assert.equal((await shown(page)).text, (await runCli([], Buffer.from(RECORD, 'utf8'))).stdout.toString('utf8'));
    assert.equal(await page.$$eval('#batch-list li[aria-current]', (items) => items.length), 1);
    await page.screenshot({ path: screenshotPath('web-page.png') });

    // A folder: its records, in their folders, names kept.
    const folder = join(mkdtempSync(join(work, 'folder-')), 'Klub');
    const records = {
        'a.sgf': Buffer.from(RECORD, 'utf8'),
        '2026/b.SGF': LATIN1,
        '2026/Frühjahr/c d.sgf': Buffer.from('(;GM[1] ;B[aa] ;W[bb])'),
        '2026/Frühjahr/e.sgf': UTF16,
    };
    for (const [name, bytes] of Object.entries(records)) {
        mkdirSync(dirname(join(folder, name)), { recursive: true });
        writeFileSync(join(folder, name), bytes);
    }
    writeFileSync(join(folder, '2026', 'photo.jpg'), Buffer.from([0xff, 0xd8, 0xff]));
    const input = await page.$('#folder');
    await input.uploadFile(folder);
    await page.waitForFunction(() => /^4 records/.test(document.querySelector('#batch-status').textContent));
    assert.equal(await page.$eval('#input', (box) => box.value), '', 'the record open before is no longer shown');
    const names = (await batchLines(page)).map(([, text]) => text.split(': ')[0]);
    assert.deepEqual(names, Object.keys(records).map((name) => `Klub/${name}`).sort(), 'in the order of their paths');
    const folderZip = await downloadFile(page, downloads, '#zip');
    assert.equal(folderZip.name, 'Klub-tidy.zip');
    const inFolder = entriesOf(folderZip.bytes);
    assert.deepEqual(Object.keys(inFolder).sort(), names);
    for (const [name, bytes] of Object.entries(records)) {
        const want = name.endsWith('e.sgf') ? bytes : (await runCli([], bytes)).stdout;
        assert.ok(inFolder[`Klub/${name}`].equals(want), name);
    }
    await openLine(page, 'Klub/2026/Frühjahr/c d.sgf');
    assert.equal((await shown(page)).text, '(;GM[1];B[aa];W[bb])');

    // Files dropped together: a batch too; one file opened alone closes it.
    await page.evaluate((one, two) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(one)], 'one.sgf'));
        transfer.items.add(new File([new Uint8Array(two)], 'two.sgf'));
        document.querySelector('main').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, [...Buffer.from('(; B[aa] )')], [...Buffer.from('(;B[aa])')]);
    await page.waitForFunction(() => /^2 records/.test(document.querySelector('#batch-status').textContent));
    assert.deepEqual(await batchLines(page), [['tidied', 'one.sgf: tidied'], ['unchanged', 'two.sgf: unchanged']]);
    await openFile(page, 'alone.sgf', Buffer.from(RECORD, 'utf8'));
    await page.waitForFunction(() => document.querySelector('#batch').hidden);
    await close(page);
});

// A zip of records as others make them: folders, a file that is no
// record, a directory entry, stored and deflated entries.
const ZIPPED = {
    'Club 2026/round 1.sgf': Buffer.from(RECORD, 'utf8'),
    'Club 2026/round 2.SGF': LATIN1,
    'Club 2026/Frühjahr/refused.sgf': UTF16,
    'Club 2026/Frühjahr/tidy.sgf': Buffer.from('(;B[aa])'),
    'top.sgf': Buffer.from('(;GM[1]\n;B[aa]\n;W[bb])'),
};

test('the page tidies a zip of records, opened or dropped, into a zip of the same paths', { skip }, async () => {
    const { page, downloads } = await open(PAGE);
    const made = zipSync({
        ...Object.fromEntries(Object.entries(ZIPPED).map(([name, bytes], i) => [name, [new Uint8Array(bytes), { level: i % 2 ? 0 : 6 }]])),
        'Club 2026/readme.txt': new TextEncoder().encode('Not a record.'),
        'Club 2026/empty/': new Uint8Array(0),
    });
    const path = join(mkdtempSync(join(work, 'zip-')), 'Club records.zip');
    writeFileSync(path, made);
    const expected = {};
    for (const [name, bytes] of Object.entries(ZIPPED)) {
        const run = await runCli([], bytes);
        expected[name] = run.status === 0 ? Buffer.concat([run.stdout, bytes.at(-1) === 0x0a ? Buffer.from('\n') : Buffer.alloc(0)]) : bytes;
    }
    expected['Club 2026/Frühjahr/tidy.sgf'] = ZIPPED['Club 2026/Frühjahr/tidy.sgf'];

    // Opened alone: a batch of its records, in the order of their paths.
    const check = async () => {
        await page.waitForFunction(() => /^5 records/.test(document.querySelector('#batch-status').textContent));
        const lines = await batchLines(page);
        assert.deepEqual(lines.map(([, text]) => text.split(': ')[0]), Object.keys(ZIPPED).sort());
        assert.match((await batchStatusOf(page)).text, /3 tidied, 1 unchanged, 1 left as it was \(1 in an unsupported encoding\)/);
        const zip = await downloadFile(page, downloads, '#zip');
        assert.equal(zip.name, 'Club records-tidy.zip');
        const entries = entriesOf(zip.bytes);
        assert.deepEqual(Object.keys(entries).sort(), Object.keys(ZIPPED).sort(), 'the same paths');
        for (const [name, bytes] of Object.entries(expected)) {
            assert.ok(entries[name].equals(bytes), name);
        }
    };
    await (await page.$('#file')).uploadFile(path);
    await check();
    await openLine(page, 'Club 2026/round 2.SGF');
    assert.equal((await shown(page)).text, expected['Club 2026/round 2.SGF'].toString('latin1'));

    // Dropped: the same.
    await openFile(page, 'alone.sgf', Buffer.from('(;B[aa])'));
    await page.waitForFunction(() => document.querySelector('#batch').hidden);
    await page.evaluate((bytes) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(bytes)], 'Club records.zip'));
        document.querySelector('main').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, [...made]);
    await check();

    // A file named .zip that is none: said so, as an error.
    await openFiles(page, { 'broken.zip': Buffer.from('PK not really') });
    await page.waitForFunction(() => /broken\.zip could not be read as a zip/.test(document.querySelector('#batch-status').textContent));
    assert.match((await batchStatusOf(page)).kind, /error/);
    await close(page);
});

// The tools that unpack the zips the page writes, each into a folder:
// Info-ZIP unzip, Python's zipfile and 7-Zip, as a user runs them.
// (7-Zip is 7z in Debian's p7zip-full, 7zz in its 7zip.)
const onPath = (name) => (process.env.PATH || '').split(':').some((folder) => folder !== '' && existsSync(join(folder, name)));
const sevenZip = ['7z', '7zz'].find(onPath);
const UNZIPPERS = [
    ['unzip', (zip, to) => ['unzip', ['-q', zip, '-d', to]]],
    ['python3', (zip, to) => ['python3', ['-m', 'zipfile', '-e', zip, to]]],
    ['7-Zip', (zip, to) => [sevenZip, ['x', '-bd', '-y', `-o${to}`, zip]]],
];
const unzippersMissing = [...['unzip', 'python3'].filter((name) => !onPath(name)), ...(sevenZip ? [] : ['7z'])];

// Return the files under folder, by their paths from it.
function filesUnder(folder, prefix = '') {
    return readdirSync(folder).flatMap((name) => {
        const path = join(folder, name);
        return statSync(path).isDirectory() ? filesUnder(path, `${prefix}${name}/`) : [`${prefix}${name}`];
    });
}

// The corpus's records whose names are not ASCII (Chinese, in its
// folders): their paths.
function corpusNamesNotAscii() {
    if (!existsSync(corpusDir)) {
        return [];
    }
    return filesUnder(corpusDir).filter((path) => isRecordName(path) && /[^\x00-\x7f]/.test(path)).map((path) => join(corpusDir, path));
}
const isRecordName = (path) => /\.sgf$/i.test(path);
const namesSkip = skip ||
    (unzippersMissing.length > 0 ? `missing ${unzippersMissing.join(', ')} (install Debian's unzip and 7zip)` : false) ||
    (corpusNamesNotAscii().length === 0 ? `no records with names not ASCII in the corpus at ${corpusDir}` : false);

test('the zip the page writes keeps its names in unzip, Python\'s zipfile and 7-Zip', { skip: namesSkip }, async () => {
    const { page, downloads } = await open(PAGE);
    // The corpus's records by their own names; Japanese names, and one of
    // a space, "#" and "%", made here.
    const own = mkdtempSync(join(work, 'names-'));
    const made = { '囲碁の記録 ひふみ.sgf': SJIS, 'カタカナ名 第3局.sgf': Buffer.from('(;B[aa] )'), 'a b #1 %20 100%.sgf': LATIN1 };
    for (const [name, bytes] of Object.entries(made)) {
        writeFileSync(join(own, name), bytes);
    }
    const paths = [...corpusNamesNotAscii(), ...Object.keys(made).map((name) => join(own, name))];
    await (await page.$('#file')).uploadFile(...paths);
    await page.waitForFunction((n) => new RegExp(`^${n} records`).test(document.querySelector('#batch-status').textContent), {}, paths.length);
    const names = (await batchLines(page)).map(([, text]) => text.split(': ')[0]);
    assert.ok(names.some((name) => /[\u4e00-\u9fff]/.test(name)) && names.includes('a b #1 %20 100%.sgf'));
    const zip = await downloadFile(page, downloads, '#zip');
    const written = entriesOf(zip.bytes);
    assert.deepEqual(Object.keys(written).sort(), [...names].sort());

    // Each entry made on Unix (host 3), flagged UTF-8 where its name is
    // not ASCII, as zipfile writes them: read from the central directory.
    const bytes = zip.bytes;
    let at = bytes.lastIndexOf(Buffer.from('PK\x05\x06', 'latin1'));
    const count = bytes.readUInt16LE(at + 10);
    at = bytes.readUInt32LE(at + 16);
    for (let i = 0; i < count; i++) {
        const name = bytes.subarray(at + 46, at + 46 + bytes.readUInt16LE(at + 28)).toString('utf8');
        assert.equal(bytes[at + 5], 3, `${name}: made on Unix`);
        assert.equal(Boolean(bytes.readUInt16LE(at + 8) & 0x800), /[^\x00-\x7f]/.test(name), `${name}: the UTF-8 flag`);
        assert.equal(bytes.readUInt32LE(at + 38) >>> 16, 0o100644, `${name}: a plain file, rw-r--r--`);
        at += 46 + bytes.readUInt16LE(at + 28) + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
    }

    // Each tool unpacks the same names and bytes.
    const zipPath = join(own, 'written.zip');
    writeFileSync(zipPath, bytes);
    for (const [tool, command] of UNZIPPERS) {
        const to = mkdtempSync(join(work, `${tool}-`));
        const [program, args] = command(zipPath, to);
        execFileSync(program, args, { env: { ...process.env, LC_ALL: 'C.UTF-8' }, stdio: ['ignore', 'pipe', 'pipe'] });
        assert.deepEqual(filesUnder(to).sort(), Object.keys(written).sort(), `${tool} keeps the names`);
        for (const [name, data] of Object.entries(written)) {
            assert.ok(readFileSync(join(to, name)).equals(data), `${tool}: ${name}`);
        }
    }
    await close(page);
});
