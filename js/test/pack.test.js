// SPDX-License-Identifier: MIT
// npm pack gives a tarball of the package alone, with the page as one
// file (sgfreflow.html), which installs offline into a new project, as
// the README says, and works there as its users load it: import and require, with the same synchronous API, and types
// that strict TypeScript checks for both.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { root } from './helpers.js';

const npm = (args, cwd) => execFileSync('npm', args, { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

// The same check, as an ES module and as CommonJS: prints what the package
// gave for examples/game.sgf at limit 40 (the paths are the arguments).
const CHECK = `
const [record, expected] = process.argv.slice(2).map((path) => readFileSync(path));
const tidy = reflow(new Uint8Array(record), 40);
const reflower = new Reflower(40);
const text = reflower.feed(record.toString('utf8')) + reflower.finish();
let refused = null;
try { reflow(new Uint8Array([0xff, 0xfe, 0x28, 0])); } catch (e) { refused = e instanceof UnsupportedEncodingError && e.encoding; }
const kernel = kernelName();
const answer = tidyRecord(new Uint8Array(record), parseLimit('40'), { recordsOnly: true });
const tidied = answer.result === 'tidied' && Buffer.from(answer.output).equals(expected);
console.log(JSON.stringify({ kernel, named: refusedEncoding(new Uint8Array([0xfe, 0xff])), same: Buffer.from(tidy).equals(expected), text: text === expected.toString('utf8'), refused, tidied }));
`;
const NAMES = 'reflow, tidyRecord, parseLimit, Reflower, UnsupportedEncodingError, refusedEncoding, kernelName';

// TypeScript that uses the types as a strict project would; each
// @ts-expect-error line must be an error.
const TYPED = `
const bytes = new Uint8Array([0x28, 0x3b, 0x29]);
const whole: Uint8Array = reflow(bytes, 40);
const text: string = reflow('(;)');
const r = new Reflower(40);
const some: Uint8Array = r.feed(bytes);
const x: Uint8Array = r.finish();
const fed = new Reflower<Uint8Array>();
const y: Uint8Array = fed.feed(bytes);
const z: Uint8Array = fed.finish();
// @ts-expect-error: fed bytes, it takes no string
fed.feed('(;)');
// @ts-expect-error: fed bytes, it gives no string
const wrong: string = fed.finish();
const s = new Reflower<string>(20);
const t: string = s.feed('(;B[aa]') + s.finish();
// @ts-expect-error: fed strings, it gives no bytes
const wrongBytes: Uint8Array = s.finish();
{
    using scoped = new Reflower();
    scoped.feed(bytes);
}
r.free();
const named: string | null = refusedEncoding(bytes);
const kernel: string = kernelName();
try {
    reflow(bytes);
} catch (error) {
    if (error instanceof UnsupportedEncodingError) {
        const encoding: string = error.encoding;
    }
}
// @ts-expect-error: no limit of another type
reflow(bytes, '40');
const answer = tidyRecord(bytes, parseLimit('40'), { recordsOnly: true });
const answerBytes: Uint8Array | null = answer.output;
const answerText: string | null = tidyRecord('(;)').output;
const answerName: 'tidied' | 'unchanged' | 'invalid-limit' | 'refused-encoding' | 'not-a-record' | 'cut-short' | 'faulty' = answer.result;
const answerStatus: number = answer.status;
const answerWords: string | null = answer.message;
// @ts-expect-error: bytes give no string
const answerWrong: string | null = answer.output;
// @ts-expect-error: no option of another name
tidyRecord(bytes, 40, { keepLineFeed: true });
export { whole, text, some, x, y, z, wrong, t, wrongBytes, named, kernel, answerBytes, answerText, answerName, answerStatus, answerWords, answerWrong };
`;

test('npm pack: a tarball that installs offline into a project and works there', () => {
    const work = mkdtempSync(join(tmpdir(), 'sgfreflow-pack-'));
    try {
        const packed = JSON.parse(npm(['pack', '--json', '--pack-destination', work], join(root, 'js')));
        const files = packed[0].files.map((file) => file.path).sort();
        assert.deepEqual(files, ['LICENSE', 'README.md', 'engine.js', 'index.cjs', 'index.d.cts', 'index.d.ts', 'index.js', 'package.json', 'sgfreflow.html', 'wasm.js']);
        // The page as one file, as npm run build made it.
        const packedPage = execFileSync('tar', ['-xzOf', join(work, packed[0].filename), 'package/sgfreflow.html']);
        assert.ok(packedPage.equals(readFileSync(join(root, 'web', 'sgfreflow.html'))), 'the tarball\'s sgfreflow.html is the page built');
        const version = JSON.parse(readFileSync(join(root, 'js', 'package.json'), 'utf8')).version;
        assert.equal(packed[0].filename, `sgfreflow-${version}.tgz`);
        // The README and doc/javascript.md say how to install it, in a
        // line of code of its own.
        const install = `npm install ./sgfreflow-${version}.tgz`;
        for (const page of [join('js', 'README.md'), join('doc', 'javascript.md')]) {
            const lines = readFileSync(join(root, page), 'utf8').split('\n');
            assert.ok(lines.includes(`    ${install}`), `${page} does not say "${install}"`);
        }

        // Installed as the README says, from the folder that holds it
        // (offline, and with a cache of its own).
        const project = join(work, 'project');
        mkdirSync(project);
        writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'scratch', private: true, type: 'module' }));
        execFileSync('cp', [join(work, packed[0].filename), project]);
        const settings = { npm_config_offline: 'true', npm_config_audit: 'false', npm_config_fund: 'false', npm_config_cache: join(work, 'cache') };
        execFileSync('bash', ['-e', '-c', install], { cwd: project, env: { ...process.env, ...settings }, stdio: ['ignore', 'pipe', 'pipe'] });
        writeFileSync(join(project, 'check.mjs'), `import { readFileSync } from 'node:fs';\nimport { ${NAMES} } from 'sgfreflow';\n${CHECK}`);
        writeFileSync(
            join(project, 'check.cjs'),
            `'use strict';\nconst { readFileSync } = require('node:fs');\nconst { ${NAMES} } = require('sgfreflow');\n${CHECK}`,
        );
        const examples = [join(root, 'examples', 'game.sgf'), join(root, 'examples', 'game-40.sgf')];
        const want = { kernel: 'wasm_simd128', named: 'UTF-16BE', same: true, text: true, refused: 'UTF-16LE', tidied: true };
        for (const script of ['check.mjs', 'check.cjs']) {
            const result = JSON.parse(execFileSync('node', [script, ...examples], { cwd: project, encoding: 'utf8' }));
            assert.deepEqual(result, want, script);
        }
        // Both entry points give the same names.
        const keys = (load) => execFileSync('node', ['--input-type=module', '-e', load], { cwd: project, encoding: 'utf8' });
        const imported = keys("import * as s from 'sgfreflow'; console.log(Object.keys(s).sort().join())");
        const required = keys("import { createRequire } from 'node:module'; console.log(Object.keys(createRequire(import.meta.url)('sgfreflow')).sort().join())");
        assert.equal(imported, required);
        assert.equal(imported.trim(), 'Reflower,UnsupportedEncodingError,kernel,kernelName,parseLimit,reflow,refusedEncoding,tidyRecord,verify');

        // The types, for an ES module and for CommonJS, under strict
        // TypeScript with Node's own module resolution.
        writeFileSync(join(project, 'typed.mts'), `import { ${NAMES} } from 'sgfreflow';\n${TYPED}`);
        writeFileSync(join(project, 'typed.cts'), `import { ${NAMES} } from 'sgfreflow';\n${TYPED}`);
        writeFileSync(join(project, 'required.cts'), "import sgfreflow = require('sgfreflow');\nconst out: Uint8Array = sgfreflow.reflow(new Uint8Array(0));\nexport { out };\n");
        const tsc = join(root, 'js', 'node_modules', 'typescript', 'bin', 'tsc');
        const options = ['--strict', '--noEmit', '--target', 'es2022', '--module', 'nodenext', '--moduleResolution', 'nodenext'];
        try {
            execFileSync('node', [tsc, ...options, 'typed.mts', 'typed.cts', 'required.cts'], { cwd: project, encoding: 'utf8' });
        } catch (error) {
            assert.fail(`tsc: ${error.stdout}${error.stderr}`);
        }
    } finally {
        rmSync(work, { recursive: true, force: true });
    }
});
