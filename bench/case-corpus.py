#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes profile descriptions (the notation of samples/profile.txt) for the case-index
benchmark: MESSAGES messages over PARTNERS partners and DAYS days each, every message a few
words drawn from a vocabulary of VOCABULARY words with Zipf's law (the few common words of a
language and a long tail of rare ones), so that a word query has the spread of hits real
text gives. Every thousandth message holds the phrase "quarterly budget review".

Usage: case-corpus.py MESSAGES PARTNERS OUT_DIR   (writes OUT_DIR/part-NNN.txt, one per
partner, for make-samples to write one after another into one profile)
"""
import itertools
import os
import random
import sys

VOCABULARY = 20000
WORDS_PER_MESSAGE = (3, 14)
DAYS = 30
SECONDS_PER_DAY = 86400
PHRASE_EVERY = 1000
PHRASE = "quarterly budget review"
SEED = 20070315


def vocabulary(rng):
    letters = "abcdefghijklmnopqrstuvwxyz"
    words = set()
    while len(words) < VOCABULARY:
        words.add("".join(rng.choice(letters) for _ in range(rng.randint(3, 9))))
    return sorted(words)


def main():
    messages, partners, out_dir = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(SEED)
    words = vocabulary(rng)
    weights = list(itertools.accumulate(1.0 / rank for rank in range(1, VOCABULARY + 1)))
    os.makedirs(out_dir, exist_ok=True)
    per_partner = messages // partners
    per_day = max(1, -(-(messages - per_partner * (partners - 1)) // DAYS))  # all in DAYS days
    number = 0
    for partner in range(partners):
        lines = ["user benchmark_user", ""]
        left = per_partner if partner < partners - 1 else messages - per_partner * (partners - 1)
        day = 0
        while left > 0:
            count = min(per_day, left)
            lines.append(f"archive Messages/partner{partner:03d} 200703{day + 1:02d}")
            picks = rng.choices(words, cum_weights=weights, k=count * WORDS_PER_MESSAGE[1])
            for i in range(count):
                second = i * (SECONDS_PER_DAY - 1) // count
                length = rng.randint(*WORDS_PER_MESSAGE)
                text = " ".join(picks[i * WORDS_PER_MESSAGE[1]:i * WORDS_PER_MESSAGE[1] + length])
                number += 1
                if number % PHRASE_EVERY == 0:
                    text += " " + PHRASE
                speaker = "me" if i % 2 else f"partner{partner:03d}"
                lines.append(f"{second // 3600:02d}:{second // 60 % 60:02d}:{second % 60:02d} "
                             f"{speaker}: {text}")
            left -= count
            day += 1
        with open(os.path.join(out_dir, f"part-{partner:03d}.txt"), "w") as out:
            out.write("\n".join(lines) + "\n")
    print(" ".join(words[i] for i in (50, 2000)))  # a common word and a rarer one


if __name__ == "__main__":
    main()
