// SPDX-License-Identifier: MIT
// Generated inputs, made of the bytes that the rules look at, at lengths
// around the engine's 64-byte windows and the module's 64 KiB input buffer:
// both builds, whole and in random pieces, give the command line's bytes.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { builds, cliMissing, difference, feedInPieces, random, runCliOnFiles } from './helpers.js';

const LIMITS = [-1, 1, 7, 79];

// The bytes to draw from, the significant ones often.
const ALPHABET = Buffer.from('[[]]\\\\CC;;AB  \n\n\r\tab(', 'latin1');

// Return an input of size bytes: stretches of values and of text between.
function generate(next, size) {
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i++) {
        const r = next();
        bytes[i] = r < 0.05 ? Math.floor(next() * 256) : ALPHABET[Math.floor(next() * ALPHABET.length)];
    }
    return bytes;
}

test('generated inputs give the command line\'s bytes', { skip: cliMissing }, async () => {
    const next = random(2026);
    const sizes = [];
    for (let i = 0; i < 160; i++) {
        sizes.push(Math.floor(next() * 400));
    }
    for (const edge of [63, 64, 65, 95, 96, 97, 128, 65535, 65536, 65537, 140000]) {
        sizes.push(edge);
    }
    const inputs = sizes.map((size) => generate(next, size));
    const work = mkdtempSync(join(tmpdir(), 'sgfreflow-generated-'));
    try {
        const paths = inputs.map((input, i) => {
            const path = join(work, `${i}.sgf`);
            writeFileSync(path, input);
            return path;
        });
        const results = await runCliOnFiles(paths, LIMITS);
        inputs.forEach((input, i) => {
            LIMITS.forEach((limit, j) => {
                const { status, stdout } = results[i][j];
                assert.equal(status, 0);
                for (const { name, api } of builds) {
                    const where = `input ${i} (${input.length} bytes) at limit ${limit}, ${name} build`;
                    const whole = api.reflow(input, limit);
                    assert.ok(Buffer.from(whole).equals(stdout), `${where}: ${difference(whole, stdout)}`);
                    const pieces = feedInPieces(api, input, limit, next);
                    assert.ok(pieces.equals(stdout), `${where}, in pieces: ${difference(pieces, stdout)}`);
                }
            });
        });
    } finally {
        rmSync(work, { recursive: true, force: true });
    }
});
