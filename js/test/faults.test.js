// SPDX-License-Identifier: MIT
// Faults once found in the package, each on both builds: a surrogate pair
// cut between two string pieces, a leading U+FEFF, lone surrogates, and
// the runs of many Reflowers that are alive or were dropped unfinished.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bestModule, makeApi, portableModule } from '../engine.js';
import { builds, cliMissing, runCli } from './helpers.js';

// Return what a Reflower at limit gives for the pieces, joined.
function fed(api, pieces, limit = 79) {
    const reflower = new api.Reflower(limit);
    let out = '';
    for (const piece of pieces) {
        out += reflower.feed(piece);
    }
    return out + reflower.finish();
}

for (const { name: build, api } of builds) {
    test(`${build}: a surrogate pair cut between two pieces is one character`, { skip: cliMissing }, async () => {
        const text = '(;C[x \ud83d\ude00 y \ud83c\udf0a])';
        const expected = (await runCli(['5'], Buffer.from(text, 'utf8'))).stdout.toString('utf8');
        assert.equal(fed(api, ['(;C[x \ud83d', '\ude00 y])']), '(;C[x \ud83d\ude00 y])');
        // Every cut, and one code unit at a time.
        for (let at = 0; at <= text.length; at++) {
            assert.equal(fed(api, [text.slice(0, at), text.slice(at)], 5), expected, `cut at ${at}`);
        }
        assert.equal(fed(api, text.split(''), 5), expected, 'one code unit at a time');
        assert.equal(fed(api, ['(;C[', '\ud83d', '', '\ude00', '])']), '(;C[\ud83d\ude00])');
    });

    test(`${build}: a leading U+FEFF is kept, as the command line keeps EF BB BF`, { skip: cliMissing }, async () => {
        for (const text of ['\ufeff(;B[aa])', '\ufeff', '\ufeff\ufeff(;C[a b])', ' \ufeff(;B[aa])']) {
            const expected = (await runCli(['3'], Buffer.from(text, 'utf8'))).stdout.toString('utf8');
            assert.equal(api.reflow(text, 3), expected, JSON.stringify(text));
            assert.equal(fed(api, [text], 3), expected, `${JSON.stringify(text)}, fed whole`);
            assert.equal(fed(api, text.split(''), 3), expected, `${JSON.stringify(text)}, fed one by one`);
        }
        assert.equal(api.reflow('\ufeff(;B[aa])'), '\ufeff(;B[aa])');
    });

    test(`${build}: a lone surrogate is a TypeError that names it`, () => {
        // (input, the character and where the message says it is)
        const cases = [
            ['(;C[\ud800])', /U\+D800 at index 4\b/],
            ['(;C[\udc00])', /U\+DC00 at index 4\b/],
            ['(;C[\ude00\ud83d])', /U\+DE00 at index 4\b/],
            ['\ud83d(;)', /U\+D83D at index 0\b/],
            ['(;C[ok \ud83d\ude00 \udfff])', /U\+DFFF at index 10\b/],
        ];
        for (const [text, message] of cases) {
            const where = JSON.stringify(text);
            const named = (error) => error instanceof TypeError && message.test(error.message);
            assert.throws(() => api.reflow(text), named, `reflow ${where}`);
            assert.throws(() => new api.Reflower().feed(text), named, `feed ${where}`);
        }
        // A high surrogate held at the end of a piece, whose next piece
        // begins with no low surrogate, or that ends the record.
        const reflower = new api.Reflower();
        assert.equal(reflower.feed('(;C[a\ud83d'), '');
        assert.throws(() => reflower.feed('b])'), (error) => error instanceof TypeError && /U\+D83D/.test(error.message));
        // The piece was not taken: the Reflower goes on.
        assert.equal(reflower.feed('\ude00])'), '');
        assert.equal(reflower.finish(), '(;C[a\ud83d\ude00])');
        const cut = new api.Reflower();
        cut.feed('(;C[a])\ud83d');
        assert.throws(() => cut.finish(), (error) => error instanceof TypeError && /U\+D83D/.test(error.message));
        cut.free();
    });
}

// A fresh instance of each build, for the runs that use up its memory.
const fresh = [
    ['simd', () => makeApi(bestModule())],
    ['portable', () => makeApi(portableModule())],
];

for (const [build, instantiate] of fresh) {
    test(`${build}: Reflowers alive or dropped unfinished never block reflow`, () => {
        const api = instantiate();
        const record = '(;GM[1]FF[4] ;B[pd] ;W[dp]C[Nice move here and there])';
        const tidy = api.reflow(record, 20);
        // As many Reflowers as the module's memory holds (more than the
        // 32,766 that the first pool held), half kept, half dropped, all
        // unfinished, in one turn of the event loop, so that no finalizer
        // runs meanwhile.
        const alive = [];
        let made = 0;
        for (; made < 60000; made++) {
            let reflower;
            try {
                reflower = new api.Reflower(20);
            } catch (error) {
                assert.ok(error instanceof RangeError, String(error));
                break;
            }
            reflower.feed('(;B[aa]');
            if (made % 2 === 0) {
                alive.push(reflower);
            }
        }
        assert.ok(made > 40000, `${made} Reflowers made`);
        assert.equal(api.reflow(record, 20), tidy);
        assert.equal(api.reflow(new TextEncoder().encode(record), 20).length, tidy.length);
        assert.equal(api.refusedEncoding(Uint8Array.of(0xff, 0xfe)), 'UTF-16LE');
        // Freed, their states serve again at once.
        for (const reflower of alive) {
            reflower.free();
        }
        for (let i = 0; i < alive.length; i++) {
            const reflower = new api.Reflower(20);
            reflower.feed('(;B[aa]');
            reflower.free();
        }
        assert.equal(fed(api, [record], 20), tidy);
    });
}

test('a Reflower is freed by free() or its [Symbol.dispose], at any point', () => {
    const { api } = builds[0];
    // 100,000 runs in one turn of the event loop: each gives its state back.
    for (let i = 0; i < 100000; i++) {
        const reflower = new api.Reflower();
        reflower.feed(i % 2 === 0 ? '(;B[aa]' : Uint8Array.of(0x28));
        if (i % 3 === 0) {
            reflower.finish();
        }
        if (i % 5 === 0 && typeof Symbol.dispose === 'symbol') {
            reflower[Symbol.dispose]();
        } else {
            reflower.free();
        }
        reflower.free();
    }
    const freed = new api.Reflower();
    freed.free();
    assert.throws(() => freed.feed('(;)'), /freed/);
    assert.throws(() => freed.finish(), /freed/);
    if (typeof Symbol.dispose === 'symbol') {
        assert.equal(api.Reflower.prototype[Symbol.dispose], api.Reflower.prototype.free);
    }
});
