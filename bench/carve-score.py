#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The figures of one carve over a generated image: carve-score.py TRUTH.json ROWS.jsonl

Recall: records of the truth (their header survives) with a row at their offset. Phantoms:
rows at no record's offset, as a share of all rows. Id recovery: fragments of at least 200
text bytes whose rows all carry the fragment's user id, among those with any row.
"""
import json
import sys


def main():
    truth = json.load(open(sys.argv[1]))
    rows = [json.loads(line) for line in open(sys.argv[2])]
    by_offset = {r["offset"]: r for r in rows}
    true_offsets = {r["offset"] for r in truth["records"]}
    found = sum(1 for o in true_offsets if o in by_offset)
    phantoms = sum(1 for r in rows if r["offset"] not in true_offsets)
    judged = right = 0
    for fragment in truth["fragments"]:
        if fragment["text_bytes"] < 200:
            continue
        ids = {by_offset[o]["user_id"] for o in fragment["offsets"] if o in by_offset}
        if not ids:
            continue
        judged += 1
        right += ids == {fragment["user"]}
    print(f"records={len(true_offsets)} found={found} recall={found / max(1, len(true_offsets)):.4f}")
    print(f"rows={len(rows)} phantoms={phantoms} phantom_share={phantoms / max(1, len(rows)):.4f}")
    print(f"fragments_judged={judged} ids_right={right} id_recovery={right / max(1, judged):.4f}")


if __name__ == "__main__":
    main()
