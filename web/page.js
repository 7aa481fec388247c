// SPDX-License-Identifier: MIT
// The page: the record (pasted text, or a file's own bytes) is tidied at
// the limit on every change, shown line by line against the limit, and
// offered for copying (as text) and for download (as the exact bytes).
'use strict';

(function () {
    const $ = (id) => document.getElementById(id);
    const inputBox = $('input');
    const inputNote = $('input-note');
    const fileInput = $('file');
    const limitInput = $('limit');
    const output = $('output');
    const status = $('status');
    const copyButton = $('copy');
    const downloadButton = $('download');

    const MAX_SHOWN_LINES = 20000; // the view's lines; the download has all

    let api = null; // the package's functions, once loaded
    let file = null; // { name, bytes } while the input is a file as it was read
    let tidy = null; // the tidied bytes, or null
    let tidyText = ''; // those bytes as shown

    // Shows a message under the output; an error in red.
    function say(text, error) {
        status.textContent = text;
        status.classList.toggle('error', Boolean(error));
    }

    // Return the encoding a record names in its CA property, if any.
    function namedEncoding(bytes) {
        const head = new TextDecoder('latin1').decode(bytes.subarray(0, 4096));
        const found = /CA\s*\[([^\]]*)\]/.exec(head);
        return found ? found[1].trim() : null;
    }

    // Return bytes decoded for display, and the encoding used: UTF-8 when
    // they are valid UTF-8, else the one the record names, else
    // windows-1252, which decodes any bytes.
    function decodeForDisplay(bytes) {
        const tries = ['utf-8'];
        const named = namedEncoding(bytes);
        if (named) {
            tries.push(named);
        }
        for (const label of tries) {
            try {
                return { text: new TextDecoder(label, { fatal: true }).decode(bytes), encoding: label };
            } catch {
                // not valid in this encoding, or not an encoding's name
            }
        }
        return { text: new TextDecoder('windows-1252').decode(bytes), encoding: 'windows-1252' };
    }

    // Return a record in a refused encoding decoded for display, where the
    // browser knows the encoding (UTF-16), else nothing.
    function decodeRefused(bytes, encoding) {
        try {
            return { text: new TextDecoder(encoding).decode(bytes), encoding };
        } catch {
            return { text: '', encoding };
        }
    }

    // Return the input's bytes: the file's as read, else the text as UTF-8.
    function inputBytes() {
        return file ? file.bytes : new TextEncoder().encode(inputBox.value);
    }

    // Fills the view with the lines of text, each longer than limit bytes
    // marked; returns how many are.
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

    // Tidies the input at the limit and shows the result.
    function update() {
        if (api === null) {
            return;
        }
        tidy = null;
        copyButton.disabled = true;
        downloadButton.disabled = true;
        const limit = limitInput.value.trim() === '' ? NaN : Number(limitInput.value);
        const bytes = inputBytes();
        try {
            tidy = api.reflow(bytes, limit);
        } catch (error) {
            output.replaceChildren();
            if (error instanceof api.UnsupportedEncodingError) {
                say(`This record is in ${error.encoding}, which cannot be tidied byte by byte: ` +
                    'save it as UTF-8 (or its 8-bit encoding) and open it again.', true);
            } else if (error instanceof RangeError) {
                say('The line limit must be a whole number from -32768 to 32767, other than 0.', true);
            } else {
                say(`Could not tidy the record: ${error.message}`, true);
            }
            return;
        }
        const { text, encoding } = decodeForDisplay(tidy);
        tidyText = text;
        const { over, count } = show(text, tidy, limit);
        copyButton.disabled = tidy.length === 0;
        downloadButton.disabled = tidy.length === 0;
        const parts = [`${tidy.length} bytes in ${count} lines`];
        if (limit > 0) {
            parts.push(over === 0 ? `none longer than ${limit}` : `${over} longer than ${limit}, marked`);
        }
        if (count > MAX_SHOWN_LINES) {
            parts.push(`the first ${MAX_SHOWN_LINES} shown`);
        }
        parts.push(`shown as ${encoding}`);
        say(bytes.length === 0 ? 'Paste a record, or open or drop a file.' : parts.join('; ') + '.', false);
    }

    // Takes a file as the input: its bytes as they are.
    async function openFile(picked) {
        const bytes = new Uint8Array(await picked.arrayBuffer());
        file = { name: picked.name, bytes };
        const refused = api.refusedEncoding(bytes);
        const shown = refused ? decodeRefused(bytes, refused) : decodeForDisplay(bytes);
        inputBox.value = shown.text;
        inputNote.textContent = `${picked.name}: ${bytes.length} bytes, shown as ${shown.encoding}. ` +
            'The file\'s own bytes are tidied; editing the text here tidies the text as UTF-8 instead.';
        update();
    }

    inputBox.addEventListener('input', () => {
        file = null;
        inputNote.textContent = 'The text here is tidied as UTF-8.';
        update();
    });
    limitInput.addEventListener('input', update);
    fileInput.addEventListener('change', () => {
        if (fileInput.files.length > 0) {
            openFile(fileInput.files[0]);
        }
        fileInput.value = '';
    });

    // A file dropped anywhere on the page.
    document.addEventListener('dragover', (event) => {
        event.preventDefault();
        document.body.classList.add('dragging');
    });
    document.addEventListener('dragleave', (event) => {
        if (event.relatedTarget === null) {
            document.body.classList.remove('dragging');
        }
    });
    document.addEventListener('drop', (event) => {
        event.preventDefault();
        document.body.classList.remove('dragging');
        if (event.dataTransfer.files.length > 0) {
            openFile(event.dataTransfer.files[0]);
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
        say('Copied the tidied record as text.', false);
    });

    downloadButton.addEventListener('click', () => {
        const name = file ? file.name.replace(/(\.sgf)?$/i, '-tidy.sgf') : 'record-tidy.sgf';
        const url = URL.createObjectURL(new Blob([tidy], { type: 'application/x-go-sgf' }));
        const link = document.createElement('a');
        link.href = url;
        link.download = name;
        document.body.append(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 10000);
    });

    globalThis.sgfreflowReady.then(
        (loaded) => {
            api = loaded;
            document.documentElement.dataset.kernel = api.kernelName();
            update();
            if (inputBox.value === '') {
                say('Paste a record, or open or drop a file.', false);
            }
        },
        (error) => say(`The engine could not be loaded: ${error.message}`, true),
    );
})();
