# SPDX-License-Identifier: MIT
from typing import Any, Final, Optional, Union, overload

# What reflow() and Reflower.feed() take as bytes: any object with the
# buffer protocol (bytes, bytearray, memoryview, array, mmap and more), as
# the type checker's own stubs define it: typing_extensions.Buffer in
# current ones (collections.abc.Buffer from Python 3.12 on), a list of the
# standard library's buffer types in older ones.
from _typeshed import ReadableBuffer

DEFAULT_LINE_LIMIT: Final[int]

# Each refusal's exception names the library's result as its attribute
# result ("refused-encoding" and so on).
class UnsupportedEncoding(ValueError):
    result: str
    encoding: str

class NotAGameRecord(ValueError):
    result: str

class CutShort(ValueError):
    result: str

class InternalError(RuntimeError):
    result: str

@overload
def reflow(data: str, limit: int = 79) -> str: ...
@overload
def reflow(data: ReadableBuffer, limit: int = 79) -> bytes: ...

def tidy_record(
    data: ReadableBuffer,
    limit: int = 79,
    *,
    keep_final_line_feed: bool = False,
    records_only: bool = False,
) -> bytes: ...
def parse_limit(text: Union[str, bytes]) -> int: ...
def refused_encoding(data: Union[str, ReadableBuffer]) -> Optional[str]: ...
@overload
def verify(data: str, tidied: str) -> bool: ...
@overload
def verify(data: ReadableBuffer, tidied: ReadableBuffer) -> bool: ...

class Reflower:
    def __init__(self, limit: int = 79) -> None: ...
    @overload
    def feed(self, data: str) -> str: ...
    @overload
    def feed(self, data: ReadableBuffer) -> bytes: ...
    # bytes when it was fed bytes-like objects (or nothing), str when it was
    # fed str: a type checker cannot tell which.
    def finish(self) -> Any: ...

def kernel_name() -> str: ...
def use_kernel(name: str) -> bool: ...
def _result_message(name: str) -> Optional[str]: ...
def _result_status(name: str) -> int: ...
__version__: str
