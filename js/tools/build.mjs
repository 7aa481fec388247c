// SPDX-License-Identifier: MIT
// npm run build: compiles the engine's sources (the files of lib/)
// to WebAssembly with clang and wasm-ld, twice: with SIMD128 (the
// wasm_simd128 kernel) and without (the portable kernel). Writes both
// modules to build/ and embeds them as base64 in wasm.js; makes index.cjs,
// the package for require(), from the same code, with index.d.cts, its
// types; writes the page's script, ../web/sgfreflow.js: engine.js, the
// modules and fflate's zip reader and writer as one classic script, which
// a page opened from a file can load, with the licences in
// ../web/licences.txt; and the page as one file, ../web/sgfreflow.html:
// index.html with its style, that script, page.js and the licences inside
// it, which asks for nothing from anywhere. Copies the licence and that
// file beside the package, for npm pack. Refuses to build when the package's version is not that of
// include/sgfreflow/version.h.
import { execFile } from 'node:child_process';
import { copyFile, mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import { cpus } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const pkg = join(here, '..');
const root = join(pkg, '..');
const out = join(pkg, 'build');

// The functions of the engine that the module exports as they are; the
// module's own (sgf_...) are marked in wasm/api.c.
const ENGINE_EXPORTS = [
    'reflow_chars',
    'reflow_finish',
    'reflow_valid_limit',
    'reflow_parse_limit',
    'reflow_refused_name',
    'reflow_refused_message',
    'reflow_result_name',
    'reflow_result_message',
    'reflow_result_status',
    'reflow_kernel_name',
    'reflow_use_kernel',
    'reflow_verify',
];

const BUILDS = [
    { name: 'simd', flags: ['-msimd128', '-mbulk-memory'] },
    { name: 'portable', flags: [] },
];

const WARNINGS = ['-Wall', '-Wextra', '-Wpedantic', '-Werror'];

// Return the first of the commands that runs.
async function findTool(names) {
    for (const name of names) {
        try {
            await run(name, ['--version']);
            return name;
        } catch {
            // not this one
        }
    }
    throw new Error(`None of ${names.join(', ')} found: install clang and lld`);
}

// Return the engine's sources: the C++ files of its folders, lib/ and
// lib/kernels/, as the CMake build finds them.
async function engineSources() {
    const sources = [];
    for (const folder of ['lib', join('lib', 'kernels')]) {
        const names = (await readdir(join(root, folder))).filter((name) => name.endsWith('.cpp'));
        sources.push(...names.sort().map((name) => join(root, folder, name)));
    }
    return sources;
}

// Return the version that include/sgfreflow/version.h gives, after making
// sure that the package's files say the same.
async function checkVersion() {
    const header = await readFile(join(root, 'include', 'sgfreflow', 'version.h'), 'utf8');
    const number = (part) => {
        const found = new RegExp(`^#define SGFREFLOW_VERSION_${part} (\\d+)$`, 'm').exec(header);
        if (!found) {
            throw new Error(`include/sgfreflow/version.h defines no SGFREFLOW_VERSION_${part}`);
        }
        return found[1];
    };
    const version = ['MAJOR', 'MINOR', 'PATCH'].map(number).join('.');
    const lock = JSON.parse(await readFile(join(pkg, 'package-lock.json'), 'utf8'));
    const given = [
        ['package.json', JSON.parse(await readFile(join(pkg, 'package.json'), 'utf8')).version],
        ['package-lock.json', lock.version],
        ['package-lock.json (its package)', lock.packages[''].version],
    ];
    for (const [file, stated] of given) {
        if (stated !== version) {
            throw new Error(`js/${file} gives version ${stated}, include/sgfreflow/version.h ${version}`);
        }
    }
    return version;
}

// Runs the jobs (functions returning promises), a few at a time.
async function inParallel(jobs) {
    const width = Math.min(4, cpus().length || 1);
    let next = 0;
    async function worker() {
        while (next < jobs.length) {
            await jobs[next++]();
        }
    }
    await Promise.all(Array.from({ length: width }, worker));
}

async function main() {
    const version = await checkVersion();
    const clang = await findTool(['clang-14', 'clang']);
    const linker = await findTool(['wasm-ld-14', 'wasm-ld']);
    const sources = await engineSources();
    const target = ['--target=wasm32', '-O3', '-DNDEBUG'];
    const modules = {};
    for (const build of BUILDS) {
        const objects = join(out, `obj-${build.name}`);
        await mkdir(objects, { recursive: true });
        const jobs = [];
        const files = [];
        const compile = (source, args) => {
            const object = join(objects, `${basename(source)}.o`);
            files.push(object);
            jobs.push(() => run(clang, [...target, ...build.flags, ...args, '-c', source, '-o', object]));
        };
        for (const source of sources) {
            compile(source, [
                '-x', 'c++', '-std=c++17', '-fno-exceptions', '-fno-rtti',
                '-isystem', join(pkg, 'wasm', 'include'), '-I', join(root, 'include'),
                '-I', join(root, 'lib'), ...WARNINGS,
            ]);
        }
        compile(join(pkg, 'wasm', 'api.c'), ['-std=c99', '-I', join(root, 'include'), ...WARNINGS]);
        compile(join(pkg, 'wasm', 'libc.c'), ['-std=c99', '-fno-builtin', ...WARNINGS]);
        await inParallel(jobs);
        const wasm = join(out, `sgfreflow-${build.name}.wasm`);
        await run(linker, [
            '--no-entry', '--strip-all', '-z', 'stack-size=65536',
            ...ENGINE_EXPORTS.map((name) => `--export=${name}`),
            ...files, '-o', wasm,
        ]);
        modules[build.name] = await readFile(wasm);
        console.log(`${wasm}: ${modules[build.name].length} bytes, version ${version}`);
    }

    const header =
        '// SPDX-License-Identifier: MIT\n' +
        '// Made by tools/build.mjs from the engine\'s sources: the WebAssembly\n' +
        '// modules, with SIMD128 and without, as base64.\n';
    const wasmJs =
        header +
        `export const SIMD_MODULE = '${modules.simd.toString('base64')}';\n` +
        `export const PORTABLE_MODULE = '${modules.portable.toString('base64')}';\n`;
    await writeFile(join(pkg, 'wasm.js'), wasmJs);
    const licence = await readFile(join(root, 'LICENSE'), 'utf8');
    await copyFile(join(root, 'LICENSE'), join(pkg, 'LICENSE'));

    // The same code with its imports and exports taken out, for scripts
    // that are not ES modules.
    const engine = await readFile(join(pkg, 'engine.js'), 'utf8');
    const strip = (text) =>
        text
            .split('\n')
            .filter((line) => !line.startsWith('import ') && !line.startsWith('//'))
            .map((line) => line.replace(/^export /, ''))
            .join('\n');

    // The package for require(): the API of the best build, as index.js
    // exports it, and the same types.
    const cjs =
        '// SPDX-License-Identifier: MIT\n' +
        '// Made by tools/build.mjs from engine.js and wasm.js: the package for\n' +
        '// require(), with the API that index.js exports.\n' +
        "'use strict';\n" +
        strip(wasmJs) +
        strip(engine) +
        'module.exports = makeApi();\n';
    await writeFile(join(pkg, 'index.cjs'), cjs);
    await copyFile(join(pkg, 'index.d.ts'), join(pkg, 'index.d.cts'));

    // The page's script: the engine, and fflate's zip reader and writer
    // (its browser build, which defines module.exports where it finds a
    // module), in a function that leaves them in globalThis.sgfreflow:
    // { api, failure, zipSync, unzipSync }, failure being why the API could
    // not be made, if it could not.
    const fflateFolder = join(pkg, 'node_modules', 'fflate');
    const fflate = JSON.parse(await readFile(join(fflateFolder, 'package.json'), 'utf8'));
    const fflateLicence = await readFile(join(fflateFolder, 'LICENSE'), 'utf8');
    const fflateCode = await readFile(join(fflateFolder, 'umd', 'index.js'), 'utf8');
    const comment = (text) => `/*\n${text.trimEnd().replace(/\*\//g, '* /')}\n*/\n`;
    const page =
        '// SPDX-License-Identifier: MIT\n' +
        '// Made by js/tools/build.mjs: the sgfreflow package as one classic script,\n' +
        `// for the page, with fflate ${fflate.version}, whose licence follows.\n` +
        comment(fflateLicence) +
        "'use strict';\n" +
        '(function () {\n' +
        'const fflate = (function () {\n' +
        'const module = { exports: {} };\n' +
        'const exports = module.exports;\n' +
        `${fflateCode.trimEnd()}\n` +
        'return module.exports;\n' +
        '})();\n' +
        strip(wasmJs) +
        strip(engine) +
        'let api = null;\n' +
        'let failure = null;\n' +
        'try {\n' +
        '    api = makeApi();\n' +
        '} catch (error) {\n' +
        '    failure = error;\n' +
        '}\n' +
        'globalThis.sgfreflow = { api, failure, zipSync: fflate.zipSync, unzipSync: fflate.unzipSync };\n' +
        '})();\n';
    await mkdir(join(root, 'web'), { recursive: true });
    await writeFile(join(root, 'web', 'sgfreflow.js'), page);
    const licences =
        `The page of sgfreflow ${version} holds the sgfreflow engine and\n` +
        `fflate ${fflate.version} (${fflate.repository?.url || fflate.homepage || 'fflate'}),\n` +
        'which reads and writes the zip files. Their licences:\n\n' +
        `== sgfreflow\n\n${licence.trimEnd()}\n\n` +
        `== fflate ${fflate.version}\n\n${fflateLicence.trimEnd()}\n`;
    await writeFile(join(root, 'web', 'licences.txt'), licences);
    console.log(`${join(root, 'web', 'sgfreflow.js')}: ${page.length} bytes, with fflate ${fflate.version}`);

    const whole = await onePage(page, licences);
    await writeFile(join(root, 'web', 'sgfreflow.html'), whole);
    await writeFile(join(pkg, 'sgfreflow.html'), whole);
    console.log(`${join(root, 'web', 'sgfreflow.html')}: ${Buffer.byteLength(whole)} bytes, the page as one file`);
}

// The most that the page as one file may weigh: a mail attachment.
const MOST_PAGE_BYTES = 400 * 1024;

// Return web/index.html as one file: its style sheet and scripts (script
// being what sgfreflow.js holds) in their places, and the licences inside
// it where the licence link points.
async function onePage(script, licences) {
    const web = join(root, 'web');
    let html = await readFile(join(web, 'index.html'), 'utf8');
    const escapeHtml = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    // A script's text ends at its first "</script"; no "<!--" may open
    // one of HTML's old escapes either.
    const inline = (text, name) => {
        if (/<\/script|<!--/i.test(text)) {
            throw new Error(`${name} holds "</script" or "<!--", which cannot go inside the page`);
        }
        return `<script>\n${text.trimEnd()}\n</script>`;
    };
    const replaceOnce = (from, to) => {
        if (html.split(from).length !== 2) {
            throw new Error(`web/index.html holds ${JSON.stringify(from)} not once`);
        }
        html = html.replace(from, () => to);
    };
    const css = await readFile(join(web, 'page.css'), 'utf8');
    replaceOnce('<link rel="stylesheet" href="page.css">', `<style>\n${css.trimEnd()}\n</style>`);
    replaceOnce('<script src="sgfreflow.js"></script>', inline(script, 'sgfreflow.js'));
    replaceOnce('<script src="page.js"></script>', inline(await readFile(join(web, 'page.js'), 'utf8'), 'page.js'));
    replaceOnce('<a href="licences.txt" id="licences-link">', '<a href="#licences" id="licences-link">');
    replaceOnce('</footer>', '</footer>\n<section id="licences" class="licences" aria-label="Licences">\n' +
        `<pre>${escapeHtml(licences.trimEnd())}</pre>\n</section>`);
    // Nothing may be asked for from anywhere: no address to load.
    const asked = /\s(?:src|href)="(?!#)[^"]*"/.exec(html);
    if (asked) {
        throw new Error(`the page as one file still loads${asked[0]}`);
    }
    if (Buffer.byteLength(html) > MOST_PAGE_BYTES) {
        throw new Error(`the page as one file is ${Buffer.byteLength(html)} bytes, more than ${MOST_PAGE_BYTES}`);
    }
    return html;
}

await main();
