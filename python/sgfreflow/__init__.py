# SPDX-License-Identifier: MIT
"""Tidy game records in the Smart Game Format (SGF).

The white space outside values is dropped and the lines are broken anew
near a line limit (79 bytes unless told otherwise), at the places the
format allows: before a node, before a property identifier that follows a
value, and between the words of a comment. Every byte inside a value is
kept. The result is the same, byte for byte, as that of the sgfreflow
program, and it is stable: reflowed again at the same limit, it comes out
the same.

    >>> import sgfreflow
    >>> print(sgfreflow.reflow("(;GM[1]FF[4] ;B[pd] ;W[dp]C[Nice move here])", 20))
    (;GM[1]FF[4];B[pd]
    ;W[dp]C[Nice move 
    here])

reflow() takes a whole record, as bytes (bytes out) or as a str (encoded
and decoded as UTF-8); Reflower takes one in pieces, of either kind. A
limit that is not from -32768 to 32767, or is 0, raises
ValueError('Invalid limit'), and one that is no integer (True and False
included) TypeError; a record in UTF-16 or UTF-32 (known by its byte-order
mark) raises UnsupportedEncoding, a ValueError; refused_encoding() tells
beforehand whether a record would be refused, and names its encoding.
Other threads run while a long record is reflowed, so a thread pool tidies
many records at once. verify() reads a record and its tidy form again,
apart from the engine, and says whether nothing but white space and line
breaks differ: run it before replacing a record with its tidy form.

tidy_record() is the library's whole-record call, as sgfreflow-files
makes it: the tidy bytes read again before they are returned, and on
request a final line feed kept and what is no game record (NotAGameRecord)
or is cut short inside a value (CutShort) refused; InternalError, a
RuntimeError, says that the tidy bytes failed their second reading.
parse_limit() is the program's reading of its limit argument ("20abc" is
20).

python -m sgfreflow [LIMIT] < record > tidied is the sgfreflow command.
"""

from ._reflow import (
    DEFAULT_LINE_LIMIT,
    CutShort,
    InternalError,
    NotAGameRecord,
    Reflower,
    UnsupportedEncoding,
    kernel_name,
    parse_limit,
    reflow,
    refused_encoding,
    tidy_record,
    verify,
)
from ._reflow import __version__ as __version__

__all__ = [
    "DEFAULT_LINE_LIMIT",
    "CutShort",
    "InternalError",
    "NotAGameRecord",
    "Reflower",
    "UnsupportedEncoding",
    "kernel_name",
    "parse_limit",
    "reflow",
    "refused_encoding",
    "tidy_record",
    "verify",
]
