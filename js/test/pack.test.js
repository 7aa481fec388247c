// SPDX-License-Identifier: MIT
// npm pack gives a tarball of the package alone, which installs offline
// into a new project, and works there as its users import it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { root } from './helpers.js';

const npm = (args, cwd) => execFileSync('npm', args, { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

test('npm pack: a tarball that installs offline into a project and works there', () => {
    const work = mkdtempSync(join(tmpdir(), 'sgfreflow-pack-'));
    try {
        const packed = JSON.parse(npm(['pack', '--json', '--pack-destination', work], join(root, 'js')));
        const files = packed[0].files.map((file) => file.path).sort();
        assert.deepEqual(files, ['LICENSE', 'README.md', 'engine.js', 'index.d.ts', 'index.js', 'package.json', 'wasm.js']);

        const project = join(work, 'project');
        execFileSync('mkdir', [project]);
        writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'scratch', private: true, type: 'module' }));
        npm(['install', '--offline', '--no-audit', '--no-fund', '--cache', join(work, 'cache'), join(work, packed[0].filename)], project);
        writeFileSync(
            join(project, 'check.mjs'),
            [
                "import { readFileSync } from 'node:fs';",
                "import { reflow, Reflower, UnsupportedEncodingError, refusedEncoding, kernelName } from 'sgfreflow';",
                'const [record, expected] = process.argv.slice(2).map((path) => readFileSync(path));',
                'const tidy = reflow(new Uint8Array(record), 40);',
                'const reflower = new Reflower(40);',
                "const text = reflower.feed(record.toString('utf8')) + reflower.finish();",
                'let refused = null;',
                "try { reflow(new Uint8Array([0xff, 0xfe, 0x28, 0])); } catch (e) { refused = e instanceof UnsupportedEncodingError && e.encoding; }",
                "const kernel = kernelName();",
                "console.log(JSON.stringify({ kernel, named: refusedEncoding(new Uint8Array([0xfe, 0xff])), same: Buffer.from(tidy).equals(expected), text: text === expected.toString('utf8'), refused }));",
            ].join('\n'),
        );
        const result = JSON.parse(
            execFileSync('node', ['check.mjs', join(root, 'examples', 'game.sgf'), join(root, 'examples', 'game-40.sgf')], {
                cwd: project,
                encoding: 'utf8',
            }),
        );
        assert.deepEqual(result, { kernel: 'wasm_simd128', named: 'UTF-16BE', same: true, text: true, refused: 'UTF-16LE' });
        const types = readFileSync(join(project, 'node_modules', 'sgfreflow', 'index.d.ts'), 'utf8');
        assert.match(types, /export function reflow\(input: Uint8Array/);
    } finally {
        rmSync(work, { recursive: true, force: true });
    }
});
