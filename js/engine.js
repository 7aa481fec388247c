// SPDX-License-Identifier: MIT
// The engine in WebAssembly, driven from JavaScript. makeApi instantiates
// one build of the module (by default the best that this runtime runs) and
// returns the functions and classes over it; index.js exports those of the
// best build. The modules are embedded in wasm.js as base64, so that no
// file has to be found at run time: Node, browsers, bundlers and pages
// opened from a file all load them the same way.
import { PORTABLE_MODULE, SIMD_MODULE } from './wasm.js';

const DEFAULT_LINE_LIMIT = 79;

// What reflow_chars and reflow_finish return for a refused encoding.
const REFUSED = 1;

// The output buffer is kept between calls up to this size, so that small
// records reuse it; a larger one is let go after its call.
const KEPT_OUTPUT = 8 << 20;

// Thrown for a record in an encoding that cannot be reflowed byte by byte
// (UTF-16 or UTF-32, known by its byte-order mark); encoding is its name.
// The engine gives the message; the one made here is for errors made
// outside it.
export class UnsupportedEncodingError extends Error {
    constructor(encoding, message = `Unsupported encoding: ${encoding}`) {
        super(message);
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

// Instantiates the module of the given bytes and returns the API over it:
// { reflow, Reflower, UnsupportedEncodingError, refusedEncoding, kernelName,
// kernel }.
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

    // Hands bytes to the engine's state, through the input buffer. Return
    // false once the run refuses its input's encoding.
    function run(state, bytes) {
        for (let at = 0; at < bytes.length; at += inputCapacity) {
            const part = bytes.subarray(at, at + inputCapacity);
            bytesOfMemory().set(part, inputAddress);
            if (wasm.reflow_chars(state, inputAddress, part.length) === REFUSED) {
                return false;
            }
        }
        return true;
    }

    // Return the error for the encoding that the run of state refused.
    function refusal(state) {
        return new UnsupportedEncodingError(
            cString(wasm.reflow_refused_name(state)),
            cString(wasm.reflow_refused_message(state)),
        );
    }

    // Return a new state in the module, started at limit; quiet: its
    // output is dropped.
    function startRun(limit, quiet) {
        const state = wasm.sgf_state_new();
        if (state === 0) {
            throw new RangeError('Out of memory for another run');
        }
        wasm.sgf_start(state, limit, quiet ? 1 : 0);
        return state;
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
        #text = null; // true when fed strings, false when fed bytes
        #decoder = null; // for strings: holds a character cut between pieces

        constructor(limit = DEFAULT_LINE_LIMIT) {
            checkLimit(limit);
            this.#state = startRun(limit, false);
            if (dropped !== null) {
                dropped.register(this, this.#state, this);
            }
        }

        // Takes the next piece of the record (a string or a Uint8Array) and
        // returns the text it finishes.
        feed(chunk) {
            const bytes = this.#bytesOf(chunk);
            outLength = 0;
            if (!run(this.#state, bytes)) {
                this.#refuse();
            }
            return takeOutput(this.#decoder, false);
        }

        // Ends the record and returns the rest of the text. The Reflower
        // takes nothing after it.
        finish() {
            this.#ready();
            outLength = 0;
            if (wasm.reflow_finish(this.#state) === REFUSED) {
                this.#refuse();
            }
            this.#close();
            return takeOutput(this.#decoder, true);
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

        // Throws once the Reflower has finished or refused its record.
        #ready() {
            if (this.#state === 0) {
                throw new Error('This Reflower has finished its record');
            }
        }

        // Ends a refused run and throws its error.
        #refuse() {
            const error = refusal(this.#state);
            this.#close();
            throw error;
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
    // string (both ways as UTF-8).
    function reflow(record, limit = DEFAULT_LINE_LIMIT) {
        const text = typeof record === 'string';
        if (!text && !(record instanceof Uint8Array)) {
            throw new TypeError('reflow takes a string or a Uint8Array');
        }
        checkLimit(limit);
        const bytes = text ? encoder.encode(record) : record;
        const state = startRun(limit, false);
        try {
            outLength = 0;
            // Room for the output at once: the kept bytes, and a line feed
            // for every 16 of them, mostly more than enough.
            const room = bytes.length + (bytes.length >> 4) + 4096;
            if (out.length < room) {
                out = new Uint8Array(room);
            }
            if (!run(state, bytes) || wasm.reflow_finish(state) === REFUSED) {
                throw refusal(state);
            }
        } finally {
            wasm.sgf_state_free(state);
        }
        return takeOutput(text ? decoder : null, true);
    }

    // Return the name of the encoding for which reflow would refuse the
    // whole record (a Uint8Array, or a string, which is never refused), or
    // null when reflow takes it. A quiet run decides: it writes only once
    // its input is known not to be refused, so it is fed until it refuses,
    // writes or ends, which is mostly within the first part of the record.
    function refusedEncoding(record) {
        if (typeof record === 'string') {
            return null;
        }
        if (!(record instanceof Uint8Array)) {
            throw new TypeError('refusedEncoding takes a string or a Uint8Array');
        }
        const state = startRun(-1, true);
        try {
            let taken = true;
            for (let at = 0; taken && at < record.length && !wasm.sgf_wrote(state); at += inputCapacity) {
                taken = run(state, record.subarray(at, at + inputCapacity));
            }
            if (taken && !wasm.sgf_wrote(state)) {
                wasm.reflow_finish(state);
            }
            const name = wasm.reflow_refused_name(state);
            return name === 0 ? null : cString(name);
        } finally {
            wasm.sgf_state_free(state);
        }
    }

    // Return the name of the engine's kernel in use.
    function kernelName() {
        return cString(wasm.reflow_kernel_name());
    }

    return { reflow, Reflower, UnsupportedEncodingError, refusedEncoding, kernelName, kernel: kernelName() };
}
