# SPDX-License-Identifier: MIT
from typing import Final, Union, overload

# What reflow() and Reflower.feed() take as bytes: any bytes-like object.
_Bytes = Union[bytes, bytearray, memoryview]

DEFAULT_LINE_LIMIT: Final[int]

class UnsupportedEncoding(ValueError):
    encoding: str

@overload
def reflow(data: str, limit: int = 79) -> str: ...
@overload
def reflow(data: _Bytes, limit: int = 79) -> bytes: ...

class Reflower:
    def __init__(self, limit: int = 79) -> None: ...
    def feed(self, data: _Bytes) -> bytes: ...
    def finish(self) -> bytes: ...

def kernel_name() -> str: ...
def use_kernel(name: str) -> bool: ...
__version__: str
