# SPDX-License-Identifier: MIT
"""tidy_record() and python -m sgfreflow on the table of whole-record cases
that every front end runs (tests/record_cases.tsv): the same result, output
and message for every row; and what the table leaves to the binding: the
exceptions' classes, the kinds of input, parse_limit() and the results'
words and statuses."""

import subprocess
import sys

import pytest

import sgfreflow
from conftest import record_cases
from sgfreflow._reflow import _result_message, _result_status

# The exception that each refusal raises, by the result's name.
REFUSALS = {
    "invalid-limit": ValueError,
    "refused-encoding": sgfreflow.UnsupportedEncoding,
    "not-a-record": sgfreflow.NotAGameRecord,
    "cut-short": sgfreflow.CutShort,
    "faulty": sgfreflow.InternalError,
}


def limit_arguments(case):
    """The program's arguments for the case's limit."""
    return [] if case.limit == "none" else [case.limit]


@pytest.mark.parametrize("case", record_cases())
def test_tidy_record(case):
    limit = [sgfreflow.parse_limit(text) for text in limit_arguments(case)]
    assert _result_status(case.result) == case.status
    for given in (case.input, bytearray(case.input)):
        if case.result in ("tidied", "unchanged"):
            output = sgfreflow.tidy_record(given, *limit, **case.options)
            assert type(output) is bytes
            assert output == case.output
            assert (output == case.input) == (case.result == "unchanged")
            assert case.message == "-"
            continue
        with pytest.raises(REFUSALS[case.result]) as raised:
            sgfreflow.tidy_record(given, *limit, **case.options)
        assert type(raised.value) is REFUSALS[case.result]
        assert str(raised.value) == case.message
        assert getattr(raised.value, "result", case.result) == case.result


@pytest.mark.parametrize("case", record_cases(program_only=True))
@pytest.mark.parametrize("stdin", ["file", "pipe"])
def test_module_as_the_program(tmp_path, case, stdin):
    command = [sys.executable, "-m", "sgfreflow", *limit_arguments(case)]
    if stdin == "pipe":
        done = subprocess.run(command, input=case.input, capture_output=True, timeout=60)
    else:
        path = tmp_path / "record.sgf"
        path.write_bytes(case.input)
        with open(path, "rb") as given:
            done = subprocess.run(command, stdin=given, capture_output=True, timeout=60)
    written = case.output if case.result in ("tidied", "unchanged") else b""
    said = b"" if case.message == "-" else case.message.encode() + b"\n\n"
    assert (done.returncode, done.stdout, done.stderr) == (case.status, written, said)


@pytest.mark.parametrize("result,base", [
    ("refused-encoding", ValueError), ("not-a-record", ValueError), ("cut-short", ValueError),
    ("faulty", RuntimeError)])
def test_exceptions(result, base):
    # Each refusal's class is the kind of error that a caller catches, and
    # names its result; its words are the library's.
    error = REFUSALS[result]
    assert issubclass(error, base) and error.result == result
    assert error.__module__ == "sgfreflow"
    assert _result_message(result)


def test_kinds_of_input():
    data = b"(;B[aa] ;W[bb])"
    for given in (data, bytearray(data), memoryview(data), memoryview(b"x" + data)[1:]):
        assert sgfreflow.tidy_record(given) == b"(;B[aa];W[bb])"
    for given in (b"(;B[aa])", bytearray(b"(;B[aa])")):
        assert type(sgfreflow.tidy_record(given)) is bytes
    with pytest.raises(TypeError):
        sgfreflow.tidy_record("(;B[aa])")
    # The options are keywords only.
    with pytest.raises(TypeError):
        sgfreflow.tidy_record(data, 79, True)


def test_long_record():
    # Long enough that the engine runs without the GIL and the output
    # outgrows the room made for it: the same as reflow(), with its final
    # line feed kept.
    data = b"(;GM[1]" + b";B[aa]C[a b c d e f g h i j k l m n o p]" * 20000 + b")\n"
    want = sgfreflow.reflow(data, 1) + b"\n"
    assert sgfreflow.tidy_record(data, 1, keep_final_line_feed=True, records_only=True) == want


def test_parse_limit():
    for text, number in (("20", 20), (" \t+20abc", 20), ("-3", -3), ("", 0), ("abc", 0),
                         ("20\x00 5", 20), ("99999999999999999999", None)):
        for given in (text, text.encode()):
            got = sgfreflow.parse_limit(given)
            assert got == number if number is not None else not -32768 <= got <= 32767
    for wrong in (20, None, bytearray(b"20")):
        with pytest.raises(TypeError):
            sgfreflow.parse_limit(wrong)


def test_results_by_name():
    assert _result_message("tidied") is None and _result_status("tidied") == 0
    assert _result_message("read-error") == "Read error: "
    for wrong in ("no such result", ""):
        with pytest.raises(ValueError):
            _result_status(wrong)
        with pytest.raises(ValueError):
            _result_message(wrong)
