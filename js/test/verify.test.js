// SPDX-License-Identifier: MIT
// verify, the second reading of a record and its tidy form, on both builds
// of the module: cases right and wrong, strings and bytes, texts larger
// than the module's input buffer, the wrong arguments, and every record of
// the corpus at two limits with its tidy form and that form with a byte
// changed.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { test } from 'node:test';

import * as sgfreflow from '../index.js';
import { builds, bytes, corpusDir, records } from './helpers.js';

// [record, tidy form, whether it is one]: each way in which a tidy form may
// differ from its record, and faults of each kind.
const CASES = [
    ['(; B [aa] \n ;W [bb]\r\n)', '(;B[aa];W[bb])', true],
    ['(;B[aa];W[bb])', '(\n;B[aa]\n;W[bb])', true],
    ['(;C[a b\nc])', '(;C[a \nb\nc])', true],
    ['', '', true],
    ['(;C[a\\\\] ;B[c])', '(;C[a\\\\];B[c])', true],
    ['(;B[aa])', '(;B[ab])', false],
    ['(;PB[Black Player])', '(;PB[Black \nPlayer])', false],
    ['(;B[a] ;W[b])', '(;B[a] ;W[b])', false],
    ['(;C[a b])', '(;C[ab])', false],
    [';B[a]', '\n;B[a]', false],
    // A record in UTF-16 has no tidy form.
    ['\xff\xfe(\x00;\x00', '\xff\xfe(\x00;\x00', false],
];

const skipCorpus = existsSync(corpusDir) ? false : `the corpus folder ${corpusDir} is absent (set SGFREFLOW_CORPUS_DIR)`;

for (const { name: build, api } of builds) {
    test(`${build}: verify tells tidy forms from faulty ones, as bytes and as strings`, () => {
        for (const [record, tidied, tidy] of CASES) {
            assert.equal(api.verify(bytes(record), bytes(tidied)), tidy, JSON.stringify([record, tidied]));
            if (!record.includes('\xff')) {
                assert.equal(api.verify(record, tidied), tidy, JSON.stringify([record, tidied]));
            }
        }
        assert.equal(api.verify('(;C[ä 你好 b])', '(;C[ä \n你好 \nb])'), true);
    });

    test(`${build}: verify on texts larger than the input buffer`, () => {
        const record = `(;C[${'word '.repeat(40000)}];B[aa])`;
        const tidied = api.reflow(record, 40);
        assert.equal(api.verify(record, tidied), true);
        assert.equal(api.verify(record, tidied.replace('word \nword', 'word word\n')), false);
        // A larger pair after it, and a small one after that.
        const longer = record.repeat(3);
        assert.equal(api.verify(longer, api.reflow(longer, 79)), true);
        assert.equal(api.verify('(;B[aa])', '(;B[aa])'), true);
    });

    test(`${build}: verify takes two strings or two Uint8Arrays`, () => {
        for (const args of [['(;)', bytes('(;)')], [bytes('(;)'), '(;)'], [null, '(;)'], ['(;)'], [[1], [1]]]) {
            assert.throws(() => api.verify(...args), TypeError);
        }
        // A lone surrogate has no UTF-8 form, in either text, as in reflow.
        for (const args of [['(;C[\ud800])', '(;C[\ufffd])'], ['(;C[\ufffd])', '(;C[\udc00])']]) {
            assert.throws(() => api.verify(...args), /lone surrogate/);
        }
    });

    test(`${build}: every record of the corpus and its tidy form`, { skip: skipCorpus }, () => {
        for (const path of records(corpusDir)) {
            const record = new Uint8Array(readFileSync(path));
            if (api.refusedEncoding(record) !== null) {
                assert.equal(api.verify(record, new Uint8Array()), false, path);
                continue;
            }
            for (const limit of [79, -1]) {
                const tidied = api.reflow(record, limit);
                assert.equal(api.verify(record, tidied), true, `${path} at limit ${limit}`);
                if (tidied.length > 0) {
                    const broken = tidied.slice();
                    broken[broken.length >> 1] ^= broken[broken.length >> 1] === 0x2a ? 0x40 : 0x20;
                    assert.equal(api.verify(record, broken), false, `${path} at limit ${limit}`);
                }
            }
        }
    });
}

test('the package exports verify', () => {
    assert.equal(sgfreflow.verify('(; B[aa])', '(;B[aa])'), true);
});
