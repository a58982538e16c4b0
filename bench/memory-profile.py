#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes a profile of one archive that holds a single message of MEBIBYTES MiB (words of
lower-case letters and spaces, no inline code), scrambled with the local user's id as the
messenger does, for the memory benchmark (bench/memory-bench.sh).

Usage: memory-profile.py MEBIBYTES USER PROFILE_DIR
"""
import math
import os
import struct
import sys

TIME = 1173949200  # 2007-03-15 09:00:00 UTC, inside the day the file name gives
KIND_MESSAGE = 6
DIRECTION_INCOMING = 1
WORDS = b"quarterly budget review of the evidence at hand "


def main():
    mebibytes, user, profile = int(sys.argv[1]), sys.argv[2].encode(), sys.argv[3]
    length = mebibytes << 20
    folder = os.path.join(profile, "Archive", "Messages", "bigpartner")
    os.makedirs(folder, exist_ok=True)
    # One period of text and key together, scrambled once and written again and again.
    period = len(WORDS) * len(user) // math.gcd(len(WORDS), len(user))
    plain = WORDS * (period // len(WORDS))
    key = user * (period // len(user))
    scrambled = bytes(p ^ k for p, k in zip(plain, key))
    with open(os.path.join(folder, f"20070315-{user.decode()}.dat"), "wb") as out:
        out.write(struct.pack("<4I", TIME, KIND_MESSAGE, DIRECTION_INCOMING, length))
        whole, rest = divmod(length, period)
        block = scrambled * max(1, (1 << 20) // period)
        for _ in range(whole // (len(block) // period)):
            out.write(block)
        out.write(scrambled * (whole % (len(block) // period)))
        out.write(scrambled[:rest])
        out.write(struct.pack("<I", 0))  # no trailer


if __name__ == "__main__":
    main()
