// SPDX-License-Identifier: MIT
// Every record of the corpus of real records, at three limits, through both
// builds of the module, whole and in random pieces: the bytes must be the
// command line's, and a record the command line refuses must be refused
// with the same encoding's name, which refusedEncoding gives beforehand.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { test } from 'node:test';

import { builds, cliMissing, corpusDir, difference, feedInPieces, random, records, runCliOnFiles } from './helpers.js';

const LIMITS = [79, 20, -1];

const skip = !existsSync(corpusDir)
    ? `the corpus folder ${corpusDir} is absent (set SGFREFLOW_CORPUS_DIR)`
    : cliMissing;

// Return what the module gives on input: { bytes } or { refused: name }.
function outcome(run) {
    try {
        return { bytes: Buffer.from(run()) };
    } catch (error) {
        if (error.name !== 'UnsupportedEncodingError') {
            throw error;
        }
        return { refused: error.encoding };
    }
}

// Return what the command line gives: { bytes } or { refused: name }.
function expectedOutcome(result) {
    if (result.status === 0) {
        return { bytes: result.stdout };
    }
    const refused = /^Unsupported encoding: (\S+)\n\n$/.exec(result.stderr.toString());
    assert.ok(result.status === 4 && refused, `the command line failed: ${result.stderr}`);
    assert.equal(result.stdout.length, 0);
    return { refused: refused[1] };
}

test('corpus records, whole and in pieces, as the command line gives them', { skip }, async (t) => {
    const paths = records(corpusDir);
    assert.ok(paths.length > 0, `no records in ${corpusDir}`);
    const inputs = paths.map((path) => readFileSync(path));
    const results = await runCliOnFiles(paths, LIMITS);
    const next = random(18);
    let refused = 0;
    for (let i = 0; i < inputs.length; i++) {
        const bytes = new Uint8Array(inputs[i]);
        for (let j = 0; j < LIMITS.length; j++) {
            const limit = LIMITS[j];
            const expected = expectedOutcome(results[i][j]);
            refused += expected.refused ? 1 : 0;
            for (const { name, api } of builds) {
                const where = `${paths[i]} at limit ${limit}, ${name} build`;
                assert.equal(api.refusedEncoding(bytes), expected.refused || null, `${where}: refusedEncoding`);
                const whole = outcome(() => api.reflow(bytes, limit));
                const pieces = outcome(() => feedInPieces(api, bytes, limit, next));
                for (const [how, got] of [['whole', whole], ['in pieces', pieces]]) {
                    if (expected.refused) {
                        assert.equal(got.refused, expected.refused, `${where}, ${how}: not refused`);
                    } else {
                        assert.ok(got.bytes, `${where}, ${how}: refused as ${got.refused}`);
                        assert.ok(got.bytes.equals(expected.bytes), `${where}, ${how}: ${difference(got.bytes, expected.bytes)}`);
                    }
                }
            }
        }
    }
    t.diagnostic(`${inputs.length} records at limits ${LIMITS.join(', ')}; ${refused / LIMITS.length} refused`);
});
