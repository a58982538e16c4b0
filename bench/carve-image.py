#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A generated image for the carve benchmark, and the truth about it.

    carve-image.py IMAGE TRUTH.json [MIB] [SEED]

The image (MIB MiB, default 1024) is a sequence of segments: random bytes, runs of zeros,
text-like noise (printable words, no records) and archive fragments of several users. A
fragment is an archive of 3 to 60 records cut at its head (part of its first record gone), at
its tail (its last record cut inside its body) or both, some with one record's text overwritten
by random bytes. TRUTH.json lists every record whose header survives whole: its offset, its
user, and the text bytes of its fragment; and per fragment the user and its offsets.
"""
import json
import os
import random
import struct
import sys

KIND_MESSAGE = 6
FIRST_TIME = 1173963909  # 2007-03-15T13:05:09Z
WORDS = ("the meeting is at noon see you there did get my mail about our trip tomorrow okay "
         "thanks what time where are we going tonight sure lunch call me later when can you "
         "come over I will be home soon have a good day how was your weekend").split()
USERS = ["bo", "x7", "alice42", "jdoe", "sunny_day", "mark.t", "k", "eve_1999",
         "longer_user_name_here", "pat", "quinn88", "r0b3rt", "sam_and_max", "tess", "uma"]
SEGMENT_MAX = 256 * 1024


def sentence(rng):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 14)))


def record(time, direction, text, key):
    body = bytes(c ^ key[i % len(key)] for i, c in enumerate(text))
    return struct.pack("<IIII", time, KIND_MESSAGE, direction, len(body)) + body + struct.pack("<I", 0)


def fragment(rng, user):
    key = user.encode()
    count = rng.randint(3, 60)
    day = FIRST_TIME + rng.randint(0, 3000) * 86400
    records, offsets, texts = [], [], []
    at = 0
    for i in range(count):
        text = sentence(rng).encode()
        data = record(day + 30 * i, i % 2, text, key)
        offsets.append(at)
        texts.append(len(text))
        records.append(data)
        at += len(data)
    data = bytearray(b"".join(records))
    if rng.random() < 0.2:  # one record's text overwritten
        i = rng.randrange(count)
        start = offsets[i] + 16
        data[start:start + texts[i]] = os.urandom(texts[i])
    head = rng.randint(1, 15) if rng.random() < 0.3 else 0
    tail = rng.randint(1, max(1, texts[-1] - 1)) + 4 if rng.random() < 0.3 else 0
    data = data[head:len(data) - tail]
    kept = [(o - head, t) for o, t in zip(offsets, texts) if o >= head]
    return bytes(data), kept


def text_noise(rng, size):
    out = bytearray()
    while len(out) < size:
        out += (sentence(rng) + ". ").encode()
    return bytes(out[:size])


def main():
    image, truth_path = sys.argv[1], sys.argv[2]
    mib = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    total = mib * 1024 * 1024
    records, fragments = [], []
    written = 0
    with open(image, "wb") as out:
        while written < total:
            choice = rng.random()
            if choice < 0.45:
                data = os.urandom(rng.randint(1, SEGMENT_MAX))
            elif choice < 0.6:
                data = bytes(rng.randint(1, SEGMENT_MAX))
            elif choice < 0.75:
                data = text_noise(rng, rng.randint(1, SEGMENT_MAX // 4))
            else:
                user = rng.choice(USERS)
                data, kept = fragment(rng, user)
                if written + len(data) > total:
                    break
                text = sum(t for _, t in kept)
                fragments.append({"user": user, "text_bytes": text,
                                  "offsets": [written + o for o, _ in kept]})
                records.extend({"offset": written + o, "user": user} for o, _ in kept)
            data = data[:total - written]
            out.write(data)
            written += len(data)
    with open(truth_path, "w") as out:
        json.dump({"size": written, "records": records, "fragments": fragments}, out)


if __name__ == "__main__":
    main()
