// SPDX-License-Identifier: MIT
// Types of the sgfreflow package, for import (index.js) and, as
// index.d.cts, for require (index.cjs).
/// <reference lib="esnext.disposable" />

/**
 * Reflows a whole game record: drops the white space outside values and
 * breaks the lines anew near `limit` (79 by default; a negative limit
 * breaks at every break position; the library says which numbers are
 * limits). A `Uint8Array` gives a `Uint8Array` of the command line's bytes;
 * a string gives a string, both taken as UTF-8.
 * @throws {RangeError} with the library's message for a bad limit (a
 * `TypeError` when it is no number).
 * @throws {TypeError} for a string with a lone surrogate, which has no
 * UTF-8 form; the message names it and its index.
 * @throws {UnsupportedEncodingError} for a record in UTF-16 or UTF-32.
 */
export function reflow(input: Uint8Array, limit?: number): Uint8Array;
export function reflow(input: string, limit?: number): string;

/** What `tidyRecord` made of a record: the names of the library's results. */
export type TidyResultName =
    | 'tidied'
    | 'unchanged'
    | 'invalid-limit'
    | 'refused-encoding'
    | 'not-a-record'
    | 'cut-short'
    | 'faulty';

/** The options of `tidyRecord`, each false by default. */
export interface TidyOptions {
    /** An input that ends with a line feed keeps one, as an editor saved it. */
    keepFinalLineFeed?: boolean;
    /** Refuse what is no game record ("(" first, after a UTF-8 byte-order
     * mark and white space) and what is cut short inside a value. */
    recordsOnly?: boolean;
}

/** The answer of `tidyRecord`, of the kind of its input. */
export interface TidyResult<Kind extends Uint8Array | string> {
    /** The library's name of the result. */
    result: TidyResultName;
    /** The tidy record for "tidied"; the input itself for "unchanged"; else `null`. */
    output: Kind | null;
    /** The library's message, the words the programs give; `null` for
     * "tidied" and "unchanged". */
    message: string | null;
    /** The exit status that the programs end with for the result. */
    status: number;
    /** For "refused-encoding", the encoding's name ("UTF-16LE", ...); else `null`. */
    encoding: string | null;
}

/**
 * Tidies a whole record with the rules that every front end shares (the
 * library's `reflow_record`): the limit (79 by default), the encoding, with
 * `recordsOnly` whether it is a game record and whether it is cut short,
 * with `keepFinalLineFeed` the final line feed, and a second reading of the
 * tidy bytes. Refusals are results, not errors. A `Uint8Array` gives a
 * `Uint8Array`, a string a string, both as UTF-8.
 * @throws {TypeError} for a limit that is no number, a string with a lone
 * surrogate, or any other input.
 */
export function tidyRecord(input: Uint8Array, limit?: number, options?: TidyOptions): TidyResult<Uint8Array>;
export function tidyRecord(input: string, limit?: number, options?: TidyOptions): TidyResult<string>;

/**
 * The number that a limit argument's text gives, as the programs read it:
 * leading white space, one sign, the digits up to the first byte that is
 * not one ("20abc" is 20); no digits give 0. Whether it is a limit is for
 * `tidyRecord` (or `reflow`) to say.
 */
export function parseLimit(text: string): number;

/**
 * A reflow run over a record that comes in pieces. Each of `feed` and
 * `finish` returns the text that it finished: strings when the Reflower is
 * fed strings, `Uint8Array`s when it is fed bytes (one kind per Reflower).
 * `Fed` says which: `new Reflower<Uint8Array>()` is fed bytes and its
 * `finish()` returns a `Uint8Array`; without it, `finish()` returns the kind
 * that the caller's type asks for. Nothing is written for a refused
 * encoding: `feed` or `finish` throws an `UnsupportedEncodingError` as soon
 * as the first bytes decide it, and every later call throws it again. `free()` (or `using`) gives the run up
 * before its end; one that is dropped unfinished is given up only once it
 * is collected.
 */
export class Reflower<Fed extends Uint8Array | string = Uint8Array | string> implements Disposable {
    /** @throws {RangeError} with the library's message for a bad limit. */
    constructor(limit?: number);
    /**
     * Takes the next piece of the record; returns the text it finishes. A
     * character may be cut between two pieces: a surrogate pair of a string,
     * the bytes of a `Uint8Array`.
     * @throws {TypeError} for a lone surrogate.
     */
    feed<Chunk extends Fed>(chunk: Chunk): Chunk extends string ? string : Uint8Array;
    /**
     * Ends the record; returns the rest of its text. Nothing may follow.
     * @throws {TypeError} when the last string piece ended with half of a
     * surrogate pair.
     */
    finish<Out extends Fed = Fed>(): Out;
    /** Gives the run up now, finished or not; nothing may follow. */
    free(): void;
    /** The same as `free()`. */
    [Symbol.dispose](): void;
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

/**
 * Whether `tidied` is a tidy form of the record `input`: the record with the
 * white space outside values removed and line feeds added only where a line
 * may break, every other byte kept, in order (`reflow(input, limit)` passes
 * at any limit). A second reading written apart from the engine, to run
 * before a record is replaced with its tidy form. Two `Uint8Array`s, or two
 * strings, taken as UTF-8. A record in UTF-16 or UTF-32 has no tidy form.
 * @throws {TypeError} for any other arguments.
 */
export function verify(input: Uint8Array, tidied: Uint8Array): boolean;
export function verify(input: string, tidied: string): boolean;

/** The engine's kernel in this runtime: "wasm_simd128", or "portable". */
export function kernelName(): string;

/** @deprecated The same as `kernelName()`. */
export const kernel: string;
