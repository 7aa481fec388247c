// SPDX-License-Identifier: MIT
// The JavaScript examples of doc/javascript.md: each block fenced "js" runs
// as a program of its own, with the package as its users import it, and
// prints the lines that the block's comments mark with an arrow.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { root } from './helpers.js';

const page = readFileSync(join(root, 'doc', 'javascript.md'), 'utf8');
const blocks = [...page.matchAll(/^```js\n(.*?)^```$/gms)].map((found) => found[1]);

test('doc/javascript.md has examples', () => {
    assert.ok(blocks.length > 0, 'doc/javascript.md has no ```js block');
});

for (const [index, block] of blocks.entries()) {
    test(`doc/javascript.md, example ${index + 1}: runs and prints what its comments say`, () => {
        const expected = [...block.matchAll(/^\/\/ → (.*)$/gm)].map((found) => found[1]);
        assert.ok(expected.length > 0, 'the example marks no line that it prints');
        const program = block.replaceAll("from 'sgfreflow'", `from '${pathToFileURL(join(root, 'js', 'index.js'))}'`);
        const work = mkdtempSync(join(tmpdir(), 'sgfreflow-doc-'));
        try {
            writeFileSync(join(work, 'example.mjs'), program);
            const printed = execFileSync(process.execPath, [join(work, 'example.mjs')], { encoding: 'utf8' });
            assert.deepEqual(printed.split('\n').slice(0, -1), expected);
        } finally {
            rmSync(work, { recursive: true, force: true });
        }
    });
}
