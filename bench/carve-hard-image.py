#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Images that are hard for a carve, for the carve benchmark: carve-hard-image.py IMAGE KIND MIB

    random        random bytes: the yardstick the others are measured against
    long-run      one run of small records (a 4-byte body each, 1,024 records a second) from
                  the first byte to the last: one archive far larger than any client writes
    false-starts  a plausible header every 16 bytes whose body length (65,524) points at a
                  trailer count of 6, so that every one of them is a lone record whose body a
                  carve with --user would read, and none of them is text
"""
import os
import struct
import sys

KIND_MESSAGE = 6
FIRST_TIME = 1173963909  # 2007-03-15T13:05:09Z
KEY = b"alice42"
CHUNK = 1 << 20


def long_run(out, total):
    text = b"hey!"
    body = bytes(c ^ KEY[i % len(KEY)] for i, c in enumerate(text))
    size = 16 + len(body) + 4
    written = 0
    index = 0
    while written < total:
        count = min(CHUNK // size, (total - written + size - 1) // size)
        data = b"".join(struct.pack("<IIII", FIRST_TIME + (index + i) // 1024, KIND_MESSAGE,
                                    (index + i) % 2, len(body)) + body + struct.pack("<I", 0)
                        for i in range(count))[:total - written]
        out.write(data)
        written += len(data)
        index += count


def false_starts(out, total):
    unit = struct.pack("<IIII", FIRST_TIME, KIND_MESSAGE, 0, 65524)
    block = unit * (CHUNK // len(unit))
    written = 0
    while written < total:
        data = block[:total - written]
        out.write(data)
        written += len(data)


def random_bytes(out, total):
    written = 0
    while written < total:
        data = os.urandom(min(CHUNK, total - written))
        out.write(data)
        written += len(data)


def main():
    path, kind, mib = sys.argv[1], sys.argv[2], int(sys.argv[3])
    makers = {"random": random_bytes, "long-run": long_run, "false-starts": false_starts}
    with open(path, "wb") as out:
        makers[kind](out, mib * 1024 * 1024)


if __name__ == "__main__":
    main()
