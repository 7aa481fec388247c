// SPDX-License-Identifier: MIT
// sgfreflow: tidies game records in the Smart Game Format with the engine
// of the sgfreflow program, in WebAssembly. The module is compiled and
// instantiated synchronously when this module is first loaded, so that
// every function here runs at once. index.cjs, made from the same sources
// by tools/build.mjs, gives require() the same API.
import { makeApi } from './engine.js';

export const {
    // Reflows a whole record: a Uint8Array gives a Uint8Array, a string a
    // string (as UTF-8). Throws a RangeError for a bad limit, a TypeError
    // for a string with a lone surrogate, and an UnsupportedEncodingError
    // for a record in UTF-16 or UTF-32.
    reflow,
    // Tidies a whole record as the library's reflow_record does, with the
    // options { keepFinalLineFeed, recordsOnly }; returns { result, output,
    // message, status, encoding }, result being the library's name of it
    // ("tidied", "unchanged", "invalid-limit", "refused-encoding",
    // "not-a-record", "cut-short" or "faulty") and message its words.
    tidyRecord,
    // Return the number that a limit argument's text gives, as the
    // programs read it ("20abc" is 20).
    parseLimit,
    // A run over a record that comes in pieces: new Reflower(limit), then
    // feed(chunk) for each piece and finish() at the end, each returning
    // the text finished so far; free() gives it up before the end.
    Reflower,
    // The error for a record in a refused encoding; its encoding names it.
    UnsupportedEncodingError,
    // Return the name of the encoding for which reflow would refuse the
    // record ("UTF-16LE", "UTF-16BE", "UTF-32LE" or "UTF-32BE"), or null.
    refusedEncoding,
    // Return whether the second argument is a tidy form of the record in
    // the first: nothing but white space and line breaks differ (two
    // Uint8Arrays, or two strings). A second reading apart from the engine,
    // to run before a record is replaced with its tidy form.
    verify,
    // Return the engine's kernel here: "wasm_simd128", or "portable" where
    // the runtime has no SIMD; Python's kernel_name().
    kernelName,
    // The same name as a string, as the package first gave it.
    kernel,
} = makeApi();
