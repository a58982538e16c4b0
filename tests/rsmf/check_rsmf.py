#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Reads every .rsmf file below a folder as a review platform would and checks it.

Each file must be an Internet message (Python's own parser reads it) with an X-RSMF-Version
header and exactly one attachment, rsmf.zip in base64, whose rsmf_manifest.json is valid
against the JSON Schema given (python3-jsonschema); its ids must refer to what the manifest
holds, its event ids be unique across all the files, and the headers' count and first and
last times agree with its events. Prints the events of all the files as one JSON array
(each with its file, the conversation's display name and its custom fields as an object) and
exits 0, or prints each fault and exits 1.

usage: check_rsmf.py SCHEMA OUT_DIR
"""
import email
import email.policy
import io
import json
import pathlib
import sys
import zipfile

import jsonschema


def check_file(path, validator, seen_ids, faults):
    message = email.message_from_bytes(path.read_bytes(), policy=email.policy.default)
    where = str(path)
    if message["X-RSMF-Version"] != "1.0.0":
        faults.append(f"{where}: X-RSMF-Version is {message['X-RSMF-Version']!r}")
    attachments = list(message.iter_attachments())
    if len(attachments) != 1:
        faults.append(f"{where}: {len(attachments)} attachments, not one")
        return []
    zip_part = attachments[0]
    if zip_part.get_filename() != "rsmf.zip" or zip_part["Content-Transfer-Encoding"] != "base64":
        faults.append(f"{where}: the attachment is {zip_part.get_filename()!r} in "
                      f"{zip_part['Content-Transfer-Encoding']!r}, not rsmf.zip in base64")
    archive = zipfile.ZipFile(io.BytesIO(zip_part.get_content()))
    manifest = json.loads(archive.read("rsmf_manifest.json").decode("utf-8"))
    for error in validator.iter_errors(manifest):
        faults.append(f"{where}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
    participants = {p["id"] for p in manifest.get("participants", [])}
    conversations = {c["id"]: c for c in manifest.get("conversations", [])}
    for conversation in conversations.values():
        for member in conversation.get("participants", []) + [conversation.get("custodian")]:
            if member not in participants:
                faults.append(f"{where}: conversation member {member!r} is no participant")
    events = manifest.get("events", [])
    rows = []
    for event in events:
        if event.get("participant") not in participants:
            faults.append(f"{where}: event {event.get('id')} of unknown {event.get('participant')!r}")
        if event.get("conversation") not in conversations:
            faults.append(f"{where}: event {event.get('id')} in unknown conversation")
        if event.get("id") in seen_ids:
            faults.append(f"{where}: event id {event.get('id')} already used in {seen_ids[event['id']]}")
        seen_ids[event.get("id")] = where
        row = dict(event)
        row["file"] = str(path)
        row["conversation_display"] = conversations.get(event.get("conversation"), {}).get("display")
        row["custom"] = {c["name"]: c["value"] for c in event.get("custom", [])}
        rows.append(row)
    if message["X-RSMF-EventCount"] != str(len(events)):
        faults.append(f"{where}: X-RSMF-EventCount {message['X-RSMF-EventCount']} for {len(events)} events")
    if events and (message["X-RSMF-BeginDate"] != events[0]["timestamp"]
                   or message["X-RSMF-EndDate"] != events[-1]["timestamp"]):
        faults.append(f"{where}: X-RSMF-BeginDate and EndDate are not the first and last events")
    if not message["From"] or not message["Date"] or not message["Subject"]:
        faults.append(f"{where}: From, Date or Subject missing")
    row_subject = str(message["Subject"])
    for row in rows:
        row["subject"] = row_subject
        row["from"] = str(message["From"])
    return rows


def main():
    schema = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
    validator = jsonschema.Draft7Validator(schema)
    faults = []
    seen_ids = {}
    rows = []
    for path in sorted(pathlib.Path(sys.argv[2]).rglob("*.rsmf")):
        rows += check_file(path, validator, seen_ids, faults)
    if faults:
        print("\n".join(faults))
        return 1
    print(json.dumps(rows, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
