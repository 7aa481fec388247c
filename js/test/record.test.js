// SPDX-License-Identifier: MIT
// The table of whole-record cases (tests/record_cases.tsv), which every
// front end runs: each row through tidyRecord on both builds, as bytes and,
// where the input is UTF-8, as a string, with the limit read from its text
// by parseLimit; the result, the tidy bytes, the message and the status as
// the library gives them. Also tidyRecord's own arguments, and parseLimit.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { builds, recordCases, recordCasesMissing } from './helpers.js';

const utf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

// Return bytes as a string, or null where they are no UTF-8.
function asText(bytes) {
    try {
        return utf8.decode(bytes);
    } catch {
        return null;
    }
}

for (const { name: build, api } of builds) {
    test(`${build}: every row of the table of record cases, as bytes and as strings`, { skip: recordCasesMissing }, () => {
        const rows = recordCases();
        assert.ok(rows.length > 50, `${rows.length} rows`);
        let strings = 0;
        for (const row of rows) {
            const where = `${row.name} (limit ${row.limit ?? 'none'}, options ${row.optionsText})`;
            const tidy = (input) =>
                row.limit === null
                    ? api.tidyRecord(input, undefined, row.options)
                    : api.tidyRecord(input, api.parseLimit(row.limit), row.options);
            const kept = row.result === 'tidied' || row.result === 'unchanged';

            const got = tidy(row.input);
            assert.equal(got.result, row.result, where);
            assert.equal(got.message, row.message, `${where}: the message`);
            assert.equal(got.status, row.status, `${where}: the status`);
            if (kept) {
                assert.ok(got.output instanceof Uint8Array, where);
                assert.deepEqual(Buffer.from(got.output), Buffer.from(row.output), `${where}: the output`);
            } else {
                assert.equal(got.output, null, `${where}: no output`);
            }
            if (row.result === 'unchanged') {
                assert.equal(got.output, row.input, `${where}: unchanged gives the input itself`);
            }

            const text = asText(row.input);
            if (text === null) {
                continue;
            }
            strings++;
            const fromText = tidy(text);
            assert.equal(fromText.result, row.result, `${where}, as a string`);
            assert.equal(fromText.message, row.message, `${where}, as a string: the message`);
            assert.equal(fromText.status, row.status, `${where}, as a string: the status`);
            assert.equal(fromText.output, kept ? utf8.decode(row.output) : null, `${where}, as a string: the output`);
        }
        assert.ok(strings > 40, `${strings} rows as strings`);
    });

    test(`${build}: tidyRecord's arguments, its defaults and its refused encodings`, () => {
        // The defaults: the limit 79, no options.
        const long = `(;C[${'word '.repeat(30)}])\n`;
        assert.deepEqual(api.tidyRecord(long), api.tidyRecord(long, 79, {}));
        assert.equal(api.tidyRecord(long).output, api.reflow(long));
        assert.equal(api.tidyRecord('x y').output, 'xy', 'without recordsOnly any bytes are taken');
        assert.equal(api.tidyRecord('x', 79, { recordsOnly: true }).result, 'not-a-record');
        // A number that no limit is does not wrap into range, nor is a
        // fraction cut to a whole number.
        for (const limit of [2 ** 32 + 79, 2 ** 31, -(2 ** 31) - 1, 79.5, NaN, Infinity, -Infinity]) {
            const got = api.tidyRecord('(;B[aa])', limit);
            assert.equal(got.result, 'invalid-limit', `limit ${limit}`);
            assert.equal(got.message, api.tidyRecord('(;B[aa])', 0).message, `limit ${limit}`);
            assert.throws(() => api.reflow('(;B[aa])', limit), RangeError, `reflow at limit ${limit}`);
        }
        for (const limit of ['20', null, 20n]) {
            assert.throws(() => api.tidyRecord('(;)', limit), TypeError, `limit ${String(limit)}`);
        }
        for (const input of [null, [40, 41], new ArrayBuffer(2)]) {
            assert.throws(() => api.tidyRecord(input), TypeError);
        }
        assert.throws(() => api.tidyRecord('(;)', 79, null), TypeError);
        assert.throws(() => api.tidyRecord('(;C[\ud800])'), /U\+D800 at index 4/);
        // The refused encoding is named, and only for that result.
        const utf16 = Uint8Array.of(0xff, 0xfe, 0x28, 0x00);
        assert.equal(api.tidyRecord(utf16).encoding, 'UTF-16LE');
        assert.equal(api.tidyRecord(utf16, 0).encoding, null, 'the limit comes first');
        assert.equal(api.tidyRecord('(;B[aa])').encoding, null);
        // Past the module's input buffer (64 KiB) and the output's first room.
        const big = `(;C[${'a b '.repeat(100000)}] ;B[aa])`;
        assert.equal(api.tidyRecord(big, 20).output, api.reflow(big, 20));
    });

    test(`${build}: parseLimit reads a limit's text as the programs do`, () => {
        const cases = [
            ['79', 79],
            ['20abc', 20],
            [' \t+20', 20],
            ['-1', -1],
            ['-0', 0],
            ['', 0],
            ['abc', 0],
            ['x20', 0],
            ['1.5', 1],
            ['1e3', 1],
        ];
        for (const [text, number] of cases) {
            assert.equal(api.parseLimit(text), number, JSON.stringify(text));
        }
        // Many digits stay out of range, and are no limit.
        const many = api.parseLimit('99999999999999999999');
        assert.equal(api.tidyRecord('(;)', many).result, 'invalid-limit');
        assert.equal(api.parseLimit('-99999999999999999999'), -many);
        assert.equal(api.parseLimit(`${' '.repeat(70000)}42`), 42, 'a text past the input buffer');
        assert.throws(() => api.parseLimit(20), TypeError);
    });
}
