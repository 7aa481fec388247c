// SPDX-License-Identifier: MIT
// The JavaScript examples of doc/javascript.md and of the package's own
// README: each block fenced "js" runs as a program of its own, with the
// package as its users import it, and prints exactly the lines that the
// block's comments mark with an arrow ("// → ").
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { root } from './helpers.js';

const PAGES = [join('doc', 'javascript.md'), join('js', 'README.md')];
const index = pathToFileURL(join(root, 'js', 'index.js')).href;

const blocks = (page) =>
    [...readFileSync(join(root, page), 'utf8').matchAll(/^```js\n(.*?)^```$/gms)].map((found) => found[1]);
const marked = (block) => [...block.matchAll(/^\/\/ → (.*)$/gm)].map((found) => found[1]);

test('doc/javascript.md shows what its examples print', () => {
    assert.ok(blocks(PAGES[0]).some((block) => marked(block).length > 0), 'no ```js block marks what it prints');
});

for (const page of PAGES) {
    for (const [number, block] of blocks(page).entries()) {
        test(`${page}, example ${number + 1}: runs and prints what its comments say`, () => {
            const work = mkdtempSync(join(tmpdir(), 'sgfreflow-doc-'));
            try {
                writeFileSync(join(work, 'example.mjs'), block.replaceAll("from 'sgfreflow'", `from '${index}'`));
                const printed = execFileSync(process.execPath, [join(work, 'example.mjs')], { encoding: 'utf8' });
                assert.deepEqual(printed.split('\n').slice(0, -1), marked(block));
            } finally {
                rmSync(work, { recursive: true, force: true });
            }
        });
    }
}
