// SPDX-License-Identifier: MIT
// npm run bench: the throughput of the module in Node on the corpus of
// real records, the SIMD128 build against the portable one and against the
// native command line, as the median of the ratios of paired, alternating
// runs. Run it pinned to one core, which the command line inherits:
//     taskset -c 2 npm --prefix js run bench [-- PAIRS]
// (SGFREFLOW_CLI and SGFREFLOW_CORPUS_DIR as for the tests.)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { bestModule, makeApi, portableModule } from '../engine.js';
import { cli, corpusDir, records } from '../test/helpers.js';

const pairs = Number(process.argv[2] || 11);
const simd = makeApi(bestModule());
const portable = makeApi(portableModule());
const inputs = records(corpusDir).map((path) => new Uint8Array(readFileSync(path)));
const total = inputs.reduce((sum, input) => sum + input.length, 0);

// The seconds one call of run takes.
function seconds(run) {
    const start = process.hrtime.bigint();
    run();
    return Number(process.hrtime.bigint() - start) / 1e9;
}

// Every record through reflow at 79, one call each, as a program that
// tidies records one by one would; refused records are skipped.
function corpusRun(api) {
    return () => {
        for (const input of inputs) {
            try {
                api.reflow(input, 79);
            } catch {
                // a refused encoding
            }
        }
    };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Runs a and b in alternating pairs (after one warm-up of each) and prints
// their median throughputs and the median of the per-pair ratios a / b.
function compare(title, bytes, a, b) {
    a();
    b();
    const ta = [];
    const tb = [];
    const ratios = [];
    for (let i = 0; i < pairs; i++) {
        const first = i % 2 === 0;
        const x = first ? seconds(a) : 0;
        const y = seconds(b);
        const z = first ? 0 : seconds(a);
        ta.push(x + z);
        tb.push(y);
        ratios.push(y / (x + z));
    }
    const mb = (t) => (bytes / 1e6 / median(t)).toFixed(0);
    console.log(`${title}: ${mb(ta)} MB/s against ${mb(tb)} MB/s; speed ratio ${median(ratios).toFixed(2)} (median of ${pairs} pairs)`);
}

// The kernel alone: the module's reflow_chars on the records end to end,
// 64 KiB at a time, each part already in the module's input buffer, with
// an output that only counts. Returns the run, and the parts.
async function kernelRun(moduleBytes, parts) {
    const { instance } = await WebAssembly.instantiate(moduleBytes, { env: { output() {} } });
    const wasm = instance.exports;
    const state = wasm.sgf_state_new();
    const at = wasm.sgf_input();
    const memory = new Uint8Array(wasm.memory.buffer);
    return () => {
        wasm.sgf_start(state, 79);
        for (const part of parts) {
            memory.set(part, at);
            wasm.reflow_chars(state, at, part.length);
        }
        wasm.reflow_finish(state);
    };
}

console.log(`${inputs.length} records, ${(total / 1e6).toFixed(1)} MB; kernels ${simd.kernelName()} and ${portable.kernelName()}`);
{
    const all = new Uint8Array(total);
    let at = 0;
    for (const input of inputs) {
        all.set(input, at);
        at += input.length;
    }
    const parts = [];
    for (let from = 0; from < total; from += 65536) {
        parts.push(all.subarray(from, from + 65536));
    }
    const a = await kernelRun(bestModule(), parts);
    const b = await kernelRun(portableModule(), parts);
    compare('SIMD128 kernel against the portable kernel, alone', total, a, b);
}
compare('SIMD128 build against the portable build, record by record', total, corpusRun(simd), corpusRun(portable));

// The records end to end, four times over (about 70 MB), as one input:
// the module in one call, and the command line as one process.
const work = mkdtempSync(join(tmpdir(), 'sgfreflow-bench-'));
try {
    const parts = inputs.filter((input) => !(input[0] === 0xff && input[1] === 0xfe));
    const one = new Uint8Array(parts.reduce((sum, input) => sum + input.length, 0) * 4);
    let at = 0;
    for (let copy = 0; copy < 4; copy++) {
        for (const input of parts) {
            one.set(input, at);
            at += input.length;
        }
    }
    const file = join(work, 'corpus.sgf');
    writeFileSync(file, one);
    const native = () => execFileSync('sh', ['-c', `"${cli}" 79 < "${file}" > /dev/null`]);
    compare('SIMD128 build against the portable build, one input', one.length, () => simd.reflow(one, 79), () => portable.reflow(one, 79));
    compare('SIMD128 build against the native command line, one input', one.length, () => simd.reflow(one, 79), native);
} finally {
    rmSync(work, { recursive: true, force: true });
}
