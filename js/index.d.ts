// SPDX-License-Identifier: MIT
// Types of the sgfreflow package.

/**
 * Reflows a whole game record: drops the white space outside values and
 * breaks the lines anew near `limit` (79 by default; a whole number from
 * -32768 to 32767, not 0; a negative limit breaks at every break position).
 * A `Uint8Array` gives a `Uint8Array` of the command line's bytes; a string
 * gives a string, both taken as UTF-8.
 * @throws {RangeError} "Invalid limit" for a bad limit (a `TypeError` when
 * it is no number).
 * @throws {UnsupportedEncodingError} for a record in UTF-16 or UTF-32.
 */
export function reflow(input: Uint8Array, limit?: number): Uint8Array;
export function reflow(input: string, limit?: number): string;

/**
 * A reflow run over a record that comes in pieces. Each of `feed` and
 * `finish` returns the text that it finished: strings when the Reflower is
 * fed strings, `Uint8Array`s when it is fed bytes (one kind per Reflower).
 * Nothing is written for a refused encoding: `feed` or `finish` throws an
 * `UnsupportedEncodingError` as soon as the first bytes decide it.
 */
export class Reflower {
    /** @throws {RangeError} "Invalid limit" for a bad limit. */
    constructor(limit?: number);
    /** Takes the next piece of the record; returns the text it finishes. */
    feed(chunk: Uint8Array): Uint8Array;
    feed(chunk: string): string;
    /** Ends the record; returns the rest of its text. Nothing may follow. */
    finish(): Uint8Array | string;
}

/** Thrown for a record in an encoding that cannot be reflowed byte by byte. */
export class UnsupportedEncodingError extends Error {
    /** `message` is "Unsupported encoding: " and the name unless given. */
    constructor(encoding: string, message?: string);
    readonly name: 'UnsupportedEncodingError';
    /** "UTF-16LE", "UTF-16BE", "UTF-32LE" or "UTF-32BE". */
    readonly encoding: string;
}

/**
 * The name of the encoding for which `reflow` would refuse the whole record:
 * "UTF-16LE", "UTF-16BE", "UTF-32LE" or "UTF-32BE"; `null` when `reflow`
 * takes it (a string always). Only the first bytes are looked at.
 */
export function refusedEncoding(input: Uint8Array | string): string | null;

/** The engine's kernel in this runtime: "wasm_simd128", or "portable". */
export function kernelName(): string;

/** @deprecated The same as `kernelName()`. */
export const kernel: string;
