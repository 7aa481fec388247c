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

// The output buffer is kept between calls up to this size, so that small
// records reuse it; a larger one is let go after its call.
const KEPT_OUTPUT = 8 << 20;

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

// The methods that reflow shares with Reflower and no one else sees.
const TAKE = Symbol('take');
const END = Symbol('end');
const KIND = Symbol('kind');

// Instantiates the module of the given bytes and returns the API over it:
// { reflow, Reflower, UnsupportedEncodingError, kernel }.
export async function makeApi(moduleBytes = bestModule()) {
    let wasm = null; // the instance's exports
    let memory = null; // a view of its memory, renewed when the memory grows
    let out = new Uint8Array(1 << 16); // the output of the call in progress
    let outLength = 0; // its bytes so far

    // Return a view of the module's memory as it is now.
    function bytesOfMemory() {
        if (memory.buffer !== wasm.memory.buffer) {
            memory = new Uint8Array(wasm.memory.buffer);
        }
        return memory;
    }

    const imports = {
        env: {
            // The engine's output: appended to out, which grows as needed.
            output(data, size) {
                if (outLength + size > out.length) {
                    const larger = new Uint8Array(Math.max(2 * out.length, outLength + size));
                    larger.set(out.subarray(0, outLength));
                    out = larger;
                }
                out.set(bytesOfMemory().subarray(data, data + size), outLength);
                outLength += size;
            },
        },
    };
    const { instance } = await WebAssembly.instantiate(moduleBytes, imports);
    wasm = instance.exports;
    memory = new Uint8Array(wasm.memory.buffer);
    const inputAddress = wasm.sgf_input(); // the input buffer
    const inputCapacity = wasm.sgf_input_capacity();
    const encoder = new TextEncoder();
    const decoder = new TextDecoder(); // for whole outputs

    // Return the output gathered since outLength was last set to 0, as a
    // Uint8Array of its own, or as a string (as UTF-8) through textDecoder.
    function takeOutput(textDecoder, last) {
        const bytes = out.subarray(0, outLength);
        const result = textDecoder ? textDecoder.decode(bytes, { stream: !last }) : bytes.slice();
        if (out.length > KEPT_OUTPUT) {
            out = new Uint8Array(1 << 16);
        }
        outLength = 0;
        return result;
    }

    // Return the text of the C string at address.
    function cString(address) {
        const bytes = bytesOfMemory();
        let end = address;
        while (bytes[end] !== 0) {
            end++;
        }
        return new TextDecoder().decode(bytes.subarray(address, end));
    }

    // Hands bytes to the engine's state, through the input buffer.
    function run(state, bytes) {
        for (let at = 0; at < bytes.length; at += inputCapacity) {
            const part = bytes.subarray(at, at + inputCapacity);
            bytesOfMemory().set(part, inputAddress);
            wasm.reflow_chars(state, inputAddress, part.length);
        }
    }

    // Return the name of the encoding that the last check refused.
    function refusedName() {
        return cString(new DataView(wasm.memory.buffer).getUint32(wasm.sgf_name_slot(), true));
    }

    // Throws unless limit is a line limit, as the library decides; numbers
    // beyond 32 bits are refused first, as the module's long has 32 bits.
    function checkLimit(limit) {
        if (typeof limit !== 'number') {
            throw new TypeError(`The line limit must be a number, not ${typeof limit}`);
        }
        const int32 = Number.isInteger(limit) && limit >= -0x80000000 && limit <= 0x7fffffff;
        if (!int32 || !wasm.reflow_valid_limit(limit)) {
            throw new RangeError('Invalid limit');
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
            outLength = 0;
            this[TAKE](this[KIND](chunk));
            return takeOutput(this.#decoder, false);
        }

        // Ends the record and returns the rest of the text. The Reflower
        // takes nothing after it.
        finish() {
            outLength = 0;
            this[END]();
            return takeOutput(this.#decoder, true);
        }

        // Return the bytes of chunk, holding to one kind of input.
        [KIND](chunk) {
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

        // Hands bytes to the engine once the encoding is decided; until
        // then the module holds the bytes that decide it.
        [TAKE](bytes) {
            let at = 0;
            while (this.#encoding === ENCODING_UNDECIDED && at < bytes.length) {
                const part = bytes.subarray(at, at + inputCapacity);
                bytesOfMemory().set(part, inputAddress);
                this.#decide(wasm.sgf_take_head(this.#state, part.length, 0));
                at += wasm.sgf_head_used();
            }
            run(this.#state, bytes.subarray(at));
        }

        // Ends the record: the held bytes, if still undecided, and the rest.
        [END]() {
            this.#ready();
            if (this.#encoding === ENCODING_UNDECIDED) {
                this.#decide(wasm.sgf_take_head(this.#state, 0, 1));
            }
            wasm.reflow_finish(this.#state);
            this.#close();
        }

        // Throws once the Reflower has finished or refused its record.
        #ready() {
            if (this.#state === 0) {
                throw new Error('This Reflower has finished its record');
            }
        }

        // Takes the answer of the encoding check; throws for a refused
        // encoding.
        #decide(answer) {
            this.#encoding = answer;
            if (answer !== ENCODING_UNDECIDED && answer !== ENCODING_BYTES) {
                const name = refusedName();
                this.#close();
                outLength = 0;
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
    }

    // Reflows a whole record: a Uint8Array gives a Uint8Array, a string a
    // string (both ways as UTF-8). The short way of a Reflower fed once:
    // the first part of the record is checked where it lies in the input
    // buffer, and reflowed from there.
    function reflow(record, limit = DEFAULT_LINE_LIMIT) {
        const text = typeof record === 'string';
        if (!text && !(record instanceof Uint8Array)) {
            throw new TypeError('reflow takes a string or a Uint8Array');
        }
        checkLimit(limit);
        const bytes = text ? encoder.encode(record) : record;
        const first = bytes.subarray(0, inputCapacity);
        bytesOfMemory().set(first, inputAddress);
        const slot = wasm.sgf_name_slot();
        const atEnd = first.length === bytes.length ? 1 : 0;
        const answer = wasm.reflow_check_encoding(inputAddress, first.length, atEnd, slot);
        if (answer === ENCODING_UNDECIDED) {
            // White space alone so far: the Reflower holds what decides.
            const reflower = new Reflower(limit);
            outLength = 0;
            reflower[TAKE](bytes);
            reflower[END]();
            return takeOutput(text ? decoder : null, true);
        }
        if (answer !== ENCODING_BYTES) {
            throw new UnsupportedEncodingError(refusedName());
        }
        const state = wasm.sgf_state_new();
        if (state === 0) {
            throw new RangeError('Out of memory for the reflow');
        }
        try {
            wasm.sgf_start(state, limit);
            outLength = 0;
            // Room for the output at once: the kept bytes, and a line feed
            // for every 16 of them, mostly more than enough.
            const room = bytes.length + (bytes.length >> 4) + 4096;
            if (out.length < room) {
                out = new Uint8Array(room);
            }
            wasm.reflow_chars(state, inputAddress, first.length);
            run(state, bytes.subarray(first.length));
            wasm.reflow_finish(state);
        } finally {
            wasm.sgf_state_free(state);
        }
        return takeOutput(text ? decoder : null, true);
    }

    return { reflow, Reflower, UnsupportedEncodingError, kernel: cString(wasm.reflow_kernel_name()) };
}
