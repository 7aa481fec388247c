// SPDX-License-Identifier: MIT
// The engine in WebAssembly, driven from JavaScript. makeApi instantiates
// one build of the module (by default the best that this runtime runs),
// synchronously, and returns the functions and classes over it; index.js
// and index.cjs export those of the best build. The modules are embedded
// in wasm.js as base64, so that no file has to be found at run time: Node,
// browsers, bundlers and pages opened from a file all load them the same
// way, and they are small enough to compile at once.
import { PORTABLE_MODULE, SIMD_MODULE } from './wasm.js';

const DEFAULT_LINE_LIMIT = 79;

// What reflow_chars and reflow_finish return for a refused encoding.
const REFUSED = 1;

// REFLOW_RESULT_INVALID_LIMIT, whose message a bad limit throws.
const INVALID_LIMIT = 2;

// The options of the module's sgf_record, as bits of its flags.
const KEEP_FINAL_LINE_FEED = 1;
const RECORDS_ONLY = 2;
const CHECK_ONLY = 4; // the result alone: no output, no second reading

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

// Return the position of text's first lone surrogate (a code unit of
// U+D800 to U+DFFF that is not half of a pair), or -1: UTF-8 has no form
// for it, and TextEncoder would put U+FFFD in its place.
function loneSurrogate(text) {
    if (typeof text.isWellFormed === 'function' && text.isWellFormed()) {
        return -1;
    }
    for (let i = 0; i < text.length; i++) {
        const unit = text.charCodeAt(i);
        if ((unit & 0xf800) !== 0xd800) {
            continue;
        }
        if (unit <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
            i++;
        } else {
            return i;
        }
    }
    return -1;
}

// Return the error for the lone surrogate unit, found where says.
function surrogateError(unit, where) {
    const name = `U+${unit.toString(16).toUpperCase()}`;
    return new TypeError(`${name} ${where} is a lone surrogate, which has no UTF-8 form`);
}

// Throws a TypeError for text's first lone surrogate, if any; text begins
// at index first of the caller's string (-1: a surrogate held from the
// piece before).
function checkText(text, first) {
    const at = loneSurrogate(text);
    if (at >= 0) {
        const where = at + first >= 0 ? `at index ${at + first}` : 'at the end of the piece before';
        throw surrogateError(text.charCodeAt(at), where);
    }
}

// Return limit as the module's long (32 bits) takes it, the one place
// where a JavaScript number becomes a limit: a number that no long holds
// as it is (a fraction, NaN, an infinity, or one beyond 32 bits) becomes
// the smallest long rather than wrapping around, so that the library
// alone decides what is a limit. Throws a TypeError for what is no number.
function limitArgument(limit) {
    if (typeof limit !== 'number') {
        throw new TypeError(`The line limit must be a number, not ${typeof limit}`);
    }
    return Number.isInteger(limit) && limit >= -0x80000000 && limit <= 0x7fffffff ? limit : -0x80000000;
}

// Instantiates the module of the given bytes and returns the API over it:
// { reflow, tidyRecord, parseLimit, Reflower, UnsupportedEncodingError,
// refusedEncoding, kernelName, kernel, verify }.
export function makeApi(moduleBytes = bestModule()) {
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
    const instance = new WebAssembly.Instance(new WebAssembly.Module(moduleBytes), imports);
    wasm = instance.exports;
    memory = new Uint8Array(wasm.memory.buffer);
    const inputAddress = wasm.sgf_input(); // the input buffer
    const inputCapacity = wasm.sgf_input_capacity();
    const encoder = new TextEncoder();
    // Output as text keeps a leading U+FEFF, as the bytes keep EF BB BF.
    const textDecoder = () => new TextDecoder('utf-8', { ignoreBOM: true });
    const decoder = textDecoder(); // for whole outputs
    // The state of every whole run (reflow, tidyRecord), taken first
    // and kept, so that no number of Reflowers can leave a whole run
    // without one.
    const wholeState = wasm.sgf_state_new();

    // Return the output gathered since outLength was last set to 0, as a
    // Uint8Array of its own, or as a string (as UTF-8) through stringDecoder.
    function takeOutput(stringDecoder, last) {
        const bytes = out.subarray(0, outLength);
        const result = stringDecoder ? stringDecoder.decode(bytes, { stream: !last }) : bytes.slice();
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

    // Return a new state in the module for a Reflower, started at limit.
    function newState(limit) {
        const state = wasm.sgf_state_new();
        if (state === 0) {
            throw new RangeError('Out of memory for another Reflower: free() the ones not needed');
        }
        wasm.sgf_start(state, limit);
        return state;
    }

    // Throws a RangeError, with the library's message, unless limit is a
    // line limit, as the library decides.
    function checkLimit(limit) {
        if (!wasm.reflow_valid_limit(limitArgument(limit))) {
            throw new RangeError(cString(wasm.reflow_result_message(INVALID_LIMIT, 0)));
        }
    }

    // Return the bytes of text as UTF-8 with a NUL after them, in the
    // module's memory: their address.
    function cText(text) {
        const bytes = encoder.encode(text);
        const address = wasm.sgf_texts(bytes.length + 1);
        if (address === 0) {
            throw new RangeError('Out of memory for the text');
        }
        const memoryNow = bytesOfMemory();
        memoryNow.set(bytes, address);
        memoryNow[address + bytes.length] = 0;
        return address;
    }

    // States of Reflowers dropped unfinished and not freed, given back
    // once they are collected.
    const dropped =
        typeof FinalizationRegistry === 'function'
            ? new FinalizationRegistry((state) => wasm.sgf_state_free(state))
            : null;

    // A reflow run over a record that comes in pieces. feed and finish each
    // return the text finished so far: a string when fed strings (as UTF-8),
    // a Uint8Array when fed bytes; a Reflower takes one kind or the other.
    // Its state in the module is given back at finish, at a refusal, at
    // free(), or else once the Reflower is collected.
    class Reflower {
        #state = 0; // the engine's state in the module, 0 once given back
        #freed = false; // free() gave the state back before the end
        #text = null; // true when fed strings, false when fed bytes
        #decoder = null; // for strings: holds a character cut between pieces
        #held = ''; // for strings: a high surrogate that ended the last piece
        #refused = null; // the error of a refused run, thrown again on every call

        constructor(limit = DEFAULT_LINE_LIMIT) {
            checkLimit(limit);
            this.#state = newState(limit);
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
            if (this.#held !== '') {
                throw surrogateError(this.#held.charCodeAt(0), 'at the end of the record');
            }
            outLength = 0;
            if (wasm.reflow_finish(this.#state) === REFUSED) {
                this.#refuse();
            }
            this.#close();
            return takeOutput(this.#decoder, true);
        }

        // Gives the Reflower's state back to the module now, finished or
        // not; the Reflower takes nothing after it. Also [Symbol.dispose].
        free() {
            if (this.#state !== 0) {
                this.#close();
                this.#freed = true;
            }
        }

        // Return the bytes of chunk, holding to one kind of input. A high
        // surrogate at the end of a string is held for the next piece,
        // which begins with the other half of its character.
        #bytesOf(chunk) {
            this.#ready();
            const text = typeof chunk === 'string';
            if (!text && !(chunk instanceof Uint8Array)) {
                throw new TypeError('A Reflower takes strings or Uint8Arrays');
            }
            if (this.#text !== null && this.#text !== text) {
                throw new TypeError('A Reflower takes either strings or Uint8Arrays, not both');
            }
            if (this.#text === null) {
                this.#text = text;
                this.#decoder = text ? textDecoder() : null;
            }
            if (!text) {
                return chunk;
            }
            let whole = this.#held + chunk;
            const last = whole.charCodeAt(whole.length - 1);
            const held = last >= 0xd800 && last <= 0xdbff ? whole.slice(-1) : '';
            whole = whole.slice(0, whole.length - held.length);
            checkText(whole, -this.#held.length);
            this.#held = held;
            return encoder.encode(whole);
        }

        // Throws once the Reflower has finished, refused or been freed: a
        // refused one refuses again, as the run in C does, with an error
        // of the same encoding and message.
        #ready() {
            if (this.#refused !== null) {
                throw new UnsupportedEncodingError(this.#refused.encoding, this.#refused.message);
            }
            if (this.#state === 0) {
                throw new Error(this.#freed ? 'This Reflower has been freed' : 'This Reflower has finished its record');
            }
        }

        // Ends a refused run, keeping its error for later calls, and
        // throws it.
        #refuse() {
            this.#refused = refusal(this.#state);
            this.#close();
            this.#ready();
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
    if (typeof Symbol.dispose === 'symbol') {
        Reflower.prototype[Symbol.dispose] = Reflower.prototype.free;
    }

    // Reflows a whole record: a Uint8Array gives a Uint8Array, a string a
    // string (both ways as UTF-8).
    function reflow(record, limit = DEFAULT_LINE_LIMIT) {
        const text = typeof record === 'string';
        if (!text && !(record instanceof Uint8Array)) {
            throw new TypeError('reflow takes a string or a Uint8Array');
        }
        checkLimit(limit);
        if (text) {
            checkText(record, 0);
        }
        const bytes = text ? encoder.encode(record) : record;
        wasm.sgf_start(wholeState, limit);
        outLength = 0;
        makeRoom(bytes.length);
        if (!run(wholeState, bytes) || wasm.reflow_finish(wholeState) === REFUSED) {
            throw refusal(wholeState);
        }
        return takeOutput(text ? decoder : null, true);
    }

    // Makes room in out for the output of size bytes at once: the kept
    // bytes, and a line feed for every 16 of them, mostly more than enough.
    function makeRoom(size) {
        const room = size + (size >> 4) + 4096;
        if (out.length < room) {
            out = new Uint8Array(room);
        }
    }

    // Runs the library's whole-record call on bytes at limit with the
    // options of flags, in the whole runs' state, and returns its result
    // (a ReflowResult); the output, if any, is in out.
    function runRecord(bytes, limit, flags) {
        const argument = limitArgument(limit);
        const address = wasm.sgf_texts(bytes.length);
        if (address === 0) {
            throw new RangeError('Out of memory for the record');
        }
        bytesOfMemory().set(bytes, address);
        outLength = 0;
        if ((flags & CHECK_ONLY) === 0) {
            makeRoom(bytes.length);
        }
        return wasm.sgf_record(wholeState, address, bytes.length, argument, flags);
    }

    // Tidies a whole record as the library's reflow_record does and
    // returns { result, output, message, status, encoding }: the result's
    // name, the tidy record (for "tidied"; for "unchanged" the record
    // itself; else null), the library's message (null for those two), the
    // programs' exit status, and the refused encoding's name (else null).
    // A Uint8Array gives a Uint8Array, a string a string (as UTF-8).
    function tidyRecord(record, limit = DEFAULT_LINE_LIMIT, options = {}) {
        const text = typeof record === 'string';
        if (!text && !(record instanceof Uint8Array)) {
            throw new TypeError('tidyRecord takes a string or a Uint8Array');
        }
        if (typeof options !== 'object' || options === null) {
            throw new TypeError('The options of tidyRecord are an object');
        }
        limitArgument(limit);
        if (text) {
            checkText(record, 0);
        }
        const flags = (options.keepFinalLineFeed ? KEEP_FINAL_LINE_FEED : 0) | (options.recordsOnly ? RECORDS_ONLY : 0);
        const result = runRecord(text ? encoder.encode(record) : record, limit, flags);
        const name = cString(wasm.reflow_result_name(result));
        // Only "tidied" hands the output over; the rest is dropped.
        const output = name === 'tidied' ? takeOutput(text ? decoder : null, true) : name === 'unchanged' ? record : null;
        outLength = 0;
        const message = wasm.reflow_result_message(result, wholeState);
        return {
            result: name,
            output,
            message: message === 0 ? null : cString(message),
            status: wasm.reflow_result_status(result),
            encoding: name === 'refused-encoding' ? cString(wasm.reflow_refused_name(wholeState)) : null,
        };
    }

    // Return the number that the programs' limit argument text gives, as
    // the library reads it ("20abc" is 20); whether it is a limit is
    // tidyRecord's to say (or reflow's, or the Reflower's).
    function parseLimit(text) {
        if (typeof text !== 'string') {
            throw new TypeError('parseLimit takes a string');
        }
        return wasm.reflow_parse_limit(cText(text));
    }

    // Return the name of the encoding for which reflow would refuse the
    // whole record (a Uint8Array, or a string, which is never refused), or
    // null when reflow takes it: the library's whole-record call decides,
    // for the result alone.
    function refusedEncoding(record) {
        if (typeof record === 'string') {
            return null;
        }
        if (!(record instanceof Uint8Array)) {
            throw new TypeError('refusedEncoding takes a string or a Uint8Array');
        }
        runRecord(record, DEFAULT_LINE_LIMIT, CHECK_ONLY);
        const name = wasm.reflow_refused_name(wholeState);
        return name === 0 ? null : cString(name);
    }

    // Return whether tidied is a tidy form of record: record with the white
    // space outside values removed and line feeds added only where a line
    // may break, nothing else changed. Two Uint8Arrays, or two strings
    // (taken as UTF-8).
    function verify(record, tidied) {
        const text = typeof record === 'string';
        const pair = text
            ? typeof tidied === 'string'
            : record instanceof Uint8Array && tidied instanceof Uint8Array;
        if (!pair) {
            throw new TypeError('verify takes two strings or two Uint8Arrays');
        }
        if (text) {
            checkText(record, 0);
            checkText(tidied, 0);
        }
        const input = text ? encoder.encode(record) : record;
        const output = text ? encoder.encode(tidied) : tidied;
        const address = wasm.sgf_texts(input.length + output.length);
        if (address === 0) {
            throw new RangeError('Out of memory for the texts to verify');
        }
        const memoryNow = bytesOfMemory();
        memoryNow.set(input, address);
        memoryNow.set(output, address + input.length);
        return wasm.reflow_verify(address, input.length, address + input.length, output.length) !== 0;
    }

    // Return the name of the engine's kernel in use.
    function kernelName() {
        return cString(wasm.reflow_kernel_name());
    }

    return {
        reflow,
        tidyRecord,
        parseLimit,
        Reflower,
        UnsupportedEncodingError,
        refusedEncoding,
        kernelName,
        kernel: kernelName(),
        verify,
    };
}
