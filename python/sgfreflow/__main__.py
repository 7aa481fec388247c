# SPDX-License-Identifier: MIT
"""python -m sgfreflow [LIMIT] < record > tidied: the sgfreflow command, for
those who have the package but not the program. It takes the same one
argument, reads standard input to its end, writes every line to standard
output as soon as it is finished, and ends with the program's statuses and
messages, which the library gives for each of its results ("arguments",
"invalid-limit", "read-error" and so on). Each message is followed by two
line feeds on standard error. The streams
are read and written as bytes, on Windows too. SIGPIPE stays ignored, as
Python has it, so that a closed pipe is a write error like any other."""

import errno
import os
import select
import signal
import stat
import sys

from ._reflow import (
    DEFAULT_LINE_LIMIT,
    Reflower,
    UnsupportedEncoding,
    _result_message,
    _result_status,
    parse_limit,
)

BLOCK_SIZE = 64 * 1024


def fail(result, message=None, reason=""):
    """Write the message of the library's result of that name (or message,
    the library's own words for it) and the system's reason, then two line
    feeds, to standard error, and end with the result's status."""
    if message is None:
        message = _result_message(result)
    try:
        os.write(2, (message + reason).encode("utf-8", "surrogateescape") + b"\n\n")
    except OSError:
        pass
    sys.exit(_result_status(result))


def output_is_input():
    """Whether standard output is the regular file that standard input
    reads, with some of it still to be read: what is written would be read
    again, and the file would grow without end."""
    try:
        given, taken = os.fstat(0), os.fstat(1)
        if not (stat.S_ISREG(given.st_mode) and stat.S_ISREG(taken.st_mode)
                and (given.st_dev, given.st_ino) == (taken.st_dev, taken.st_ino)):
            return False
        return os.lseek(0, 0, os.SEEK_CUR) < given.st_size
    except OSError:
        return False


def wait(fd, writing):
    """Wait until the non-blocking fd can be read (or written)."""
    if os.name == "nt":
        return
    select.select([] if writing else [fd], [fd] if writing else [], [])


def read_block():
    """Return the next bytes of standard input, b"" at its end."""
    while True:
        try:
            return os.read(0, BLOCK_SIZE)
        except BlockingIOError:
            wait(0, False)


def write_all(data):
    """Write all of data to standard output."""
    view = memoryview(data)
    while view:
        try:
            written = os.write(1, view)
        except BlockingIOError:
            wait(1, True)
            continue
        if written == 0:
            raise OSError(errno.EIO, os.strerror(errno.EIO))
        view = view[written:]


def run(reflower):
    """Reflow standard input to standard output by reflower, and end as the
    program does on a read or write error or a refused encoding."""
    read_error = write_error = None
    wrote = False

    def put(data):
        nonlocal write_error, wrote
        if data and write_error is None:
            wrote = True
            try:
                write_all(data)
            except OSError as error:
                write_error = error

    try:
        while write_error is None:
            try:
                block = read_block()
            except OSError as error:
                read_error = error
                break
            if not block:
                break
            put(reflower.feed(block))
        # The end of standard input, or a read error: what the run holds
        # is all there is.
        put(reflower.finish())
    except UnsupportedEncoding as error:
        fail(error.result, str(error))
    # A failed close loses what the system still held.
    try:
        os.close(1)
    except OSError as error:
        if write_error is None and (wrote or error.errno != errno.EBADF):
            write_error = error
    if read_error is not None:
        fail("read-error", reason=read_error.strerror)
    if write_error is not None:
        fail("write-error", reason=write_error.strerror)


def main(arguments):
    """The command on its arguments (sys.argv without the program)."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    if os.name == "nt":
        import msvcrt

        for fd in (0, 1, 2):
            try:
                msvcrt.setmode(fd, os.O_BINARY)
            except OSError:
                pass
    if len(arguments) > 1:
        fail("arguments")
    limit = parse_limit(os.fsencode(arguments[0])) if arguments else DEFAULT_LINE_LIMIT
    try:
        reflower = Reflower(limit)
    except ValueError:
        # The one integer that Reflower refuses: the library's invalid limit.
        fail("invalid-limit")
    if output_is_input():
        fail("input-is-output")
    run(reflower)
    sys.exit(_result_status("tidied"))


if __name__ == "__main__":
    main(sys.argv[1:])
