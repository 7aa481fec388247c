# SPDX-License-Identifier: MIT
from typing import Any, Final, Optional, Union, overload

# What reflow() and Reflower.feed() take as bytes: any object with the
# buffer protocol (bytes, bytearray, memoryview, array, mmap and more), as
# the type checker's own stubs define it: typing_extensions.Buffer in
# current ones (collections.abc.Buffer from Python 3.12 on), a list of the
# standard library's buffer types in older ones.
from _typeshed import ReadableBuffer

DEFAULT_LINE_LIMIT: Final[int]

class UnsupportedEncoding(ValueError):
    encoding: str

@overload
def reflow(data: str, limit: int = 79) -> str: ...
@overload
def reflow(data: ReadableBuffer, limit: int = 79) -> bytes: ...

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
def _limit_argument(argument: bytes) -> Optional[int]: ...
__version__: str
