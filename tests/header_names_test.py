#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The public headers define no name without the project's prefixes: every
macro they define (from the compiler's -dM, less the standard headers'
own) and every name they declare outside the namespace sgfreflow (from the
preprocessed headers: functions, types, tags, enumerators) begins with
SGFREFLOW_, REFLOW_, reflow_ or Reflow, in C99 and in C++17; the only
others are 2.0's names kept until 3.0, listed here, which must still be
there.

Usage: header_names_test.py CXX INCLUDE-DIR; the C compiler is the one
beside CXX (gcc beside g++, clang beside clang++), else cc."""

import os
import re
import subprocess
import sys
import tempfile

PREFIXED = re.compile(r"^(SGFREFLOW_|REFLOW_|reflow_|Reflow)")

# 2.0's names, deprecated: to be removed in 3.0, and from this list then.
DEPRECATED = {"DEFAULT_LINE_LIMIT", "PENDING_CAPACITY", "PENDING_LOOK_BACK", "NO_BREAK"}

# What each header needs from the standard library, for the baseline of
# the macros that are not ours.
STANDARD_C = ["stdbool.h", "stddef.h", "stdint.h"]
STANDARD_CXX = STANDARD_C + ["cstddef", "cstdint", "memory", "stdexcept", "string", "string_view"]

ATTRIBUTES = {"__attribute__", "__declspec", "alignas", "_Alignas"}

failures = []


def fail(text):
    failures.append(text)
    print(f"FAIL: {text}")


def preprocess(compiler, flags, includes, include_dir, macros):
    """The compiler's -E (or, with macros, -dM -E) output for a file that
    includes the headers named."""
    suffix = ".cpp" if "c++" in " ".join(flags) else ".c"
    with tempfile.NamedTemporaryFile("w", suffix=suffix, delete=False) as source:
        source.write("".join(f"#include <{name}>\n" for name in includes))
    try:
        command = [compiler, *flags, "-I", include_dir, "-E"]
        if macros:
            command.append("-dM")
        result = subprocess.run(
            command + [source.name], capture_output=True, text=True, check=False
        )
    finally:
        os.unlink(source.name)
    if result.returncode != 0:
        fail(f"{' '.join(command)} failed:\n{result.stderr}")
        return ""
    return result.stdout


def defined_macros(text):
    return {m.group(1) for m in re.finditer(r"^#define (\w+)", text, re.MULTILINE)}


def our_text(text, include_dir):
    """The lines of the preprocessed text that come from our headers."""
    ours = os.path.realpath(include_dir)
    keep = []
    inside = False
    for line in text.splitlines():
        marker = re.match(r'^# \d+ "([^"]*)"', line)
        if marker:
            inside = os.path.realpath(marker.group(1)).startswith(ours + os.sep)
        elif inside:
            keep.append(line)
    return "\n".join(keep)


def tokens(text):
    """The tokens of text, every string and character literal as '""'."""
    found = re.findall(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'|[A-Za-z_]\w*|::|\S', text)
    return ['""' if t[0] in "\"'" else t for t in found]


def declared_names(toks):
    """The names declared outside the namespace sgfreflow: the identifier
    before the parameter list of a declaration at file scope, the last
    identifier of a typedef, every tag and every enumerator (which C puts
    at file scope wherever they stand), and every namespace's name."""
    names = set()
    i = 0
    depth = 0  # braces of the file scope and of extern "C" blocks are not counted
    transparent = []  # for each open brace: whether it is extern "C" or a namespace
    statement = []  # the tokens of the file-scope statement so far
    while i < len(toks):
        t = toks[i]
        if t == "namespace" and i + 2 < len(toks) and toks[i + 2] == "{":
            name = toks[i + 1]
            names.add(name)
            if name == "sgfreflow":
                # Skip the namespace's body.
                level, i = 0, i + 2
                while i < len(toks):
                    level += {"{": 1, "}": -1}.get(toks[i], 0)
                    i += 1
                    if level == 0:
                        break
                continue
            transparent.append(True)
            i += 3
            continue
        if t == "extern" and i + 2 < len(toks) and toks[i + 1] == '""' and toks[i + 2] == "{":
            transparent.append(True)
            i += 3
            continue
        if t in ("struct", "union", "enum", "class") and i + 1 < len(toks):
            if re.match(r"^[A-Za-z_]\w*$", toks[i + 1]):
                names.add(toks[i + 1])
            # An enum's body: its enumerators.
            j = i + 1
            while j < len(toks) and toks[j] not in ("{", ";"):
                j += 1
            if t == "enum" and j < len(toks) and toks[j] == "{":
                expect, level = True, 0
                j += 1
                while j < len(toks) and not (toks[j] == "}" and level == 0):
                    if toks[j] in ATTRIBUTES:
                        j = skip_group(toks, j + 1)
                        continue
                    if toks[j] == "(":
                        level += 1
                    elif toks[j] == ")":
                        level -= 1
                    elif toks[j] == "," and level == 0:
                        expect = True
                    elif expect and re.match(r"^[A-Za-z_]\w*$", toks[j]):
                        names.add(toks[j])
                        expect = False
                    j += 1
        if t == "{":
            depth += 1
            transparent.append(False)
            statement.append(t)
            i += 1
            continue
        if t == "}":
            if transparent and transparent.pop():
                i += 1
                continue
            depth -= 1
            statement.append(t)
            i += 1
            # The end of a function's body ends its definition.
            if depth == 0 and statement[0] != "typedef" and "(" in statement:
                names |= statement_names(statement)
                statement = []
            continue
        if t == ";" and depth == 0:
            names |= statement_names(statement)
            statement = []
            i += 1
            continue
        statement.append(t)
        i += 1
    return names


def skip_group(toks, j):
    """The index after the parenthesised group that starts at toks[j]."""
    if j >= len(toks) or toks[j] != "(":
        return j
    level = 0
    while j < len(toks):
        level += {"(": 1, ")": -1}.get(toks[j], 0)
        j += 1
        if level == 0:
            break
    return j


def statement_names(statement):
    """The name that a file-scope declaration declares (tags and
    enumerators aside)."""
    flat = []  # the statement without its braces' contents and attributes
    level, j = 0, 0
    while j < len(statement):
        t = statement[j]
        if t in ATTRIBUTES:
            j = skip_group(statement, j + 1)
            continue
        if t == "{":
            level += 1
        elif t == "}":
            level -= 1
        elif level == 0:
            flat.append(t)
        j += 1
    identifiers = [t for t in flat if re.match(r"^[A-Za-z_]\w*$", t)]
    if not identifiers:
        return set()
    if flat[0] == "typedef":
        return {identifiers[-1]}
    if "(" in flat:
        at = flat.index("(")
        if at + 2 < len(flat) and flat[at + 1] == "*":
            return {flat[at + 2]}  # a pointer to a function
        before = flat[:at]
        ids = [t for t in before if re.match(r"^[A-Za-z_]\w*$", t)]
        return {ids[-1]} if ids else set()
    if flat[0] in ("struct", "union", "enum", "class"):
        return set()
    return {identifiers[-1]}


def check(kind, names, where):
    for name in sorted(names):
        if not PREFIXED.match(name) and name not in DEPRECATED and name != "sgfreflow":
            fail(f"{where} {kind} {name}, which has none of the prefixes")


def main():
    cxx, include_dir = sys.argv[1:3]
    name = os.path.basename(cxx)
    if "clang++" in name:
        cc = os.path.join(os.path.dirname(cxx), name.replace("clang++", "clang"))
    elif "g++" in name:
        cc = os.path.join(os.path.dirname(cxx), name.replace("g++", "gcc"))
    else:
        cc = "cc"
    for compiler, flags, header, standard in (
        (cc, ["-std=c99"], "sgfreflow/reflow.h", STANDARD_C),
        (cc, ["-std=c99"], "sgfreflow/version.h", []),
        (cxx, ["-x", "c++", "-std=c++17"], "sgfreflow/reflow.hpp", STANDARD_CXX),
    ):
        where = f"{header} ({flags[-1]})"
        ours = defined_macros(preprocess(compiler, flags, standard + [header], include_dir, True))
        theirs = defined_macros(preprocess(compiler, flags, standard, include_dir, True))
        macros = ours - theirs
        check("defines the macro", macros, where)
        text = our_text(preprocess(compiler, flags, [header], include_dir, False), include_dir)
        names = declared_names(tokens(text))
        check("declares", names, where)
        # The check sees what the headers hold, and 2.0's names are there.
        seen = macros | names
        expected = {"SGFREFLOW_VERSION_STRING"}
        if header != "sgfreflow/version.h":
            expected |= {"reflow_start", "ReflowState", "ReflowStatus", "REFLOW_OK", "ReflowHead"}
            expected |= DEPRECATED
        if header.endswith(".hpp"):
            expected.add("sgfreflow")
        for name in sorted(expected - seen):
            fail(f"{where}: the check did not find {name}")
    if failures:
        sys.exit(1)
    print("header names test passed")


main()
