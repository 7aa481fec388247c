// SPDX-License-Identifier: MIT
// The page: the record (pasted text, or a file's own bytes) is tidied at
// the limit on every change, shown line by line against the limit in the
// encoding it names, and offered for copying (as text) and for download
// (as the exact bytes). Several files, a folder or a zip of records are
// tidied together, with a line for each that opens its record in the
// panes, into one zip file that keeps their names and folders. The module
// decides, and words, everything about a record:
// tidyRecord with the final line feed kept and records only, as
// sgfreflow-files tidies them, and parseLimit on the limit's text.
// sgfreflow.js gives the engine's API and fflate's zipSync and unzipSync.
'use strict';

(function () {
    const $ = (id) => document.getElementById(id);
    const inputBox = $('input');
    const inputNote = $('input-note');
    const fileInput = $('file');
    const folderInput = $('folder');
    const limitInput = $('limit');
    const output = $('output');
    const status = $('status');
    const shownAs = $('shown-as');
    const encodingSelect = $('encoding');
    const copyButton = $('copy');
    const downloadButton = $('download');
    const batchSection = $('batch');
    const batchStatus = $('batch-status');
    const batchList = $('batch-list');
    const zipButton = $('zip');

    const MAX_SHOWN_LINES = 20000; // the view's lines; the download has all
    const EMPTY = 'Paste a record, or open or drop files.';

    // The encodings offered for showing a record, by the names that
    // TextDecoder gives them.
    const ENCODINGS = [
        ['utf-8', 'UTF-8'],
        ['windows-1252', 'Western (windows-1252, ISO-8859-1)'],
        ['iso-8859-2', 'Central European (ISO-8859-2)'],
        ['windows-1250', 'Central European (windows-1250)'],
        ['windows-1251', 'Cyrillic (windows-1251)'],
        ['koi8-r', 'Cyrillic (KOI8-R)'],
        ['windows-1253', 'Greek (windows-1253)'],
        ['windows-1254', 'Turkish (windows-1254)'],
        ['gbk', 'Chinese, simplified (GBK, GB2312)'],
        ['gb18030', 'Chinese, simplified (GB18030)'],
        ['big5', 'Chinese, traditional (Big5)'],
        ['shift_jis', 'Japanese (Shift_JIS)'],
        ['euc-jp', 'Japanese (EUC-JP)'],
        ['euc-kr', 'Korean (EUC-KR)'],
        ['windows-874', 'Thai (windows-874)'],
        ['windows-1258', 'Vietnamese (windows-1258)'],
    ];

    const loaded = globalThis.sgfreflow || { api: null, failure: new Error('sgfreflow.js is missing') };
    const api = loaded.api;

    let file = null; // { name, bytes } while the input is a file as it was read
    let chosen = null; // the encoding the user chose to show the file in
    let tidy = null; // the tidied bytes, or null
    let tidyText = ''; // those bytes as shown
    let batch = null; // { records: [{ path, bytes, result }], zip } of the records opened together
    let batchShown = null; // the record of the batch that the panes show

    // Shows a message under the output; kind: 'error', 'warning' or none.
    function say(text, kind) {
        status.textContent = text;
        status.classList.toggle('error', kind === 'error');
        status.classList.toggle('warning', kind === 'warning');
    }

    // Return the name that TextDecoder gives the encoding of label (as a
    // record's CA names it: "UTF-8", "GB2312", "ISO8859_1"), or null where
    // the browser knows no such encoding.
    function knownEncoding(label) {
        for (const tried of [label, label.replace(/_/g, '-')]) {
            try {
                return new TextDecoder(tried.trim()).encoding;
            } catch {
                // not a label this browser knows
            }
        }
        return null;
    }

    // Return the encoding a record names in its CA property, if any.
    function namedEncoding(bytes) {
        const head = new TextDecoder('windows-1252').decode(bytes.subarray(0, 65536));
        const found = /(?:^|[^A-Za-z])CA\s*\[([^\]\\]*)\]/.exec(head);
        return found ? found[1] : null;
    }

    // Return the encoding to show bytes in, unless the user chose one: UTF-8
    // when they are valid UTF-8; else the one the record names, where the
    // browser knows it; else UTF-8 when more of their characters beyond
    // ASCII are valid UTF-8 than not (a few bad bytes), else windows-1252,
    // which shows any bytes (and is what browsers make of ISO-8859-1).
    function displayEncoding(bytes) {
        try {
            new TextDecoder('utf-8', { fatal: true }).decode(bytes);
            return 'utf-8';
        } catch {
            // not valid UTF-8
        }
        const named = namedEncoding(bytes);
        const known = named === null ? null : knownEncoding(named);
        if (known !== null && !known.startsWith('utf-16')) {
            return known;
        }
        const text = new TextDecoder('utf-8').decode(bytes);
        let good = 0;
        let bad = 0;
        for (const c of text) {
            if (c === '\ufffd') {
                bad++;
            } else if (c > '\x7f') {
                good++;
            }
        }
        return good > bad ? 'utf-8' : 'windows-1252';
    }

    // Return bytes as text in encoding, with a leading mark kept (a
    // refused encoding's mark says only what the encoding is: dropped).
    function decode(bytes, encoding, refused = false) {
        try {
            return new TextDecoder(encoding, { ignoreBOM: !refused }).decode(bytes);
        } catch {
            return '';
        }
    }

    // Return the name of an encoding as the list shows it.
    function encodingTitle(encoding) {
        const listed = ENCODINGS.find(([name]) => name === encoding);
        return listed ? listed[1] : encoding;
    }

    // The options of every record tidied here: a final line feed kept,
    // and what is no game record, or is cut short, refused.
    const OPTIONS = { keepFinalLineFeed: true, recordsOnly: true };

    // Return the limit typed, as the module reads the field's text.
    function typedLimit() {
        return api.parseLimit(limitInput.value);
    }

    // Return what the module makes of bytes at limit, tidied all the same
    // where it is no game record or is cut short: { tidied, warning }, the
    // module's answer and its message of that refusal (or null).
    function tidyShown(bytes, limit) {
        const answer = api.tidyRecord(bytes, limit, OPTIONS);
        if (answer.result !== 'not-a-record' && answer.result !== 'cut-short') {
            return { tidied: answer, warning: null };
        }
        const all = api.tidyRecord(bytes, limit, { keepFinalLineFeed: true });
        return { tidied: all, warning: answer.message };
    }

    // Return the input's bytes: the file's as read, else the text as UTF-8.
    function inputBytes() {
        return file ? file.bytes : new TextEncoder().encode(inputBox.value);
    }

    // Return the encoding the file is shown in.
    function fileEncoding() {
        return chosen || displayEncoding(file.bytes);
    }

    // Fills the view with the lines of text, each longer than limit bytes
    // marked; returns how many there are and how many are marked.
    function show(text, bytes, limit) {
        const lines = document.createElement('span');
        lines.className = 'lines';
        let over = 0;
        let from = 0; // the line's first byte
        const parts = text.split('\n');
        parts.forEach((line, i) => {
            let end = bytes.indexOf(0x0a, from);
            if (end < 0) {
                end = bytes.length;
            }
            const long = limit > 0 && end - from > limit;
            over += long ? 1 : 0;
            from = end + 1;
            if (i < MAX_SHOWN_LINES) {
                const span = document.createElement('span');
                span.className = long ? 'line over' : 'line';
                span.textContent = line;
                lines.append(span);
            }
        });
        output.replaceChildren(lines);
        output.style.setProperty('--limit', String(Math.max(limit, 0)));
        output.classList.toggle('no-guide', limit < 0);
        return { over, count: parts.length };
    }

    // Offers the list of encodings, with encoding chosen, while a file is
    // the input.
    function offerEncodings(encoding) {
        shownAs.hidden = file === null;
        if (file === null) {
            return;
        }
        const names = ENCODINGS.map(([name]) => name);
        if (!names.includes(encoding)) {
            names.push(encoding);
        }
        encodingSelect.replaceChildren(
            ...names.map((name) => new Option(encodingTitle(name), name, false, name === encoding)),
        );
    }

    // Tidies the input at the limit and shows the result, or the module's
    // words where it refuses: a bad limit, a refused encoding (with what to
    // do about it), a fault. Text with no game tree, or cut short inside a
    // value, is tidied all the same, with the module's words as a warning.
    function update() {
        if (api === null) {
            return;
        }
        tidy = null;
        copyButton.disabled = true;
        downloadButton.disabled = true;
        const limit = typedLimit();
        const bytes = inputBytes();
        const { tidied, warning } = tidyShown(bytes, limit);
        if (tidied.output === null) {
            output.replaceChildren();
            const advice = tidied.result === 'refused-encoding'
                ? '. This record cannot be tidied byte by byte: save it as UTF-8 (or its 8-bit encoding) and open it again.'
                : '';
            say(tidied.message + advice, 'error');
            return;
        }
        tidy = tidied.output;
        const encoding = file ? fileEncoding() : 'utf-8';
        tidyText = decode(tidy, encoding);
        const { over, count } = show(tidyText, tidy, limit);
        copyButton.disabled = tidy.length === 0;
        downloadButton.disabled = tidy.length === 0;
        if (bytes.length === 0 && file === null) {
            say(EMPTY);
            return;
        }
        const parts = [`${tidy.length} bytes in ${count} lines`];
        if (limit > 0) {
            parts.push(over === 0 ? `none longer than ${limit}` : `${over} longer than ${limit}, marked`);
        }
        if (count > MAX_SHOWN_LINES) {
            parts.push(`the first ${MAX_SHOWN_LINES} shown`);
        }
        parts.push(`shown as ${encodingTitle(encoding)}`);
        const summary = parts.join('; ') + '.';
        if (warning !== null) {
            say(`${warning}: it is tidied all the same, but check that it is the record you meant. ${summary}`,
                'warning');
        } else {
            say(summary);
        }
    }

    // Brings the tidied record and its status into view, where they are
    // below the fold (on a phone) after a file or a paste.
    function showResult() {
        const bottom = status.getBoundingClientRect().bottom;
        if (bottom > window.innerHeight || bottom < 0) {
            status.scrollIntoView({ block: 'end' });
        }
    }

    // Makes the file of that name and bytes the input, as they are.
    function showFile(name, bytes) {
        file = { name, bytes };
        chosen = null;
        const refused = api.refusedEncoding(bytes);
        const encoding = refused ? refused.toLowerCase() : fileEncoding();
        inputBox.value = decode(bytes, encoding, refused !== null);
        if (refused) {
            shownAs.hidden = true;
        } else {
            offerEncodings(encoding);
        }
        noteFile(name, bytes.length, refused || encoding);
        update();
        showResult();
    }

    // Takes one file as the input.
    async function openFile(picked) {
        const bytes = new Uint8Array(await picked.arrayBuffer());
        closeBatch();
        showFile(picked.name, bytes);
    }

    // Empties the panes: the record that was open is no longer shown.
    function clearPanes() {
        file = null;
        chosen = null;
        inputBox.value = '';
        offerEncodings(null);
        inputNote.textContent = EMPTY;
        update();
    }

    // Says under the input which file it shows, and in which encoding.
    function noteFile(name, size, encoding) {
        inputNote.textContent = `${name}: ${size} bytes, shown as ${encodingTitle(encoding)}. ` +
            'The file\'s own bytes are tidied; editing the text here tidies the text as UTF-8 instead.';
    }

    // ---- Several records ----

    // Whether a file in a folder or a zip is a record: its name ends in
    // ".sgf", in any letter case; and whether a file opened is a zip.
    const isRecord = (name) => /\.sgf$/i.test(name);
    const isZip = (name) => /\.zip$/i.test(name);

    // How a batch's line and its summary name each of the module's
    // results: the line's class, and why a record was left as it was.
    const BATCH_WORDS = {
        tidied: ['tidied', null],
        unchanged: ['unchanged', null],
        'refused-encoding': ['refused', 'in an unsupported encoding'],
        'not-a-record': ['left', 'with no game tree'],
        'cut-short': ['cut', 'cut short'],
        faulty: ['faulty', 'not tidied (a fault)'],
    };

    // The entries of the zip the page writes: made on Unix (host 3), as
    // plain files readable by all, so that every unzip reads their names
    // as the UTF-8 that fflate flags them as (on MS-DOS, host 0, Info-ZIP
    // unzip reads them in a DOS code page).
    const ZIP_ENTRY = { os: 3, attrs: 0o100644 << 16 };

    // Return what becomes of bytes at limit: { what, detail, bytes,
    // answer } with what the class of its line, the detail it shows (the
    // module's words where the record is left), the bytes that go into the
    // zip (the record as it was, unless tidied) and the module's answer.
    function tidyOne(bytes, limit) {
        const answer = api.tidyRecord(bytes, limit, OPTIONS);
        const [what] = BATCH_WORDS[answer.result] || [answer.result];
        if (answer.result === 'tidied') {
            return { what, detail: 'tidied', bytes: answer.output, answer };
        }
        const detail = answer.message === null ? what : `${answer.message}, left as it was`;
        return { what, detail, bytes, answer };
    }

    // Return paths with each name that comes again made different, as
    // "a (2).sgf".
    function distinct(paths) {
        const taken = new Set();
        return paths.map((path) => {
            let name = path;
            for (let n = 2; taken.has(name.toLowerCase()); n++) {
                name = path.replace(/(\.[^./]*)?$/, (end) => ` (${n})${end}`);
            }
            taken.add(name.toLowerCase());
            return name;
        });
    }

    // Tidies the batch at the limit and lists what became of each record,
    // each line a button that opens its record in the panes. The summary
    // counts them; it is an error only where something failed (a bad
    // limit, a fault), not where records were left as they were.
    function updateBatch() {
        if (batch === null) {
            return;
        }
        const limit = typedLimit();
        zipButton.disabled = true;
        batchList.replaceChildren();
        const counts = new Map(Object.keys(BATCH_WORDS).map((result) => [result, 0]));
        for (const record of batch.records) {
            record.result = tidyOne(record.bytes, limit);
            const result = record.result.answer.result;
            if (result === 'invalid-limit') {
                batchList.replaceChildren();
                batchStatus.textContent = record.result.answer.message;
                batchStatus.className = 'note error';
                return;
            }
            counts.set(result, (counts.get(result) || 0) + 1);
            const line = document.createElement('li');
            line.className = record.result.what;
            const opener = document.createElement('button');
            opener.type = 'button';
            opener.className = 'open';
            opener.textContent = record.path;
            opener.addEventListener('click', () => showBatchRecord(record));
            const what = document.createElement('span');
            what.className = 'what';
            what.textContent = record.result.detail;
            line.append(opener, ': ', what);
            if (record === batchShown) {
                line.setAttribute('aria-current', 'true');
            }
            batchList.append(line);
        }
        const why = [];
        let left = 0;
        for (const [result, count] of counts) {
            const [, words] = BATCH_WORDS[result] || [result, result];
            if (words !== null && count > 0) {
                why.push(`${count} ${words}`);
                left += count;
            }
        }
        const n = batch.records.length;
        const parts = [`${counts.get('tidied')} tidied`, `${counts.get('unchanged')} unchanged`];
        if (left > 0) {
            parts.push(`${left} left as ${left === 1 ? 'it was' : 'they were'} (${why.join(', ')})`);
        }
        batchStatus.textContent = n === 0
            ? 'No records here: the records of a folder or a zip are its files whose names end in .sgf.'
            : `${n} ${n === 1 ? 'record' : 'records'} at limit ${limit}: ${parts.join(', ')}. ` +
              'The zip holds them all, in their folders, each tidied or as it was. ' +
              'Choose a record to see it before and after.';
        batchStatus.className = counts.get('faulty') > 0 ? 'note error' : 'note';
        zipButton.disabled = n === 0;
    }

    // Shows a record of the batch in the panes, and marks its line.
    function showBatchRecord(record) {
        batchShown = record;
        for (const line of batchList.children) {
            line.toggleAttribute('aria-current', line.firstChild.textContent === record.path);
        }
        showFile(record.path, record.bytes);
    }

    // Return a folder's records in the order of their paths.
    const byPath = (records) => records.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));

    // Return the records of a zip's bytes, [{ path, bytes }] in the order
    // of their paths; throws where they are no zip that fflate reads.
    function zipRecords(bytes) {
        const entries = loaded.unzipSync(bytes, { filter: (entry) => isRecord(entry.name) });
        return byPath(Object.entries(entries).map(([path, data]) => ({ path, bytes: data })));
    }

    // Takes records opened together, [{ path, file }], a zip's records in
    // its place, and clears the panes. A zip alone names the zip written.
    async function openBatch(picked) {
        const found = [];
        for (const { path, file: one } of picked) {
            const bytes = new Uint8Array(await one.arrayBuffer());
            if (!isZip(path)) {
                found.push({ path, bytes });
                continue;
            }
            try {
                found.push(...zipRecords(bytes));
            } catch (error) {
                closeBatch();
                clearPanes();
                batchSection.hidden = false;
                batchStatus.textContent = `${path} could not be read as a zip: ${error.message}.`;
                batchStatus.className = 'note error';
                return;
            }
        }
        const paths = distinct(found.map(({ path }) => path));
        const single = picked.length === 1 && isZip(picked[0].path);
        batch = {
            records: found.map(({ bytes }, i) => ({ path: paths[i], bytes })),
            zip: single ? picked[0].path.replace(/^.*\//, '').replace(/\.zip$/i, '-tidy.zip') : null,
        };
        batchShown = null;
        batchSection.hidden = false;
        clearPanes();
        updateBatch();
        batchSection.scrollIntoView({ block: 'start' });
    }

    function closeBatch() {
        batch = null;
        batchShown = null;
        batchSection.hidden = true;
        batchList.replaceChildren();
        batchStatus.textContent = '';
    }

    // Takes files chosen or dropped: one record is the input; more, or a
    // zip, a batch.
    function openFiles(files) {
        if (files.length === 1 && !isZip(files[0].name)) {
            openFile(files[0]);
        } else if (files.length > 0) {
            openBatch(files.map((one) => ({ path: one.name, file: one })));
        }
    }

    // Return the files of a dropped entry: a file as it is where it was
    // dropped (top), the records of a folder, and of its folders.
    async function entryFiles(entry, top) {
        if (entry.isFile) {
            if (!top && !isRecord(entry.name)) {
                return [];
            }
            const one = await new Promise((resolve, reject) => entry.file(resolve, reject));
            return [{ path: entry.fullPath.replace(/^\//, ''), file: one }];
        }
        const reader = entry.createReader();
        const found = [];
        for (;;) {
            const some = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
            if (some.length === 0) {
                break;
            }
            for (const child of some) {
                found.push(...(await entryFiles(child, false)));
            }
        }
        return found;
    }

    // Saves bytes as a file of that name.
    function save(bytes, name, type) {
        const url = URL.createObjectURL(new Blob([bytes], { type }));
        const link = document.createElement('a');
        link.href = url;
        link.download = name;
        document.body.append(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 10000);
    }

    zipButton.addEventListener('click', () => {
        const entries = {};
        for (const record of batch.records) {
            entries[record.path] = record.result.bytes;
        }
        const records = batch.records;
        const tops = new Set(records.map((record) => record.path.split('/')[0]));
        const folder = tops.size === 1 && records[0].path.includes('/') ? [...tops][0] : 'records';
        const name = batch.zip || `${folder}-tidy.zip`;
        save(loaded.zipSync(entries, { level: 6, ...ZIP_ENTRY }), name, 'application/zip');
    });
    $('batch-close').addEventListener('click', closeBatch);

    // ---- The controls ----

    inputBox.addEventListener('input', (event) => {
        file = null;
        chosen = null;
        if (batchShown !== null) {
            batchShown = null;
            for (const line of batchList.children) {
                line.removeAttribute('aria-current');
            }
        }
        offerEncodings(null);
        inputNote.textContent = 'The text here is tidied as UTF-8.';
        update();
        if (event.inputType === 'insertFromPaste' || event.inputType === 'insertFromDrop') {
            showResult();
        }
    });
    limitInput.addEventListener('input', () => {
        update();
        updateBatch();
    });
    encodingSelect.addEventListener('change', () => {
        chosen = encodingSelect.value;
        inputBox.value = decode(file.bytes, chosen);
        noteFile(file.name, file.bytes.length, chosen);
        update();
    });
    fileInput.addEventListener('change', () => {
        openFiles([...fileInput.files]);
        fileInput.value = '';
    });
    // A folder can be picked where the browser has a folder picker: one
    // that knows webkitdirectory, with a mouse or the like (a phone's
    // browser knows the attribute but picks files) or the picker of the
    // File System Access API, which only desktop browsers have.
    const picksFolders = 'webkitdirectory' in HTMLInputElement.prototype &&
        ('showDirectoryPicker' in window || matchMedia('(pointer: fine)').matches);
    if (picksFolders) {
        folderInput.addEventListener('change', () => {
            const picked = [...folderInput.files]
                .filter((one) => isRecord(one.name))
                .map((one) => ({ path: one.webkitRelativePath || one.name, file: one }));
            openBatch(byPath(picked));
            folderInput.value = '';
        });
    } else {
        folderInput.remove();
        $('folder-button').remove();
    }

    // Files or folders dropped anywhere on the page.
    document.addEventListener('dragover', (event) => {
        event.preventDefault();
        document.body.classList.add('dragging');
    });
    document.addEventListener('dragleave', (event) => {
        if (event.relatedTarget === null) {
            document.body.classList.remove('dragging');
        }
    });
    document.addEventListener('drop', async (event) => {
        event.preventDefault();
        document.body.classList.remove('dragging');
        // The entries are to be had only while the event is handled.
        const items = [...event.dataTransfer.items].filter((item) => item.kind === 'file');
        const entries = items.map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
        if (entries.length > 0 && entries.every((entry) => entry !== null) && entries.some((entry) => entry.isDirectory)) {
            const found = [];
            for (const entry of entries) {
                found.push(...(await entryFiles(entry, true)));
            }
            openBatch(byPath(found));
        } else {
            openFiles([...event.dataTransfer.files]);
        }
    });

    copyButton.addEventListener('click', async () => {
        try {
            await navigator.clipboard.writeText(tidyText);
        } catch {
            // No clipboard access (an older browser, or none granted): copy
            // the selected view instead.
            const range = document.createRange();
            range.selectNodeContents(output);
            const selection = getSelection();
            selection.removeAllRanges();
            selection.addRange(range);
            document.execCommand('copy');
        }
        say('Copied the tidied record as text.');
    });

    downloadButton.addEventListener('click', () => {
        const name = file ? file.name.replace(/(\.sgf)?$/i, '-tidy.sgf') : 'record-tidy.sgf';
        save(tidy, name, 'application/x-go-sgf');
    });

    if (api === null) {
        say(`The engine could not be loaded: ${loaded.failure.message}`, 'error');
        return;
    }
    document.documentElement.dataset.kernel = api.kernelName();
    update();
    if (inputBox.value === '') {
        say(EMPTY);
    }
})();
