# SPDX-License-Identifier: MIT
"""reflow() and Reflower on records written here: the results, the kinds of
input and output, the errors, and the help text."""

import array
import doctest
import importlib.metadata
import mmap
import random
import re

import pytest

import sgfreflow
from conftest import ROOT, run_program

# (limit, input, output): a few records whose output shows each way of
# breaking a line; the engine's own tests go through every rule.
CASES = [
    (20, b"(;GM[1]FF[4]SZ[19];B[pd];W[dp]C[Nice move here and there])\n",
     b"(;GM[1]FF[4]SZ[19]\n;B[pd];W[dp]C[Nice \nmove here and \nthere])"),
    (10, b"(;FF[4]C[line one\nline two]\n;B[aa])\n", b"(;FF[4]\nC[line \none\nline two]\n;B[aa])"),
    (10, b"(;AB[aa][bb][cc]AW[dd][ee])", b"(\n;AB[aa][bb][cc]\nAW[dd][ee])"),
    (-1, b"(;B[aa];W[bb])", b"(\n;B[aa]\n;W[bb])"),
    (79, b"(; B [aa] \n ;W [bb]\r\n)", b"(;B[aa];W[bb])"),
    (79, b"", b""),
    (79, b" \r\n ", b""),
    # Bytes that are no ASCII, zero bytes and tabs are kept as they are.
    (8, b"(;C[\xe4\xbd\xa0 \x00\tb \xff])", b"(\n;C[\xe4\xbd\xa0 \n\x00\tb \xff])"),
]


@pytest.mark.parametrize("limit,data,want", CASES)
def test_cases(limit, data, want):
    assert sgfreflow.reflow(data, limit) == want
    assert sgfreflow.reflow(data, limit=limit) == want


@pytest.mark.parametrize("limit,data,want", CASES)
def test_cases_as_the_program_writes_them(program, limit, data, want):
    assert run_program(program, data, limit) == (0, want, b"")


def test_default_limit():
    line = b"".join(b";B[%02d]" % i for i in range(30))
    want = sgfreflow.reflow(line, 79)
    assert sgfreflow.reflow(line) == want
    assert sgfreflow.DEFAULT_LINE_LIMIT == 79
    assert want != sgfreflow.reflow(line, 78)


def bytes_likes(data):
    """data as each kind of bytes-like object: bytes, bytearray, memoryview
    (whole and a slice), array and mmap."""
    page = mmap.mmap(-1, max(len(data), 1))
    page[:len(data)] = data
    return [data, bytearray(data), memoryview(data), memoryview(b"xx" + data)[2:],
            array.array("B", data), memoryview(page)[:len(data)]]


def test_kinds_of_input():
    data = CASES[0][1]
    want = CASES[0][2]
    for given in bytes_likes(data):
        got = sgfreflow.reflow(given, 20)
        assert type(got) is bytes and got == want
        assert feed_pieces(given, 20, [5, 9]) == want
    # A str is encoded as UTF-8, and the result decoded.
    text = "(;GM[1]C[Schwarz zieht ä ö ü 你好 😀 weiter])"
    got = sgfreflow.reflow(text, 12)
    assert type(got) is str
    assert got == sgfreflow.reflow(text.encode("utf-8"), 12).decode("utf-8")
    assert "\n" in got
    # The input is not changed.
    array = bytearray(data)
    sgfreflow.reflow(array, 20)
    assert array == data


def test_str_that_is_no_utf8():
    # A lone surrogate has no UTF-8 form.
    with pytest.raises(UnicodeEncodeError):
        sgfreflow.reflow("(;C[\ud800])")


@pytest.mark.parametrize("data", [None, 5, ["(;)"], memoryview(b"(;B[aa])")[::2]])
def test_input_of_other_types(data):
    for call in (sgfreflow.reflow, sgfreflow.tidy_record):
        with pytest.raises((TypeError, ValueError, BufferError)):
            call(data)


# Limits: the command line's range, checked the same way.
GOOD_LIMITS = [1, -1, 32767, -32768]
BAD_LIMITS = [0, 32768, -32769, 65536, 65615, 2**63, -(2**80)]
# True and False are ints to Python, but no limit anyone means.
NOT_INTEGERS = [20.0, "20", b"20", None, True, False]


@pytest.mark.parametrize("limit", GOOD_LIMITS)
def test_good_limits(limit):
    assert sgfreflow.reflow(b"(;B[aa])", limit) in (b"(;B[aa])", b"(\n;B[aa])")
    assert sgfreflow.tidy_record(b"(;B[aa])", limit) == sgfreflow.reflow(b"(;B[aa])", limit)
    sgfreflow.Reflower(limit)


@pytest.mark.parametrize("limit", BAD_LIMITS)
def test_bad_limits(limit):
    for call in (lambda: sgfreflow.reflow(b"(;B[aa])", limit),
                 lambda: sgfreflow.reflow("(;B[aa])", limit=limit),
                 lambda: sgfreflow.Reflower(limit),
                 lambda: sgfreflow.Reflower(limit=limit),
                 lambda: sgfreflow.tidy_record(b"(;B[aa])", limit),
                 lambda: sgfreflow.tidy_record(b"\xff\xfe", limit=limit, records_only=True)):
        with pytest.raises(ValueError) as error:
            call()
        assert str(error.value) == "Invalid limit"
        assert type(error.value) is ValueError


@pytest.mark.parametrize("limit", NOT_INTEGERS)
def test_limits_that_are_no_integers(limit):
    for call in (lambda: sgfreflow.reflow(b"(;B[aa])", limit),
                 lambda: sgfreflow.reflow("(;B[aa])", limit=limit),
                 lambda: sgfreflow.Reflower(limit),
                 lambda: sgfreflow.tidy_record(b"(;B[aa])", limit)):
        with pytest.raises(TypeError, match=f"not {type(limit).__name__}"):
            call()


def test_limits_of_other_integer_types():
    # Integers of other types (a subclass of int, or any with __index__)
    # are limits.
    class Index:
        def __index__(self):
            return 20

    class Limit(int):
        pass

    want = sgfreflow.reflow(CASES[0][1], 20)
    for limit in (Index(), Limit(20)):
        assert sgfreflow.reflow(CASES[0][1], limit) == want


# Refused encodings: (input, name). The byte-order mark is found behind the
# white space that the output would drop, spaces between its bytes too.
REFUSED = [
    (b"\xff\xfe(\x00;\x00", "UTF-16LE"),
    (b"\xfe\xff\x00(\x00;", "UTF-16BE"),
    (b"\xff\xfe\x00\x00(\x00\x00\x00", "UTF-32LE"),
    (b"\x00\x00\xfe\xff\x00\x00\x00(", "UTF-32BE"),
    (b"\xff\xfe", "UTF-16LE"),
    (b" \r\n\xff\xfe(\x00", "UTF-16LE"),
    (b"\n\n\xfe \xff", "UTF-16BE"),
    (b"\xff\xfe\r\n\x00 \x00", "UTF-32LE"),
]
# Not refused: no mark, or one that is not at the start of the output.
NOT_REFUSED = [b"\xef\xbb\xbf(;B[aa])", b"\xff(;)", b"\xfe", b"(;C[\xff\xfe])", b"\t\xff\xfe",
               b"\x00\x00\xfe", b"\x00\x00\xfe\x00"]


@pytest.mark.parametrize("data,name", REFUSED)
def test_refused_encodings(data, name):
    for given in (data, bytearray(data), memoryview(data)):
        with pytest.raises(sgfreflow.UnsupportedEncoding) as error:
            sgfreflow.reflow(given, 20)
        assert isinstance(error.value, ValueError)
        assert error.value.encoding == name
        assert str(error.value) == f"Unsupported encoding: {name}"


@pytest.mark.parametrize("data,name", REFUSED)
def test_refused_encodings_as_the_program_refuses_them(program, data, name):
    status, output, message = run_program(program, data)
    assert (status, output, message) == (4, b"", f"Unsupported encoding: {name}\n\n".encode())
    # The same words as the program's message, without its blank line.
    with pytest.raises(sgfreflow.UnsupportedEncoding) as error:
        sgfreflow.reflow(data)
    assert str(error.value).encode() == message.rstrip(b"\n")
    assert sgfreflow.refused_encoding(data) == name


@pytest.mark.parametrize("data", NOT_REFUSED)
def test_encodings_not_refused(program, data):
    status, output, _ = run_program(program, data, 20)
    assert status == 0
    assert sgfreflow.reflow(data, 20) == output
    assert feed_pieces(data, 20, [1] * len(data)) == output
    assert sgfreflow.refused_encoding(data) is None


def test_refused_encoding_takes_what_reflow_takes():
    data, name = REFUSED[0]
    for given in bytes_likes(data):
        assert sgfreflow.refused_encoding(given) == name
    # Only the start decides: a mark after the record's first bytes, or
    # after the white space that the engine drops, however long.
    assert sgfreflow.refused_encoding(b"(;B[aa])" + data) is None
    assert sgfreflow.refused_encoding(b" \r\n" * 100000 + data) == name
    assert sgfreflow.refused_encoding(b"") is None
    # A str is taken as UTF-8, which never begins with a refused mark.
    assert sgfreflow.refused_encoding("\ufeff(;C[\xff\xfe])") is None
    for other in (None, 5, ["(;)"]):
        with pytest.raises(TypeError):
            sgfreflow.refused_encoding(other)


@pytest.mark.parametrize("data,name", REFUSED)
def test_reflower_refuses_once_the_first_bytes_decide(data, name):
    # Fed a byte at a time, the Reflower gives nothing until the encoding
    # is decided, and refuses at the byte that decides it (or at finish()
    # when only the end decides), and on every call after.
    reflower = sgfreflow.Reflower(20)
    raised = False
    for at in range(len(data)):
        try:
            assert reflower.feed(data[at:at + 1]) == b""
        except sgfreflow.UnsupportedEncoding as error:
            assert error.encoding == name
            raised = True
            break
    if not raised:
        with pytest.raises(sgfreflow.UnsupportedEncoding):
            reflower.finish()
    for call in (lambda: reflower.feed(b"(;B[aa])"), reflower.finish):
        with pytest.raises(sgfreflow.UnsupportedEncoding) as error:
            call()
        assert error.value.encoding == name


def test_reflower_refuses_in_the_feed_that_decides():
    reflower = sgfreflow.Reflower()
    assert reflower.feed(b"  \xff\xfe") == b""
    with pytest.raises(sgfreflow.UnsupportedEncoding):
        reflower.feed(b"\x00\x00(\x00\x00\x00")


def feed_pieces(data, limit, sizes):
    """The output of a Reflower fed data (a bytes-like object or a str) in
    pieces of the given sizes: bytes, or a str."""
    reflower = sgfreflow.Reflower(limit)
    out = []
    at = 0
    for size in sizes:
        out.append(reflower.feed(data[at:at + size]))
        at += size
    out.append(reflower.feed(data[at:]))
    out.append(reflower.finish())
    kind = str if isinstance(data, str) else bytes
    assert all(type(piece) is kind for piece in out)
    return kind().join(out)


@pytest.mark.parametrize("limit,data,want", CASES)
def test_reflower_in_every_split(limit, data, want):
    for at in range(len(data) + 1):
        assert feed_pieces(data, limit, [at]) == want
    assert feed_pieces(data, limit, [1] * len(data)) == want


def test_reflower_in_random_pieces():
    # A long record with every kind of break, fed in random pieces, small
    # and large (the large ones are reflowed with the GIL released).
    rng = random.Random(17)
    parts = [b"(;GM[1]FF[4]", b" ;B[pd]", b"C[a comment with words]", b"\r\n", b"AB[aa][bb]",
             b"C[line\nend]", b"\\]", b"[x\\]y]", b";W[\xe4\xbd\xa0]", b"  ", b"\t", b"GN[a b]"]
    data = b"".join(rng.choice(parts) for _ in range(20000)) + b")"
    for limit in (-1, 1, 20, 79, 500):
        want = sgfreflow.reflow(data, limit)
        for _ in range(5):
            sizes = [rng.choice((0, 1, 2, 3, 7, 64, 65, 1000, 5000, 70000)) for _ in range(60)]
            assert feed_pieces(data, limit, sizes) == want


def test_reflower_lines_come_out_as_they_finish():
    reflower = sgfreflow.Reflower(10)
    assert reflower.feed(b"(;B[aa];W[bb];B[cc]") == b"(;B[aa]\n;W[bb]\n"
    assert reflower.feed(b";W[dd]") == b";B[cc]\n"
    assert reflower.finish() == b";W[dd]"


def test_reflower_after_finish():
    reflower = sgfreflow.Reflower()
    assert reflower.feed(bytearray(b"(;B[aa])")) == b""
    assert reflower.finish() == b"(;B[aa])"
    for call in (lambda: reflower.feed(b";"), reflower.finish):
        with pytest.raises(ValueError, match="finished"):
            call()


@pytest.mark.parametrize("data", [None, 3, ["(;)"]])
def test_reflower_takes_bytes_or_str_only(data):
    with pytest.raises(TypeError):
        sgfreflow.Reflower().feed(data)


# Records as str: non-ASCII text of one to four bytes a character in
# UTF-8, at limits that cut the output inside such characters.
TEXTS = ["(;GM[1]C[Schwarz zieht ä ö ü 你好 😀 weiter]PB[Ōta])",
         "\ufeff(;B[aa]C[é 😀😀 ü])", "(;C[😀 😀 😀 😀 😀])", "", " \n "]


@pytest.mark.parametrize("text", TEXTS)
def test_reflower_takes_str(text):
    for limit in (1, 2, 3, 5, 12, 79):
        want = sgfreflow.reflow(text, limit)
        assert want == sgfreflow.reflow(text.encode("utf-8"), limit).decode("utf-8")
        for at in range(len(text) + 1):
            assert feed_pieces(text, limit, [at]) == want
        assert feed_pieces(text, limit, [1] * len(text)) == want


def test_reflower_gives_whole_characters():
    # At limit 1 each line past the limit is written as it comes, a
    # character's bytes one by one: each piece returned is whole.
    reflower = sgfreflow.Reflower(1)
    pieces = [reflower.feed(c) for c in "(;C[a 😀😀 你 b])"] + [reflower.finish()]
    assert all(type(piece) is str for piece in pieces)
    assert "".join(pieces) == "(\n;C[a \n😀😀 \n你 \nb])"
    assert "😀" in pieces


def test_reflower_takes_one_kind():
    for first, then in (("(;B[aa]", b";W[bb]"), (b"(;B[aa]", ";W[bb]")):
        reflower = sgfreflow.Reflower()
        assert reflower.feed(first) == first[:0]
        with pytest.raises(TypeError, match="not both"):
            reflower.feed(then)
        assert reflower.finish() == first
    # Nothing fed: bytes.
    assert sgfreflow.Reflower().finish() == b""


def test_reflower_str_that_is_no_utf8():
    reflower = sgfreflow.Reflower()
    assert reflower.feed("(;C[a") == ""
    with pytest.raises(UnicodeEncodeError):
        reflower.feed("\ud800]")
    # The piece was not taken: the Reflower goes on.
    assert reflower.feed("]") == ""
    assert reflower.finish() == "(;C[a]"


def test_help():
    text = sgfreflow.__doc__
    assert "reflow" in text and "Reflower" in text and "UnsupportedEncoding" in text
    for thing in (sgfreflow.reflow, sgfreflow.Reflower, sgfreflow.Reflower.feed,
                  sgfreflow.Reflower.finish, sgfreflow.UnsupportedEncoding,
                  sgfreflow.kernel_name, sgfreflow.refused_encoding, sgfreflow.tidy_record,
                  sgfreflow.parse_limit, sgfreflow.NotAGameRecord, sgfreflow.CutShort,
                  sgfreflow.InternalError):
        assert thing.__doc__ and len(thing.__doc__) > 40, thing
    import inspect
    assert str(inspect.signature(sgfreflow.reflow)) == "(data, limit=79)"
    assert str(inspect.signature(sgfreflow.Reflower)) == "(limit=79)"
    assert (str(inspect.signature(sgfreflow.tidy_record))
            == "(data, limit=79, *, keep_final_line_feed=False, records_only=False)")
    # The example in the package's help is true.
    assert doctest.testmod(sgfreflow).failed == 0
    import pydoc
    page = pydoc.render_doc(sgfreflow, renderer=pydoc.plaintext)
    for name in ("reflow(data, limit=79)", "class Reflower", "feed(data)",
                 "class UnsupportedEncoding", "refused_encoding(data)"):
        assert name in page, name


def test_kernel_name():
    assert sgfreflow.kernel_name() in {"avx512_vbmi2", "avx2_bmi2", "avx2", "ssse3", "sse2",
                                       "neon", "wasm_simd128", "portable"}


def test_version_is_that_of_version_h():
    header = (ROOT / "include" / "sgfreflow" / "version.h").read_text(encoding="utf-8")
    numbers = [re.search(rf"^#define SGFREFLOW_VERSION_{part} (\d+)$", header, re.M)[1]
               for part in ("MAJOR", "MINOR", "PATCH")]
    assert sgfreflow.__version__ == ".".join(numbers)
    # The installed metadata, where the package is installed (a package
    # build tests the module from its build folder, which has none).
    try:
        installed = importlib.metadata.version("sgfreflow")
    except importlib.metadata.PackageNotFoundError:
        return
    assert installed == sgfreflow.__version__
