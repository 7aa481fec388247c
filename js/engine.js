// SPDX-License-Identifier: MIT
// The engine in WebAssembly, driven from JavaScript. makeApi instantiates
// one build of the module (by default the best that this runtime runs) and
// returns the functions and classes over it; index.js exports those of the
// best build. The modules are embedded in wasm.js as base64, so that no
// file has to be found at run time: Node, browsers, bundlers and pages
// opened from a file all load them the same way.
import { PORTABLE_MODULE, SIMD_MODULE } from './wasm.js';

const DEFAULT_LINE_LIMIT = 79;

// The answers of reflow_check_encoding.
const ENCODING_UNDECIDED = 0;
const ENCODING_BYTES = 1;

// Thrown for a record in an encoding that cannot be reflowed byte by byte
// (UTF-16 or UTF-32, known by its byte-order mark); encoding is its name.
export class UnsupportedEncodingError extends Error {
    constructor(encoding) {
        super(`Unsupported encoding: ${encoding}`);
        this.name = 'UnsupportedEncodingError';
        this.encoding = encoding;
    }
}

// Return the bytes of a module embedded as base64.
function decodeBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) {
        bytes[i] = binary.charCodeAt(i);
    }
    return bytes;
}

// Return the bytes of the build to run here: the SIMD build where this
// runtime validates it (it uses SIMD and bulk memory), else the portable one.
export function bestModule() {
    const simd = decodeBase64(SIMD_MODULE);
    return WebAssembly.validate(simd) ? simd : decodeBase64(PORTABLE_MODULE);
}

// Return the bytes of the build without SIMD.
export function portableModule() {
    return decodeBase64(PORTABLE_MODULE);
}

// Return a Uint8Array of all the bytes of pieces, in order.
function concat(pieces) {
    if (pieces.length === 1) {
        return pieces[0];
    }
    let size = 0;
    for (const piece of pieces) {
        size += piece.length;
    }
    const all = new Uint8Array(size);
    let at = 0;
    for (const piece of pieces) {
        all.set(piece, at);
        at += piece.length;
    }
    return all;
}

// Instantiates the module of the given bytes and returns the API over it:
// { reflow, Reflower, UnsupportedEncodingError, kernel }.
export async function makeApi(moduleBytes = bestModule()) {
    let pieces = []; // the output of the call in progress
    let wasm = null; // the instance's exports
    const imports = {
        env: {
            output(data, size) {
                pieces.push(new Uint8Array(wasm.memory.buffer, data, size).slice());
            },
        },
    };
    const { instance } = await WebAssembly.instantiate(moduleBytes, imports);
    wasm = instance.exports;
    const input = wasm.sgf_input();
    const inputCapacity = wasm.sgf_input_capacity();
    const encoder = new TextEncoder();

    // Return the text of the C string at address.
    function cString(address) {
        const memory = new Uint8Array(wasm.memory.buffer);
        let end = address;
        while (memory[end] !== 0) {
            end++;
        }
        return new TextDecoder().decode(memory.subarray(address, end));
    }

    // Copies bytes into the module's input buffer, at most its capacity.
    function copyIn(bytes) {
        new Uint8Array(wasm.memory.buffer, input, inputCapacity).set(bytes);
    }

    // Hands bytes to the engine's state and returns the output they finish.
    function run(state, bytes) {
        pieces = [];
        for (let at = 0; at < bytes.length; at += inputCapacity) {
            const part = bytes.subarray(at, at + inputCapacity);
            copyIn(part);
            wasm.reflow_chars(state, input, part.length);
        }
        return pieces;
    }

    // Return reflow_check_encoding's answer on bytes (a few) and the name of
    // a refused encoding.
    function checkEncoding(bytes, atEnd) {
        copyIn(bytes);
        const slot = wasm.sgf_name_slot();
        const answer = wasm.reflow_check_encoding(input, bytes.length, atEnd ? 1 : 0, slot);
        const name = new Uint32Array(wasm.memory.buffer, slot, 1)[0];
        return { answer, name: name === 0 ? null : cString(name) };
    }

    // Throws unless limit is a line limit, as the library decides; numbers
    // beyond 32 bits are refused first, as the module's long has 32 bits.
    function checkLimit(limit) {
        if (typeof limit !== 'number') {
            throw new TypeError(`The line limit must be a number, not ${typeof limit}`);
        }
        const int32 = Number.isInteger(limit) && limit >= -0x80000000 && limit <= 0x7fffffff;
        if (!int32 || !wasm.reflow_valid_limit(limit)) {
            throw new RangeError(
                `Invalid limit: ${limit} (a line limit is a whole number from -32768 to 32767, not 0)`,
            );
        }
    }

    // States of Reflowers dropped before their finish, given back.
    const dropped =
        typeof FinalizationRegistry === 'function'
            ? new FinalizationRegistry((state) => wasm.sgf_state_free(state))
            : null;

    // A reflow run over a record that comes in pieces. feed and finish each
    // return the text finished so far: a string when fed strings (as UTF-8),
    // a Uint8Array when fed bytes; a Reflower takes one kind or the other.
    class Reflower {
        #state = 0; // the engine's state in the module, 0 once finished
        #encoding = ENCODING_UNDECIDED; // the answer of the encoding check
        #head = []; // while undecided: the input's bytes that are not white space
        #text = null; // true when fed strings, false when fed bytes
        #decoder = null; // for strings: holds a character cut between pieces

        constructor(limit = DEFAULT_LINE_LIMIT) {
            checkLimit(limit);
            const state = wasm.sgf_state_new();
            if (state === 0) {
                throw new RangeError('Out of memory for another Reflower');
            }
            wasm.sgf_start(state, limit);
            this.#state = state;
            if (dropped !== null) {
                dropped.register(this, state, this);
            }
        }

        // Takes the next piece of the record (a string or a Uint8Array) and
        // returns the text it finishes.
        feed(chunk) {
            const bytes = this.#bytesOf(chunk);
            return this.#output(this.#take(bytes), false);
        }

        // Ends the record and returns the rest of the text. The Reflower
        // takes nothing after it.
        finish() {
            this.#ready();
            let pieces = [];
            if (this.#encoding === ENCODING_UNDECIDED) {
                this.#decide(true);
                pieces = run(this.#state, Uint8Array.from(this.#head));
                this.#head = [];
            }
            pieces = pieces.concat(finishState(this.#state));
            this.#close();
            return this.#output(pieces, true);
        }

        // Throws once the Reflower has finished or refused its record.
        #ready() {
            if (this.#state === 0) {
                throw new Error('This Reflower has finished its record');
            }
        }

        // Return the bytes of chunk, holding to one kind of input.
        #bytesOf(chunk) {
            this.#ready();
            const text = typeof chunk === 'string';
            if (!text && !(chunk instanceof Uint8Array)) {
                throw new TypeError('A Reflower takes strings or Uint8Arrays');
            }
            if (this.#text === null) {
                this.#text = text;
                this.#decoder = text ? new TextDecoder() : null;
            } else if (this.#text !== text) {
                throw new TypeError('A Reflower takes either strings or Uint8Arrays, not both');
            }
            return text ? encoder.encode(chunk) : chunk;
        }

        // Hands bytes to the engine once the encoding is decided, and
        // returns the pieces of output.
        #take(bytes) {
            if (this.#encoding === ENCODING_BYTES) {
                return run(this.#state, bytes);
            }
            // Undecided: white space at the start is dropped (the engine drops
            // it there too), and the other bytes, a few, are held until the
            // check decides.
            let at = 0;
            while (this.#encoding === ENCODING_UNDECIDED && at < bytes.length) {
                const c = bytes[at++];
                if (c !== 0x20 && c !== 0x0a && c !== 0x0d) {
                    this.#head.push(c);
                    this.#decide(false);
                }
            }
            if (this.#encoding === ENCODING_UNDECIDED) {
                return [];
            }
            const pieces = run(this.#state, Uint8Array.from(this.#head));
            this.#head = [];
            return pieces.concat(run(this.#state, bytes.subarray(at)));
        }

        // Asks the library about the held bytes; throws for a refused
        // encoding.
        #decide(atEnd) {
            const { answer, name } = checkEncoding(Uint8Array.from(this.#head), atEnd);
            this.#encoding = answer;
            if (answer !== ENCODING_UNDECIDED && answer !== ENCODING_BYTES) {
                this.#close();
                throw new UnsupportedEncodingError(name);
            }
        }

        // Gives the state back to the module.
        #close() {
            if (dropped !== null) {
                dropped.unregister(this);
            }
            wasm.sgf_state_free(this.#state);
            this.#state = 0;
        }

        // Return pieces as the kind of text this Reflower is fed.
        #output(pieces, last) {
            const bytes = concat(pieces.length === 0 ? [new Uint8Array(0)] : pieces);
            if (!this.#text) {
                return bytes;
            }
            return this.#decoder.decode(bytes, { stream: !last });
        }
    }

    // Runs reflow_finish on state and returns the pieces it writes.
    function finishState(state) {
        pieces = [];
        wasm.reflow_finish(state);
        return pieces;
    }

    // Reflows a whole record: a Uint8Array gives a Uint8Array, a string a
    // string (both ways as UTF-8).
    function reflow(input, limit = DEFAULT_LINE_LIMIT) {
        if (typeof input !== 'string' && !(input instanceof Uint8Array)) {
            throw new TypeError('reflow takes a string or a Uint8Array');
        }
        const reflower = new Reflower(limit);
        const head = reflower.feed(input);
        const rest = reflower.finish();
        return typeof input === 'string' ? head + rest : concat([head, rest]);
    }

    return { reflow, Reflower, UnsupportedEncodingError, kernel: cString(wasm.reflow_kernel_name()) };
}
