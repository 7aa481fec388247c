// SPDX-License-Identifier: MIT
// The package's functions against the command line: strings and bytes,
// pieces of every size, the limits, the refused encodings, and the misuse
// of a Reflower. Each case runs on both builds of the module.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import * as sgfreflow from '../index.js';
import { builds, bytes, cliMissing, difference, feedInPieces, random, root, runCli } from './helpers.js';

// Records that take the engine's paths: breaks of every kind, line ends in
// values, escapes, non-ASCII text in several encodings, long lines past the
// input buffer of the module (64 KiB), and white space alone.
const RECORDS = [
    ['empty', ''],
    ['white space only', ' \r\n \n'],
    ['small game', '(;GM[1]FF[4]SZ[19] ;B[pd] ;W[dp]C[Nice move here and there])\n'],
    ['line ends in values', '(;FF[4]C[line one\nline two]\n;B[aa]GN[ab\ncdefghijkl]PB[x])'],
    ['escapes', '(;C[a\\]b c]X[y]C[a\\\\]b]\\ [x])'],
    ['C before dropped white space', '(;C [x y z] AB [aa] [bb] ;W[cc])'],
    ['UTF-8 comment', '(;CA[UTF-8]C[Schwarz gewinnt \u00fcberlegen, \u9ed1\u306e\u52dd\u3061 \ud83d\ude00 ok])'],
    ['Latin-1 comment', '(;CA[ISO-8859-1]C[\xe9l\xe8ve \xe0 la table, tr\xe8s bien jou\xe9])'],
    ['UTF-8 byte-order mark', '\xef\xbb\xbf(;GM[1]C[a b])'],
    ['a lone 0xFF first', '\xff(;GM[1])'],
    ['0xFF 0xFE after a value', '(;C[\xff\xfe\x00\x00])'],
    ['zero bytes', '(;C[a\x00b c\x00]\x00;B[aa])'],
    ['long comment', `(;C[${'word '.repeat(40000)}];B[aa])`],
    ['long value with no break', `(;AB${'[aa]'.repeat(50000)};W[bb])`],
    ['many nodes', `(${';B[aa]C[x y]'.repeat(20000)})`],
];

const LIMITS = [79, 20, 1, -1, 32767, -32768];

for (const { name: build, api } of builds) {
    test(`${build}: records whole, byte by byte and in random pieces, as the command line gives them`, { skip: cliMissing }, async () => {
        const next = random(7);
        for (const [name, text] of RECORDS) {
            const input = bytes(text);
            for (const limit of LIMITS) {
                const { status, stdout } = await runCli([String(limit)], input);
                assert.equal(status, 0);
                const where = `${name} at limit ${limit}`;
                const whole = api.reflow(input, limit);
                assert.ok(whole instanceof Uint8Array, where);
                assert.ok(Buffer.from(whole).equals(stdout), `${where}: ${difference(whole, stdout)}`);
                const pieces = feedInPieces(api, input, limit, next);
                assert.ok(pieces.equals(stdout), `${where}, in pieces: ${difference(pieces, stdout)}`);
                if (input.length < 2000) {
                    const reflower = new api.Reflower(limit);
                    const parts = Array.from(input, (c) => reflower.feed(Uint8Array.of(c)));
                    const one = Buffer.concat([...parts, reflower.finish()]);
                    assert.ok(one.equals(stdout), `${where}, byte by byte: ${difference(one, stdout)}`);
                }
            }
        }
    });

    test(`${build}: strings in, strings out, as UTF-8, with characters cut between pieces`, { skip: cliMissing }, async () => {
        const text = '(;C[\u00fcberlegen \u9ed1\u306e\u52dd\u3061 \ud83d\ude00 word word word]\n;B[aa]N[\u00e9\u00e8])';
        const { stdout } = await runCli(['12'], Buffer.from(text, 'utf8'));
        assert.equal(api.reflow(text, 12), stdout.toString('utf8'));
        // A string piece ends inside no character, but the engine's output
        // can: a line past the limit is written as it comes.
        const reflower = new api.Reflower(12);
        let got = '';
        for (const c of text) {
            got += reflower.feed(c);
        }
        got += reflower.finish();
        assert.equal(got, stdout.toString('utf8'));
        assert.equal(typeof new api.Reflower().finish(), 'object', 'nothing fed: a Uint8Array');
        assert.equal(api.reflow(''), '');
    });

    test(`${build}: the limit is the command line's, or a RangeError`, async () => {
        const input = bytes('(;GM[1]FF[4]SZ[19];B[pd];W[dp]C[Nice move here and there])');
        // The library's words, which the command line gives.
        const words = api.tidyRecord('', 0).message;
        const invalid = (error) => error instanceof RangeError && error.message === words;
        for (const limit of [0, -0, 32768, -32769, 65615, 2 ** 32 + 79, 1.5, NaN, Infinity, -Infinity]) {
            assert.throws(() => api.reflow(input, limit), invalid, `limit ${limit}`);
            assert.throws(() => api.reflow('(;)', limit), invalid, `limit ${limit}`);
            assert.throws(() => new api.Reflower(limit), invalid, `limit ${limit}`);
        }
        if (!cliMissing) {
            const { status, stderr } = await runCli(['0'], input);
            assert.equal(status, 2);
            assert.ok(stderr.toString().startsWith(`${words}\n`), stderr.toString());
        }
        for (const limit of ['20', null, 20n, {}]) {
            assert.throws(() => api.reflow(input, limit), TypeError, `limit ${String(limit)}`);
        }
        if (!cliMissing) {
            for (const limit of [1, -1, 32767, -32768]) {
                const { stdout } = await runCli([String(limit)], input);
                assert.ok(Buffer.from(api.reflow(input, limit)).equals(stdout), `limit ${limit}`);
            }
            const { stdout } = await runCli([], input);
            assert.ok(Buffer.from(api.reflow(input)).equals(stdout), 'the default limit');
            assert.ok(Buffer.from(new api.Reflower().feed(input)).length >= 0);
        }
    });

    test(`${build}: the encodings the command line refuses are refused, whole and byte by byte`, { skip: cliMissing }, async () => {
        // Each input and the encoding refused (null: none), as the command
        // line refuses it; the white space that the engine drops before a
        // mark is skipped.
        const cases = [
            ['\xff\xfe(\x00;\x00', 'UTF-16LE'],
            ['\xfe\xff\x00(\x00;', 'UTF-16BE'],
            ['\xff\xfe\x00\x00(\x00\x00\x00', 'UTF-32LE'],
            ['\x00\x00\xfe\xff\x00\x00\x00(', 'UTF-32BE'],
            ['\xff\xfe', 'UTF-16LE'],
            ['\xff\xfe\x00', 'UTF-16LE'],
            ['\xff\xfe\x00\x01', 'UTF-16LE'],
            ['\xfe\xff', 'UTF-16BE'],
            [' \r\n\xff\xfe(\x00', 'UTF-16LE'],
            ['\xff \xfe(\x00', 'UTF-16LE'],
            ['\n\x00\x00 \xfe\xff', 'UTF-32BE'],
            ['\x00\x00\xfe', null],
            ['\xff', null],
            ['\xff(;GM[1])', null],
            ['\x00(;GM[1])', null],
            ['\xef\xbb\xbf(;GM[1])', null],
            ['(;C[\xff\xfe])', null],
            // Past the module's input buffer (64 KiB) before the first byte
            // that decides.
            [`${' \n'.repeat(40000)}\xff\xfe(\x00`, 'UTF-16LE'],
            [`${' \r'.repeat(40000)}\xff(;B[aa])`, null],
        ];
        for (const [text, name] of cases) {
            const input = bytes(text);
            const where = JSON.stringify(text.slice(-12));
            const result = await runCli([], input);
            if (name === null) {
                assert.equal(api.refusedEncoding(input), null, where);
                assert.equal(result.status, 0, where);
                assert.ok(Buffer.from(api.reflow(input)).equals(result.stdout), where);
                const one = feedInPieces(api, input, 79, () => 0);
                assert.ok(one.equals(result.stdout), `${where}, byte by byte`);
                continue;
            }
            assert.equal(api.refusedEncoding(input), name, where);
            assert.equal(result.status, 4, where);
            assert.equal(result.stderr.toString(), `Unsupported encoding: ${name}\n\n`, where);
            const refused = (error) =>
                error instanceof api.UnsupportedEncodingError &&
                error instanceof Error &&
                error.encoding === name &&
                error.message === `Unsupported encoding: ${name}`;
            assert.throws(() => api.reflow(input), refused, where);
            const reflower = new api.Reflower();
            let output = 0;
            assert.throws(() => {
                for (const c of input) {
                    output += reflower.feed(Uint8Array.of(c)).length;
                }
                reflower.finish();
            }, refused, `${where}, byte by byte`);
            assert.equal(output, 0, `${where}: nothing written before the refusal`);
            // Refused, it refuses again, as the run in C does, until freed.
            assert.throws(() => reflower.feed(input), refused, `${where}: refused again`);
            assert.throws(() => reflower.feed(new Uint8Array(0)), refused, `${where}: refused again`);
            assert.throws(() => reflower.finish(), refused, `${where}: refused again at the end`);
            reflower.free();
            assert.throws(() => reflower.finish(), refused, `${where}: refused again once freed`);
        }
    });

    test(`${build}: refusedEncoding takes what reflow takes and looks only at the start`, () => {
        const utf16 = bytes('\xff\xfe(\x00;\x00');
        assert.equal(api.refusedEncoding(utf16.subarray(0, 2)), 'UTF-16LE');
        assert.equal(api.refusedEncoding(bytes(`(;C[x]${'y'.repeat(100000)}]\xff\xfe`)), null);
        assert.equal(api.refusedEncoding(new Uint8Array(0)), null);
        // Past the module's input buffer (64 KiB), white space first.
        const long = new Uint8Array(200000).fill(0x20);
        long.set(utf16, 150000);
        assert.equal(api.refusedEncoding(long), 'UTF-16LE');
        assert.throws(() => api.reflow(long), api.UnsupportedEncodingError);
        // A string is taken as UTF-8, which never begins with a refused mark.
        assert.equal(api.refusedEncoding('\ufeff(;C[\xff\xfe])'), null);
        for (const other of [null, [0xff, 0xfe], utf16.buffer, 5]) {
            assert.throws(() => api.refusedEncoding(other), TypeError);
        }
    });

    test(`${build}: a Reflower refuses misuse, and many run side by side`, () => {
        const reflower = new api.Reflower(20);
        reflower.feed('(;B[aa]');
        assert.throws(() => reflower.feed(bytes(';W[bb]')), TypeError);
        assert.throws(() => reflower.feed([59]), TypeError);
        assert.throws(() => api.reflow(new ArrayBuffer(3)), TypeError);
        assert.equal(reflower.finish(), '(;B[aa]');
        assert.throws(() => reflower.feed('x'), /finished/);
        assert.throws(() => reflower.finish(), /finished/);

        // Each run has its own state: interleaved runs give what each
        // gives alone, and finished runs give their states back.
        const inputs = RECORDS.map(([, text]) => bytes(text));
        const alone = inputs.map((input) => Buffer.from(api.reflow(input, 30)));
        for (let round = 0; round < 3; round++) {
            const runs = inputs.map(() => new api.Reflower(30));
            const parts = inputs.map(() => []);
            for (let at = 0; at < 300000; at += 1000) {
                inputs.forEach((input, i) => parts[i].push(runs[i].feed(input.subarray(at, at + 1000))));
            }
            runs.forEach((run, i) => {
                parts[i].push(run.finish());
                assert.ok(Buffer.concat(parts[i]).equals(alone[i]), RECORDS[i][0]);
            });
        }
    });
}

test('the package: the best build here, and the example record', () => {
    assert.equal(sgfreflow.kernelName(), 'wasm_simd128');
    assert.equal(sgfreflow.kernel, 'wasm_simd128', 'the first name, kept');
    assert.equal(builds[1].api.kernelName(), 'portable');
    assert.equal(builds[1].api.kernel, 'portable');
    assert.equal(sgfreflow.refusedEncoding(Uint8Array.of(0xfe, 0xff)), 'UTF-16BE');
    const example = readFileSync(join(root, 'examples', 'game.sgf'));
    const expected = readFileSync(join(root, 'examples', 'game-40.sgf'));
    assert.ok(Buffer.from(sgfreflow.reflow(new Uint8Array(example), 40)).equals(expected));
    assert.equal(sgfreflow.reflow(example.toString('utf8'), 40), expected.toString('utf8'));
    assert.ok(new sgfreflow.UnsupportedEncodingError('UTF-16LE') instanceof Error);
    assert.equal(new sgfreflow.UnsupportedEncodingError('UTF-16LE').message, 'Unsupported encoding: UTF-16LE');
});
