// SPDX-License-Identifier: MIT
// sgfreflow: tidies game records in the Smart Game Format with the engine
// of the sgfreflow program, in WebAssembly. The module is instantiated
// when this module is first imported (a top-level await), so that every
// function here then runs at once, synchronously.
import { makeApi, UnsupportedEncodingError } from './engine.js';

const api = await makeApi();

export { UnsupportedEncodingError };

// Reflows a whole record: a Uint8Array gives a Uint8Array, a string a
// string (as UTF-8). Throws a RangeError for a bad limit and an
// UnsupportedEncodingError for a record in UTF-16 or UTF-32.
export const reflow = api.reflow;

// A run over a record that comes in pieces: new Reflower(limit), then
// feed(chunk) for each piece and finish() at the end, each returning the
// text finished so far.
export const Reflower = api.Reflower;

// Return the name of the encoding for which reflow would refuse the record
// ("UTF-16LE", "UTF-16BE", "UTF-32LE" or "UTF-32BE"), or null.
export const refusedEncoding = api.refusedEncoding;

// Return the engine's kernel here: "wasm_simd128", or "portable" where the
// runtime has no SIMD; Python's kernel_name().
export const kernelName = api.kernelName;

// The same name as a string, as the package first gave it.
export const kernel = api.kernel;
