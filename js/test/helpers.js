// SPDX-License-Identifier: MIT
// What the tests share: the command line to compare with, the corpus of
// real records, the table of record cases, both builds of the module, and
// a seeded random source.
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { makeApi, bestModule, portableModule } from '../engine.js';

const here = dirname(fileURLToPath(import.meta.url));
export const root = resolve(here, '..', '..');

// The command-line program (SGFREFLOW_CLI, else build/sgfreflow of the
// repository) and the corpus folder (SGFREFLOW_CORPUS_DIR, else
// ../shared/corpus beside the repository).
export const cli = resolve(process.env.SGFREFLOW_CLI || join(root, 'build', 'sgfreflow'));
export const corpusDir = resolve(process.env.SGFREFLOW_CORPUS_DIR || join(root, '..', 'shared', 'corpus'));

export const cliMissing = existsSync(cli)
    ? false
    : `the command line ${cli} is not built (set SGFREFLOW_CLI, or build it first)`;

// Both builds, each with its API.
export const builds = [
    { name: 'simd', api: makeApi(bestModule()) },
    { name: 'portable', api: makeApi(portableModule()) },
];

// The bytes of text, one for each of its units (all below 256).
export const bytes = (text) => new Uint8Array(Buffer.from(text, 'latin1'));

// Runs the command line with args on input; resolves to { status, stdout,
// stderr } (stdout and stderr as Buffers).
export function runCli(args, input) {
    return new Promise((resolvePromise, reject) => {
        const child = execFile(cli, args, { encoding: 'buffer', maxBuffer: 1 << 30 }, (error, stdout, stderr) => {
            if (error && typeof error.code !== 'number') {
                reject(error);
                return;
            }
            resolvePromise({ status: error ? error.code : 0, stdout, stderr });
        });
        // A run that ends before it reads its input (a bad limit) closes
        // the pipe: its status tells what happened.
        child.stdin.on('error', () => {});
        child.stdin.end(input);
    });
}

// Runs the command line on each file at each limit, from four shell loops
// (much cheaper than a process started from Node for each run); resolves
// to results[file][limit] as runCli gives them.
export async function runCliOnFiles(paths, limits) {
    const work = mkdtempSync(join(tmpdir(), 'sgfreflow-cli-'));
    try {
        const loop =
            'cli=$1 work=$2 shard=$3; shift 3; i=0\n' +
            'while IFS= read -r -d "" f; do\n' +
            '    for l in "$@"; do\n' +
            '        "$cli" "$l" < "$f" > "$work/$shard.$i.$l.out" 2> "$work/$shard.$i.$l.err"\n' +
            '        echo $? > "$work/$shard.$i.$l.status"\n' +
            '    done\n' +
            '    i=$((i + 1))\n' +
            'done < "$work/$shard.list"\n';
        const shards = 4;
        const jobs = [];
        for (let shard = 0; shard < shards; shard++) {
            const mine = paths.filter((_, i) => i % shards === shard);
            writeFileSync(join(work, `${shard}.list`), mine.map((p) => `${p}\0`).join(''));
            jobs.push(
                new Promise((resolvePromise, reject) => {
                    execFile('bash', ['-c', loop, 'bash', cli, work, String(shard), ...limits.map(String)], (error) =>
                        error ? reject(error) : resolvePromise(),
                    );
                }),
            );
        }
        await Promise.all(jobs);
        return paths.map((_, i) =>
            limits.map((limit) => {
                const base = join(work, `${i % shards}.${Math.floor(i / shards)}.${limit}`);
                return {
                    status: Number(readFileSync(`${base}.status`, 'utf8')),
                    stdout: readFileSync(`${base}.out`),
                    stderr: readFileSync(`${base}.err`),
                };
            }),
        );
    } finally {
        rmSync(work, { recursive: true, force: true });
    }
}

// Return the paths of every record (*.sgf, any case) under folder.
export function records(folder) {
    const found = [];
    for (const name of readdirSync(folder).sort()) {
        const path = join(folder, name);
        if (statSync(path).isDirectory()) {
            found.push(...records(path));
        } else if (name.toLowerCase().endsWith('.sgf')) {
            found.push(path);
        }
    }
    return found;
}

// The table of whole-record cases that every front end runs
// (tests/record_cases.tsv of the repository; not in the package).
export const recordCasesFile = join(root, 'tests', 'record_cases.tsv');
export const recordCasesMissing = existsSync(recordCasesFile)
    ? false
    : `the table of record cases ${recordCasesFile} is not here (as in the npm package)`;

// Return the bytes that a field of the table writes: \\ \t \n \r and
// \xHH, and "" for no bytes.
export function unescapeField(field) {
    if (field === '""') {
        return new Uint8Array(0);
    }
    const out = [];
    for (let at = 0; at < field.length; at++) {
        const c = field[at];
        if (c !== '\\') {
            out.push(...Buffer.from(c, 'utf8'));
            continue;
        }
        const next = field[++at];
        const simple = { '\\': 0x5c, t: 0x09, n: 0x0a, r: 0x0d }[next];
        if (simple !== undefined) {
            out.push(simple);
        } else if (next === 'x' && /^[0-9a-fA-F]{2}$/.test(field.slice(at + 1, at + 3))) {
            out.push(parseInt(field.slice(at + 1, at + 3), 16));
            at += 2;
        } else {
            throw new Error(`record_cases.tsv: a bad escape \\${next} in ${field}`);
        }
    }
    return Uint8Array.from(out);
}

// Return the table's rows: { name, limit (the argument's text, or null
// for none), options ({ keepFinalLineFeed, recordsOnly }), optionsText,
// input, result, status, output, message (or null) }.
export function recordCases() {
    const rows = [];
    for (const line of readFileSync(recordCasesFile, 'utf8').split('\n')) {
        if (line === '' || line.startsWith('#')) {
            continue;
        }
        const fields = line.split('\t');
        if (fields.length !== 8) {
            throw new Error(`record_cases.tsv: ${fields.length} fields, not 8, in ${JSON.stringify(line)}`);
        }
        const [name, limit, options, input, result, status, output, message] = fields;
        const named = options === '-' ? [] : options.split(',');
        for (const option of named) {
            if (option !== 'keep_final_line_feed' && option !== 'records_only') {
                throw new Error(`record_cases.tsv: no option ${option} (${name})`);
            }
        }
        rows.push({
            name,
            limit: limit === 'none' ? null : limit,
            options: {
                keepFinalLineFeed: named.includes('keep_final_line_feed'),
                recordsOnly: named.includes('records_only'),
            },
            optionsText: options,
            input: unescapeField(input),
            result,
            status: Number(status),
            output: unescapeField(output),
            message: message === '-' ? null : message,
        });
    }
    return rows;
}

// A small seeded generator (mulberry32): the same pieces on every run.
export function random(seed) {
    let a = seed >>> 0;
    return () => {
        a = (a + 0x6d2b79f5) >>> 0;
        let t = a;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
}

// Feeds bytes to a Reflower in pieces of random sizes (mostly small, now
// and then large) and returns all it gave, as one Uint8Array.
export function feedInPieces(api, bytes, limit, next) {
    const reflower = new api.Reflower(limit);
    const parts = [];
    for (let at = 0; at < bytes.length; ) {
        const size = next() < 0.9 ? 1 + Math.floor(next() * 64) : 1 + Math.floor(next() * 100000);
        parts.push(reflower.feed(bytes.subarray(at, at + size)));
        at += size;
    }
    parts.push(reflower.finish());
    return Buffer.concat(parts);
}

// Return a short account of where got and expected differ.
export function difference(got, expected) {
    const a = Buffer.from(got);
    const b = Buffer.from(expected);
    let at = 0;
    while (at < a.length && at < b.length && a[at] === b[at]) {
        at++;
    }
    const show = (x) => JSON.stringify(x.subarray(Math.max(0, at - 20), at + 20).toString('latin1'));
    return `first difference at byte ${at} (got ${a.length} bytes, expected ${b.length}): got ${show(a)}, expected ${show(b)}`;
}
