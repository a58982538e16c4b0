// SPDX-License-Identifier: Apache-2.0
// The manual of imarchive: what each command does beyond its one-line help, what its outputs
// hold, and how it ends. manual_markdown.h puts this prose around the command line's
// definitions; the man page (`imarchive --generate man`) and docs/imarchive.md are the result.
// An option without an entry here shows its one-line help.
#include "cli/manual.h"

namespace imarchive {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kName =
    "read instant-messenger message archives: documents, timelines, case indexes"sv;

constexpr std::string_view kDescription = R"md(
`imarchive` reads the message archives an instant-messaging client keeps in a user's
profile, one file per partner (or conference room) and day:

```
<profile>/Archive/Messages/<partner>/<YYYYMMDD>-<user id>.dat
<profile>/Archive/Conferences/<room>/<YYYYMMDD>-<user id>.dat
<profile>/Archive/Mobile Messages/<partner>/<YYYYMMDD>-<user id>.dat
```

It loads the imfilter document filter, which takes the partner, the date and the local user
id (the key that unscrambles the text) from the archive's path, and writes what the filter
makes of each archive as a document (text, HTML, RTF), a timeline (JSON Lines, CSV), a
searchable case index (SQLite) or a printable report (HTML).

Every archive is also checked as evidence: its size, SHA-256 and every anomaly (a record
cut short, bytes behind the last record or behind the end mark, a record outside the file's
day, an unknown record kind, a file name without a valid date or user id), each named with
its byte offset. Inputs are only read; outputs are written under a temporary name and renamed
into place, so no half-written file is left. Names keep their bytes: where a format needs
text, a byte that is not valid UTF-8 is written `%XX`. An archive's file time (when it was
last written, in UTC) is given in the batch manifest, the case index and the report to the
precision the file system keeps it: to the nanosecond on Linux, to 100 ns on Windows.

Faults are never silent: every write and close is checked and its failure named with the
system's words (`cannot write bob.html: No space left on device`, `... File too large` under
a file size limit), with exit code 1 and the temporary removed. SIGINT, SIGTERM and SIGHUP
remove every temporary the run has open and end it with 128 + the signal's number (130, 143,
129); a later run removes temporaries that an earlier one, no longer running, left in the
folders it writes to (only regular files of the user's own, older than the run). An archive is
opened without waiting (a named pipe does not block) and judged by the open file, not by its
path.
)md"sv;

constexpr ManualCommand kCommands[] = {
    {"convert",
     R"md(Convert one message archive to a document, on standard output or into a file.)md",
     R"md(
| format | what it writes |
|---|---|
| `text` (default) | UTF-8, one line per message or event, the header's columns padded with spaces |
| `html` | a standalone UTF-8 page: classes `local`, `partner`, `event` and `header` for the lines, colours inline, readable on a phone and in print |
| `rtf` | a document word processors open: style sheet, colour table, bold, italic, underline, the header's tab stops |
| `trace` | one line per output routine call with its arguments, and `#` lines for the entry points the host calls: for integrators debugging a host |

The filter takes the partner, the date and the local user id (the key that unscrambles the
text) from the archive's path, so keep the archive where the messenger put it:
`<profile>/Archive/Messages/<partner>/<YYYYMMDD>-<user>.dat` (or `Archive/Conferences/<room>/`).
For an archive whose name no longer says (a renamed or carved file), give what it said:
`--user ID`, `--partner NAME` and `--date YYYYMMDD` (on `convert`, and on `timeline` for one
archive). The host then tells the filter the path name `<partner>/<YYYYMMDD>-<user>.dat`
instead of the real one, each piece not given taken from the real path where it has one (the
partner from the folder holding the file, the date and user id from its name); the file is read
as it is. A user id is needed for the others to reach the filter; values the filter could not
take as given (an id or name longer than 32 characters, a '-' in the id, a '/' or '\' in
either, an invalid date) are refused with exit code 2.

Every document (not the trace) opens with a title block the host writes, set apart from what
the filter made of the archive: a block between two rules of `=` in text, a framed box in HTML,
a box of bordered paragraphs in RTF. It names the partner or the conference room (which one,
from the folder kind), the folder kind, the local user, the file's date, the source path as
given (bytes that are not UTF-8 as `%XX`), the path name the filter was told instead when
`--user`, `--partner` or `--date` are given, the size, the SHA-256 of the file, the number of
messages and events, the times of the first and last record, and each anomaly the archive
check found, one sentence each. `--no-title` leaves the block out.

```
================================================================
Source archive
Partner: bob
Folder kind: Messages
Local user: alice
File date: 2007-03-15
Source: samples/alice/Archive/Messages/bob/20070315-alice.dat
Size: 629 bytes
SHA-256: d2065efea914bc68e8228a054d5ce67bea2fed3e4a947b0a9571d63015ee00cf
Messages: 8
Events: 0
Record times: 2007-03-15 09:12:05 UTC to 2007-03-15 12:41:03 UTC
Anomalies: none
================================================================
Date              Local user
...
```

Each paragraph also carries what the check knows of its record, where it stands:

- a record with an anomaly (cut short, out of the file's day, of an unknown kind, or bytes of
  a tail the filter still read as a record) has a note before its paragraph,
  `[!] The record at offset 570 is cut short by the end of the file: ...` (in HTML a red-ruled
  note and a red rule on the paragraph, in RTF one red rule down the notes and the paragraph);
- a record whose UTC date is not the file's date (or every record, when the file has no valid
  date) shows its full date at the start of its paragraph, `[2007-03-14 23:00:00 UTC]
  bob (11:00:00 PM GMT): ...`, so that no message stands under the wrong day;
- a record recovered behind a damaged one (below) has the note `[!] Recovered: the record at
  offset 1210 lies behind the damage at offset 364, where the filter's own reading of the
  archive stopped.` before its paragraph;
- a row the filter itself read from a damaged record that has whole records behind it (below)
  has the note `[!] Damaged: the record at offset 364 is read from the damage at offset 364 (a
  record whose length runs past the end of the file); its text is not its record's own and may
  hold the bytes of the 3 whole records recovered after it.` before its paragraph.

A damaged record does not hide the rest of its archive. The filter reads an archive as one
chain of records, and a record whose length or trailer runs past the end of the file (a length
field overwritten, a kind changed, a run of zeros that leaves the chain inside a text) or bytes
that make no record end its reading there. Every command that reads archives (`convert`,
`batch`, `timeline`, `index` and so `search`, `report`) then looks through the rest of the
file for the next whole records, as `carve` finds them (a run of two records or more that
chain, or a lone record of the archive's day; a record that something cut is left out), and
hands each run to the filter as a further virtual archive with the archive's own path name, so
that its names, its key and its day are the archive's. Their paragraphs and rows follow the
filter's reading, each marked as recovered where it stands: this note in a document, the field
`recovered` in a timeline row, the source `(recovered behind a damaged record)` on a search hit
(`recovered` in JSON Lines and CSV), `[recovered behind a damaged record]` before the message
in a report. Only whole records are recovered, and the anomalies of their own fields (a time
outside the archive's day, in any zone) join the archive's with the same sentences, at their
offsets in the file: in the title block, the batch index and manifest, the row's `anomaly`,
the case's `anomalies` and the report. The damaged bytes themselves show only as the filter
read them, and every row it read from the first byte of the damage on (the damaged record's
own, whose text runs on into the records recovered after it, and anything it read behind that
up to the break) stays and is marked as damaged where it stands: the note above in a
document, the field `damaged` in a timeline row, `(read from a damaged record)` after the
source on a search hit (`damaged` in JSON Lines and CSV), `[read from a damaged record]` before
the message in a report, and the case's table `damaged_messages`. So a search that finds words
of a recovered record may find them twice, once in the recovered row and once, flagged, in the
damaged one. The counts say how many of the messages were recovered and read from damage:
the title block's `Messages: 8, 5 of them recovered behind a damaged record, 1 read from a
damaged record` (the filter's own messages and those recovered), the manifest's
`recovered_messages` and `damaged_messages` of each input and `recovered` and `damaged` of
each document, `index`'s
summary (`12 messages and events added, 3 of them recovered behind a damaged record, 1 read
from a damaged record`), and the report's `Contents`. The damage's anomaly says what the
bytes hold and what lies behind them, in the same sentence in every output (the title block,
standard error, the batch index and manifest, the timeline, the case's `anomalies`, the
report):

```
Bytes 364 to 1209: a record whose length runs past the end of the file; 3 whole records recovered after it.
```

(the offsets of its first and last byte, both included; the stretch ends where the first
recovered record begins). A length wrong by a few bytes ends the filter's reading of its record
inside the next one, which is whole all the same: the stretch then begins at the record whose
length was wrong and the sentence says `a record whose length runs into the whole records
behind it`. Any stretch between or after the recovered runs that makes no
whole record is an anomaly of its own, `skipped-bytes`. `--no-recover` keeps the filter's
reading alone: nothing behind the damage is read, and the sentence ends `3 whole records after
it are not read (recovery is off).`

Archive text is treated as hostile: every character is escaped in HTML and RTF, control
characters are shown as their visible symbols (␀, ␛, …) and anything that is not a valid
character as U+FFFD, in every format. Characters that change how the text around them reads
while showing nothing are shown by a bracketed name, so that `pay to account [RLO]6789` cannot
pass for another number: the bidirectional controls (`[LRE]` `[RLE]` `[PDF]` `[LRO]` `[RLO]`
`[LRI]` `[RLI]` `[FSI]` `[PDI]` `[LRM]` `[RLM]` `[ALM]`), the zero-width characters (`[ZWSP]`
`[ZWNJ]` `[ZWJ]` `[WJ]` `[ZWNBSP]` for U+FEFF), `[SHY]`, `[CGJ]`, `[MVS]`, `[LSEP]`, `[PSEP]`,
and as `[U+XXXX]` the other invisible format characters (U+2061 to U+2064, U+206A to U+206F,
U+FFF9 to U+FFFB, the shorthand and musical format controls, the tag characters). A tab in a
message is a tab (in HTML a tab's width), and a line break (LF, CR LF or CR) a line break: in
text the message goes on on a line indented by four spaces, so that no line of a message
reads as a message of its own; in HTML a `<br>`, in RTF a `\line`.

With `-o` the file appears only when the conversion has succeeded: it is written beside
its place under an unpredictable temporary name (`.imarchive-partial-<process>-<random>`, made
new, never through a link) and renamed into place, so an older file of that name stays until
then, and a link at the name is replaced rather than written through. A device or a named
pipe named with `-o`, directly or through a link (`-o /dev/stdout`, `-o /dev/null`), is written
as it stands; a pipe that nobody reads fails at once (`cannot write P: a named pipe that nobody
reads`) rather than waiting. The same holds for `timeline -o`.

Exit codes: 0 converted, 3 converted but the check found anomalies (the document is written
all the same; standard error names the first ten anomalies, `imarchive: anomaly: PATH:
SENTENCE`, and counts the rest), 1 the archive could not be converted (the message names the file and the reason,
for example `imarchive: cannot open x.dat: No such file or directory`), 2 bad usage.
)md"},
    {"batch",
     R"md(Convert every archive of a profile into a tree below *OUT_DIR* that mirrors it, with an `index.html` of the conversations, a `manifest.json` of everything read and written and a `SHA256SUMS` of the archives.)md",
     R"md(
```sh
imarchive batch samples/alice -o alice-html
```

```
converted 5 of 5 archives; index: alice-html/index.html
```

It looks for archives in `Archive/Messages`, `Archive/Conferences` and `Archive/Mobile
Messages`, each as `<partner>/<YYYYMMDD>-<user>.dat`, and writes each document at the same
place below OUT_DIR with the format's extension (`alice-html/Archive/Messages/bob/
20070315-alice.html`). `--to text` or `--to rtf` writes those documents instead of HTML.
OUT_DIR holds exactly what its manifest lists: a run writes into an empty or new folder, or
into the folder of an earlier batch of the same profile, whose files it replaces; the files of
that earlier run which this run does not write are removed, counted in the summary and listed
under `removed` in the manifest. Any other folder is refused (exit 2) before anything is
written.

Each archive is checked as it is converted (the same check `convert` and `timeline` make):
its size, SHA-256, messages, events and every anomaly, each with its byte offset and a
sentence: a record or its trailer cut short by the end of the file, bytes after the last
record that make no record (all zeros or not), bytes behind a stored end mark, a record whose
time is not on the file's day in any time zone, a record kind the format does not define, an
archive with no record, a file name without a valid date or user id.

- `index.html` lists folder, partner, date, local user (as the filter took them from the
  path), the messages and events the check counted, the archive's SHA-256, its anomalies, each
  a link into the document at its line in the document's title block
  (`20070316-alice.html#anomaly-1`: an HTML document's title block lists every anomaly, the
  first with the id `anomaly-1`), and a link to the document. It is a standalone UTF-8
  page with no script, its rows turn into cards on a phone, and it ends with the archives that
  could not be converted and the files that were skipped, each with its reason. Above the
  table it lists each conversation, with a link to its page and to each of its days there.
- `Conversations/<folder>/<partner>.html` shows each partner or room as one conversation
  across its days: a jump-to-date list, a heading per day (each archive is the messenger's
  day of the conversation), and every message and event in its archive's order with its time
  (UTC, or with `--tz` in that zone with its offset, as in the documents), sender, direction (`sent`, `received`, `in the room`) and kind (`Message Sent`,
  `Offline Message Received`, `Conference Join`, ..., with `(mobile)` for the `Mobile
  Messages` folder; `(recovered behind a damaged record)` or `(read from a damaged record)`
  where that is so). Joins and leaves are events, in grey italics, never in the colour of
  anomalies; a room's page ends with its participants, each with their messages, joins and
  leaves. Rows that the archive check finds make no record, and the anomalies themselves, are
  left to the documents and the index, which name them. The rows come from the same reading
  of each archive as its document, through the reader `timeline` uses, and wait in a
  temporary file until the documents are written; an archive whose document could not be
  written is left off its page. The manifest lists the pages among the outputs.
- In an HTML document the first paragraph of each record has the id `record-OFFSET`, the
  record's byte offset in the archive (`20070315-alice.html#record-220`), one id per record:
  `search --to html --batch DIR` links each hit there.
- `manifest.json`: `tool` and `filter` (versions, the filter's format id and build),
  `command_line`, `started` and `finished` (ISO 8601 in UTC), `profile` and `output` (as
  resolved), `inputs` (each archive read: `path` relative to the profile, `size`, `sha256`,
  `modified` in UTC, to the nanosecond the file system keeps (100 ns on Windows), `messages`,
  `events`, and `recovered_messages` and `damaged_messages`, how many of the messages were
  recovered behind a damaged record and how many the filter read from one), `outputs` (each file written, the index and
  `SHA256SUMS` included: `path` relative to OUT_DIR, `size`, `sha256` of the bytes written,
  and for a document its `source`, the `paragraphs` it shows and how many of them were
  `recovered` behind a damaged record and how many the filter read from one, `damaged`),
  `anomalies` (`archive`,
  `kind`, `offset`, for an archive out of a disk image whose content lies there in one run
  `image_offset` (where `offset` lies in the image), `length`, `sentence`; `kind` one of
  `header-cut`, `body-cut`,
  `trailer-cut`, `trailing-bytes`, `zero-tail`, `after-end-mark`, `out-of-day`,
  `unknown-kind`, `no-record`, `bad-file-date`, `no-user-id`, `wrong-key`, `skipped-bytes`,
  `misnamed`),
  `failures` and
  `skipped` (`path`, `reason`), and `removed` (the files of an earlier batch into the same
  folder that this run did not write, removed by it).
- `SHA256SUMS` holds a line for each archive read, in `sha256sum`'s own format and relative
  to the profile, so that `cd PROFILE_DIR && sha256sum -c OUT_DIR/SHA256SUMS` shows the
  archives are still the bytes that were converted. A name with a backslash or a line feed is
  written as `sha256sum` writes it (the line starts with `\`, the name has `\\` and `\n`).
- Names keep their bytes: in the index and the manifest a byte that is not part of valid UTF-8
  is written `%XX` and `%` itself `%25` (`caf%E9` for the Latin-1 `café`), never replaced;
  `SHA256SUMS` has the bytes themselves. The three files are written under a temporary name and
  renamed into place, so none is ever left half written.
- Archives are converted in parallel, `-j N` at once (default: one per hardware thread), each
  by a filter instance of its own. On a terminal a progress bar on standard error shows files
  done of the total, bytes, rate and time left; it is left out when standard error is not a
  terminal, and `--quiet` leaves out the bar and the summary (failures are still reported).
- A file of a partner's folder whose name is not an archive's (`20070323-jdoe42.dat.bak`,
  `20070323-jdoe42.DAT~`, a copy without its extension) but whose content is records (a run
  of records starts at its first byte, by `carve`'s rules) is converted all the same, into a
  document named after its whole name (`20070323-jdoe42.dat.bak.html`; a copy
  `20070323-jdoe42` beside `20070323-jdoe42.dat` gets `20070323-jdoe42.misnamed.html`, never
  the archive's document), and named as an
  anomaly of kind `misnamed` whose sentence says what it is read as and where the user id and
  date came from: the part of its name that looks like an archive's (`20070323-jdoe42`), or,
  when none does, the user id recovered from its text (or else the id of the profile's other
  archives that reads it) and the day of its first record. `timeline`, `index` and `report`
  read it the same way.
- Any other file under `Archive` is listed as skipped. An archive that cannot be converted
  (unreadable, a folder or a pipe with an archive's name) is named on standard error with its
  reason (`imarchive: cannot open .../20070317-alice.dat: not a regular file`) and stops
  nothing else.
- A folder or file of the profile that cannot be read (`Permission denied`) is a failure, not
  a skip: named on standard error (`imarchive: .../Archive/Messages/carol: cannot read the
  folder: Permission denied`), counted in the summary (`, 1 unreadable`) and listed with the
  archives that could not be converted in the index.
- Exit codes: 0 every archive converted, no anomaly and nothing skipped; 3 every archive
  converted, but anomalies were found or files skipped; 1 some archive could not be converted,
  or a folder of the profile could not be read, or the index, manifest or sums could not be
  written (this wins over 3); 2 bad usage (no
  OUT_DIR, `-j 0`, PROFILE_DIR not a folder with `Archive` in it, OUT_DIR inside the profile
  or holding it) or another batch writing into OUT_DIR at the time.
- The profile is only read: an OUT_DIR that is the profile, lies inside it or holds it is
  refused before anything is made (`imarchive: the output folder p/out lies inside the profile
  p: choose a place outside the profile, which is only read`). Both are resolved through every
  symbolic link (one at the end that leads to nothing yet included) and compared by path and by
  device and inode, so a link or a bind mount to the profile is caught too. `timeline` over a
  profile refuses an output file there the same way.
- Paths: every output path is the archive's path relative to the profile, below OUT_DIR. The
  profile is read from its open folders, one name at a time, so its path may be of any length;
  the scan follows no symbolic link to a folder, and takes a link to a file only when its text,
  read once, leads to a file inside the profile through real folders (a link to a link is not
  followed; one leading nowhere is skipped); each archive is then opened the same way, never by
  its path again. OUT_DIR is opened once and every folder below it reached from its parent's
  open folder, made when missing and never entered through a symbolic link: a link among them
  fails that document. Each document and `index.html` are made new under a temporary name in
  their folder and renamed into place; a symbolic link, folder, device or named pipe found at a
  document's place fails that document, with the reason, and is left as it is. Names are used
  as they are: nothing in them is given to a shell.
- A document name longer than OUT_DIR's file system takes (255 bytes on most; an archive name of
  252 bytes and more with `.html`) keeps its first bytes, whole characters, followed by `~`, 16
  hexadecimal digits of a hash of the whole name and the extension
  (`20070315-aaaa…aaa~8656558d07d76bf9.html`); the index links to that name, and two documents
  that would still share a name are refused, not written over each other.
- One batch at a time writes into an OUT_DIR: a batch holds a lock on `OUT_DIR/.imarchive.lock`
  while it runs (removed at the end); a second one says `another imarchive run is writing into
  OUT_DIR; try again later` and exits with 2.
)md"},
    {"timeline",
     R"md(Write one row per message, event and archive anomaly, with the full date and time of each record in UTC, its source file, byte offset and the file's SHA-256, for timeline tools to import: of a whole profile in time order, or of one archive.)md",
     R"md(
```sh
imarchive timeline samples/alice > alice.jsonl
imarchive timeline samples/alice --to csv -o alice.csv
imarchive timeline samples/alice/Archive/Conferences/book-club/20070318-alice.dat
```

```
{"datetime":"2007-03-15T09:12:05Z","timestamp_desc":"Message Sent","message":"Morning Bob! Did you get the tickets?","sender":"alice","direction":"sent","partner":"bob","local_user":"alice","folder":"Messages","source_file":"Archive/Messages/bob/20070315-alice.dat","offset":0,"sha256":"d2065efea914bc68e8228a054d5ce67bea2fed3e4a947b0a9571d63015ee00cf","anomaly":""}
...
{"datetime":"2007-03-18T18:30:12Z","timestamp_desc":"Conference Leave","message":"dmitri has left the conference","sender":"dmitri","direction":"conference","partner":"book-club","local_user":"alice","folder":"Conferences","source_file":"Archive/Conferences/book-club/20070318-alice.dat","offset":337,"sha256":"d592ec3be806ac5fbca5584a66e6cfc0a2ce69c4b169206aed9911d9f8422032","anomaly":""}
```

| field | content |
|---|---|
| `datetime` | ISO 8601 in UTC, `2007-03-15T09:12:05Z`: the record's `time` is a count of seconds since 1970-01-01 UTC, of which the document shows only the time of day; exact over the whole 32-bit range (up to 2106-02-07T06:28:14Z) |
| `timestamp_desc` | `Message Sent`, `Message Received`, `Offline Message Sent`, `Offline Message Received` (kind 26), `Conference Message`, `Conference Join`, `Conference Leave`, and `Archive Anomaly` for a row of its own (below) |
| `message` | the text after the timestamp, as the document shows it (formatting codes and scrambling undone by the filter); for an event the member and what they did; for an anomaly row its sentence |
| `sender` | the local user for their own messages, the partner for the partner's, the conference member's name for conference messages and events; empty for a line without a name |
| `direction` | `sent`, `received` or `conference` |
| `partner`, `local_user` | as the filter takes them from the path |
| `folder` | `Messages`, `Conferences` or `Mobile Messages` |
| `source_file`, `offset` | the archive (relative to the profile, or its file name when one archive is given) and the byte offset of the record in it |
| `sha256` | the SHA-256 of the whole source file (64 lower-case hexadecimal digits) |
| `anomaly` | the anomaly kinds of the row's record, separated by spaces (`body-cut`, `out-of-day unknown-kind`); empty, in JSON Lines and CSV alike, when it has none |
| `recovered` | `true` for a record read behind a damaged one (see `convert`), not by the filter's reading of the archive; `false` otherwise (a boolean in JSON Lines) |
| `damaged` | `true` for a row of the filter's own reading read from a damaged record with whole records behind it (see `convert`): its text is not its record's own and may hold the bytes of the records recovered after it; `false` otherwise (a boolean in JSON Lines) |

Names keep their bytes: `partner`, `local_user`, `folder` and `source_file` are written in a
reversible form, in which every byte that is not part of well-formed UTF-8, every control byte
(0x00 to 0x1F, 0x7F) and `%` itself are written `%XX`: a folder `caf\xe9` is `caf%E9`, and
decoding the `%XX` of `source_file` gives the path of the real file again.

Each archive is also checked as evidence (one read of the file, beside the filter's): its
SHA-256, and its anomalies, each with its byte offset and one plain sentence. Kinds:
`header-cut`, `body-cut`, `trailer-cut` (a record cut short by the end of the file),
`trailing-bytes` and `zero-tail` (bytes after the last whole record that make no record, all
zero for the latter), `after-end-mark` (bytes behind the end-of-archive time, which the filter
never reads), `skipped-bytes` (bytes between or after the whole records recovered behind a
damaged one that make no whole record), `out-of-day` (a record time more than 14 hours before or after the UTC span of the
file's date, beyond every time zone), `unknown-kind`, `no-record`, `bad-file-date`,
`no-user-id`, `wrong-key` (the message text does not read as text with the user id the name
gives: a renamed file, a wrong `--user`, a name typed in other letter case; where an id
recovered from the text reads it beyond doubt, the sentence names it and every output is read
with it), `misnamed` (a file whose name is not an archive's, read as one because its content
is records; the sentence says as what, see `batch`). Bytes cut short by the end of the file are taken for a cut record when each
field present can still be that of a real record (a time within the file's day, a defined
kind, a direction below 256) and for trailing bytes otherwise, so appended junk is not reported
as a record. An anomaly of a record that has a row is named in that row's `anomaly`; the
anomaly where the filter's reading stops (a cut record, bytes that make no record) also gets a
row of its own behind the record's, so that its sentence stands in the timeline too; every
other one (a record that makes no paragraph, bytes behind the end mark, the file name, an
archive without a record) gets a row of its own with `timestamp_desc` `Archive Anomaly`, its
sentence as `message`, its kind as `anomaly`, its offset, and as `datetime` the record's time
where the anomaly has a whole record header, otherwise empty. Rows are in time order; rows
without a time come last, in the order of their files and offsets.

```
{"datetime":"","timestamp_desc":"Archive Anomaly","message":"4 bytes at offset 633, behind the end-of-archive mark at offset 629, are never read.","sender":"","direction":"","partner":"bob","local_user":"alice","folder":"","source_file":"20070315-alice.dat","offset":633,"sha256":"bede0a8730d9125ebf174f4c71671e51627c02c197a0900c459f76f64d3d934a","anomaly":"after-end-mark"}
```

The timeline's memory does not grow with the profile or the archive (under 64 MiB at 1 GiB):
each row is written into its line as soon as its record is read, and at most 32 MiB of lines
(4 MiB of rows without a time) are held. A lone archive whose record times never go back
(archives nearly always are in time order) and whose chain of records is whole is written as
it is read once more rows come than that holds; otherwise the rows held are sorted, written to
a temporary file as a run whenever the 32 MiB are full, and the runs are merged at the end
(sixteen at a time as they pile up, so a profile of thousands of archives keeps few files
open). The temporary files go in `TMPDIR` (or `/tmp`), never have a name there (where the file
system cannot make such a file, a name nobody can guess that is removed the moment the file is
open) and are readable by the user alone, so nothing of them is left behind however the run
ends; they take about as much room as the output, and a temporary file that cannot be made or
written (a full disk) ends the run with exit code 1, naming the folder and the system's reason
(with `-o`, no output file is made). Were a lone archive's read to fail after rows
were already written (a read error half-way through a large file), the rows written stay in
the output, and the failure is named and in the exit status as ever.

The timeline reads on past a damaged record as every command does (see `convert`): the rows
of the whole records behind it join the archive's at their offsets in the file, `recovered`
`true`, and the rows the filter read from the damage have `damaged` `true`. `--recover`, which once asked for it, is still taken and changes nothing, so that
scripts written for it go on working; `--no-recover` keeps the filter's reading alone.

`--to jsonl` (default) writes JSON Lines, one object per line, the offset a number. `--to csv`
writes RFC 4180 CSV in UTF-8 (header row, CRLF line ends, cells with commas, quotes or line
breaks quoted) that spreadsheets open. Every value is written exactly as in JSON Lines. With
`--csv-formula-guard` a cell that starts with `=`, `+`, `-` or `@` gets a single quote (`'`) in
front, so that a spreadsheet never takes archive text for a formula (the quote is then part of
the cell's text, which is then no longer exact). The file has no byte-order mark, which
timeline tools would take for part of the first column's name; in Excel open it through Data >
From Text/CSV with UTF-8.
Exit codes as for `batch`: 3 when everything was read but anomalies were found or files
skipped (1, an archive or folder that could not be read, wins over 3); files that are no
archive are named on standard error as skipped, once each, and their number once more at the
end (`imarchive: 2 files skipped (named above)`), and an archive that cannot be read is named
there with its reason and left out, the others are still written. When nothing it was given
could be read, no output file is written at all (`imarchive: nothing it was given could be
read, so alice.csv is not written`): rows of nothing would read as a timeline in which nothing
happened. `report` and `carve` do the same. On a terminal a progress bar on standard error
shows the archives done, as `batch`'s does; it is left out when standard error is not a
terminal and when the rows themselves go to the terminal.

The text of each row comes from the filter itself, through the reference host: every paragraph
break is answered so that each `VwStreamRead` returns after one paragraph, and the host saves
the position (`VwStreamTell`, `VwGetData`) before each call. That call takes the records that
make no paragraph and then the record whose paragraph it emits, so reading the record headers
at that position with the archive format's own `ParseRecordHeader` and `ClassifyRecord`
([`include/imfilter/archive_format.hpp`](include/imfilter/archive_format.hpp)) gives the
record's offset and its full `time`, `kind` and `direction` without a second record reader.
)md"},
    {"index",
     R"md(Read every archive of one or more profiles into a searchable case index, one SQLite file (full-text search, every source with its hash and anomalies, every run recorded). Running it again adds new archives, skips unchanged ones, keeps a changed archive as a new version and notes the ones that vanished.)md",
     R"md(
`index` reads every archive of one or more profiles through the same reader as `timeline`
(the filter's own text, the record's offset and full time) into one SQLite file, the case:

```sh
imarchive index samples/alice -o case.sqlite
```

```
indexed 5 new, 0 changed, 0 unchanged archives (27 messages and events added); 0 vanished, 0 failed, 0 added with anomalies, 0 held already by another profile; case: case.sqlite
```

| table | holds |
|---|---|
| `sources` | each archive: `profile` (absolute) and `path` (relative to it, both in the reversible text of `timeline`), `version`, `size`, `sha256`, `modified` (UTC, to the nanosecond the file system keeps: 100 ns on Windows), `folder`, `partner`, `local_user`, `file_date`, `anomalies` (a JSON array of sentences), the `run` that added it |
| `messages` | each message and event: `source`, `offset` (in the archive), `time` (seconds since 1970 UTC), `kind` (the timeline's `timestamp_desc`), `direction`, `sender`, `text` |
| `runs` | each run of `index`: tool and filter version, command line (a JSON array), start and end time (UTC), `status` (`complete`, `with failures`, `stopped` by a failure it could not go on after; none for a run cut short) |
| `observations` | what each run saw of each source: `new`, `unchanged`, `changed`, `vanished` or `failed` |
| `source_spans` | per source with messages: the ids of its first and last message (a source's messages have consecutive ids) and its `earliest` and `latest` time, which let a search with `--limit` read only the hits of the earliest sources, and one filtered by partner or folder only those of its sources |
| `recovered_messages` | the id of each message recovered behind a damaged record of its archive (see `convert`), not read by the filter's reading of it (from version 2) |
| `damaged_messages` | the id of each message of the filter's own reading that it read from a damaged record of its archive (see `convert`): its text is not its record's own (from version 2) |
| `source_origins` | per source read out of a disk image: `allocation` (`allocated` or `deleted`), `sentence` (where it lay, in one sentence) and `origin` (the fields of the manifest's `origin`, a JSON object) (from version 3) |
| `message_words` | FTS5 over `messages.text`, tokenizer `unicode61 remove_diacritics 2`: case and diacritics folded |
| `message_trigrams` | FTS5 with the trigram tokenizer over the messages that hold Japanese, Chinese, Korean, Thai or a neighbouring script (written without spaces) |
| `tags` | each tag of a message (`imarchive tag`): `message`, `name`, `note`, `examiner`, `tagged` (UTC), `selection` (the query and filters, or the ids, that chose it) |
| `custodians` | whose each profile is (`--custodian`) |
| `source_copies` | the sources whose bytes (size and SHA-256) a source of another profile holds: `source` and its `original`, whose messages stand for it |

- Archives are read in parallel (`-j N`, default one per hardware thread); one writer commits
  each archive in one transaction, in write-ahead-log mode, so a run cut short (killed, power
  lost) leaves whole archives only, and the next run goes on where it stopped. The readers
  also find each message's words, with SQLite's own unicode61 tokenizer, and the writer hands
  them to the full-text index in place of tokenizing the text itself: the index holds what it
  would hold otherwise (FTS5's `integrity-check` tokenizes every message again to compare),
  and the case names only SQLite's tokenizer, so any SQLite with FTS5 reads and searches it.
  Memory stays bounded whatever the profile: at most two read archives per worker wait for
  the writer, and the readers take no more than 48 MiB of archives at once (a larger archive is
  read alone); the writer's page cache is 64 MiB. A message's text is held in memory up to
  1 MiB: the case holds at most the first 1 MiB of a message (cut after a whole character,
  far below the 256 MiB that `search` and `report` read of a value), and a longer message,
  read through a temporary file, is named among its archive's anomalies with its offset, its
  whole size and what the case holds of it (a search finds words in that part only; `convert`
  and `timeline` show the whole text), so the run exits 3. A second connection
  copies the write-ahead log into the case while the writer goes on; the log (`CASE.sqlite-wal`,
  removed at the end) grows to about 256 MiB at most before it is reused.
- `messages` has no index beside its ids: a source's messages have consecutive ids, and its
  span (`source_spans`) leads every search in time order and every read of a source's
  messages.
- A case is outside data like any archive: it travels between examiners and labs. Its header
  holds imarchive's application id (`PRAGMA application_id`, 1768776035, "imac") and the
  version of its layout (`PRAGMA user_version`, now 3: version 2 added `recovered_messages`,
  `damaged_messages`, `tags`, `custodians` and `source_copies`, version 3 `source_origins`). Every command
  compares the case's schema, object for object, with the one its version makes, and refuses in one sentence a
  case with any other table, view, trigger or index, another program's database, or a case of
  a later version; `index -o other.sqlite` adds nothing to a database that is not a case. A
  case made by an earlier version (version 1, without the tables of version 2; or no
  application id, version 0, with indexes of `messages` by time and by source, or without
  spans) is read as it is (none of its messages recovered or marked as damaged, no tags to
  show) and brought up to the current version, one step per version, each in one transaction
  and every row kept, when `index` or `tag` next writes into it.
- `search` and `report` only read a case: read-only for the system and for SQLite
  (`query_only`), in defensive mode with `trusted_schema` off and triggers and views
  disabled, with limits on lengths (a value over 256 MiB is refused) and on the work of each
  statement. They change no byte of the case or of the files beside it, and make none: a case
  without a log beside it is read as its file stands (so a case on read-only media is searched
  as it is), and read again if an `index` run changed it meanwhile; a write-ahead log beside
  it with its index (`-shm`, as while `index` runs) is read as SQLite reads a committed log,
  its index opened read-only, never merged into the case; a log without its index, or whose
  header does not check, is not read. Either way the log is named on standard error, and so
  is a last `index` run that did not finish (killed, or still running) or ended with failures.
- The case is a regular file or a new one: `index` refuses a device (`-o /dev/null`), a named
  pipe or a symbolic link, and a case beside which `-wal`, `-shm` or `-journal` is anything but
  a regular file, so SQLite writes nothing, and makes no file, anywhere else. Two `index` runs
  into one case take turns: the second waits for the first to end, which empties its log.
  `search -o` and `report -o` refuse the case itself and the files beside it, by file (device
  and inode) and by name.
- An archive whose bytes (size and SHA-256) an archive of another profile in the case already
  holds (a phone and its backup, two custodians' copies of one conversation) is listed under
  its own profile, as a source with its path, hash and times, but its messages are held once,
  by the source first added: a search finds them once and a report shows and counts them
  once, while its inputs list both. The summary counts such archives as "held already by
  another profile". `--custodian NAME` names whose the profiles are (given once, for all of
  them; or once for each, in their order); `search` names the custodian, or else the
  profile, of each hit where a case holds several profiles.
- Running `index` again on the same case adds new archives, skips unchanged ones (same size
  and SHA-256), keeps a changed archive as a new version beside the old one (both stay
  searchable, each hit names its version and hash) and notes an archive that has vanished from
  the profile, keeping its rows; changed and vanished archives are named on standard error.
- Each source keeps the anomalies the archive check found (cut records, trailing bytes, a bad
  file name, ...) as sentences in `anomalies`, and a file whose SHA-256 changed while it was
  read says so there.
- Exit codes: 0 every archive indexed, 1 some could not be read (each is named, kept in
  `sources` with its hash and the reason among its anomalies) or a folder of a profile could
  not be read (named; the run is then recorded `with failures`, and `report` exits 1 alike),
  2 bad usage, 3 indexed, but archives added in this run have anomalies or files were skipped
  (`report` exits 3 likewise). The summary counts only what was stored: an archive whose
  write failed is failed, not added. Skipped files are named once each (a profile given twice
  is read, and its skipped files named, once), and their number once more after the summary.
- A run that cannot go on (out of memory or any other failure in a reader or the writer)
  stops every thread, is recorded `stopped`, and ends with its reason and exit code 1; later
  `search` and `report` answers say that the last run was stopped. A case that the run made
  is removed again, with its side files, when the run could not write into it, read nothing,
  or was stopped: a case of nothing would read as a profile without messages.
- On a terminal a progress bar on standard error shows the archives stored, as `batch`'s
  does; `--quiet` leaves it out with the summary.
)md"},
    {"search",
     R"md(Find messages in a case index, in time order, each hit with its date and time, partner, sender, text (the match in `[[ ]]`), source file, offset and hash.)md",
     R"md(
`search` prints the hits in time order (`--rank`: the most relevant first), each with UTC date
and time (and local time with `--tz`), partner, sender, the message with the match in `[[ ]]`,
the source, the record's offset and the archive's SHA-256, tab-separated:

```sh
imarchive search case.sqlite cafe
imarchive search case.sqlite '"the show"' --tz Europe/Berlin
imarchive search case.sqlite 'bri*' --partner bob --since 2007-03-16 --to jsonl
imarchive search case.sqlite 東京 --to html -o tokyo.html
```

```
2007-03-15T09:13:30Z	bob	bob	Doors at 19:30, the show at 20:00. Dinner first at the [[Café]] Müller?	Archive/Messages/bob/20070315-alice.dat	220	d2065efea914bc68e8228a054d5ce67bea2fed3e4a947b0a9571d63015ee00cf
```

| query | finds |
|---|---|
| `cafe` | messages with the word, in any case and with or without diacritics (`Café`) |
| `tokyo hotel`, `tokyo AND hotel` | both words, anywhere in the message |
| `"the show"` | the phrase: the words one after the other (punctuation between them does not count) |
| `bri*`, `"the sh"*` | a word that starts with `bri`; the phrase whose last word starts so |
| `tokyo OR ramen`, `tokyo NOT hotel`, `(tokyo OR osaka) AND hotel` | either, the first without the second, grouped |
| `NEAR(show dinner, 5)` | both words with at most 5 words between them (10 without the number) |
| `9,500`, `a.b@example.com`, `+49-151-1234`, `19:30` | a term with punctuation inside: the phrase of its words (`"9 500"`) |
| `東京`, `ラーメン`, `付款 wire`, `深圳 NOT ship` | text in a script written without spaces, as typed, by substring; with words and operators as any other term |

A term is what stands between spaces, parentheses and double quotes; a phrase is in double
quotes (`""` inside stands for one). Words are the runs of letters and digits that the index's
tokenizer finds (SQLite's unicode61, the one `message_words` was made with), so a term or a
phrase means the phrase of its words, whatever punctuation lies between them: `19:30` finds
"Doors at 19:30" and "19.30", `sender:cafe` the words "sender cafe". The operators are written
in capitals (`and`, `or`, `not` are words). NOT binds tightest, then AND (two terms side by
side are joined by AND), then OR: `a NOT b c OR d` means `((a NOT b) AND c) OR d`. In
`NEAR(...)` a comma followed by a space, or by the number and the closing parenthesis, begins
the distance; a comma within a term is the term's (`NEAR(9,500 wire)`).

A term or phrase that holds a character of Japanese, Chinese, Korean, Thai or a neighbouring
script is looked for as typed (letter for letter, case included) as a substring of the
message: through the trigram index when it has three characters or more, in the text of every
message when it is shorter. Such a term takes every operator, beside words or alone; only
NEAR, which counts words, does not take it. A query of words alone is answered by the word
index whole; in one that mixes both, each part asks its own index for its messages, the
operators join them, and the filters, the order and `--limit` apply to what they found (such a
query has no relevance: `--rank` gives its hits in time order).

A malformed query (an unbalanced quote or parenthesis, an operator without its term, a term
with no letter or digit at all such as `-` or `!!!`, a NEAR group without its closing
parenthesis or with a distance that is not a whole number) gives one sentence on standard
error that names the character where it goes wrong, and exit 2; the query only ever reaches
SQLite as bound parameters, each phrase quoted. `--to jsonl` writes the hit as an object with
`datetime`, `local_datetime` (with `--tz`), `timestamp_desc`, `partner`, `sender`,
`direction`, `folder`, `message`, `matches` (byte ranges of the match in `message`),
`source_file`, `profile`, `version`, `offset`, `image_offset` (the record's offset in the disk
image its archive was read out of, where the archive's content lies there in one run; left out
otherwise), `sha256`, `recovered` (a record recovered
behind a damaged one: `(recovered behind a damaged record)` after the source in text and
HTML), `damaged` (a row the filter read from a damaged record: `(read from a damaged
record)`) and `message_id` (the message's id in the case, which `tag --message` takes), with
`context` (true for a message shown around a hit) when context is asked for and `held_by`
(the custodians or profiles that hold the archive, its own first) where the case holds
several profiles; `--to csv` the same columns (matches as `begin-end` ranges; `context` as
`hit` or `context`, `held_by` joined with `, `, `image_offset` empty where there is none);
`--to html` a standalone page with the
matches marked, and with `--batch DIR` each hit's source a link to its message in the HTML
documents `batch --to html` wrote into *DIR* (each record's first paragraph there has the id
`record-OFFSET`; a link is made only to a document that is there, and relative to the page's
folder when the page is written with `-o`), and each offset in a disk image as `at byte N of
the image`. The text output adds, where some hit has an offset in a disk image, a column of
it after the offset (empty for a hit without one), and, where the case holds several
profiles, a last column of the custodians (or profiles) that hold the hit's archive.

`-C N` shows N messages before and after each hit, `-B N` before, `-A N` after, as grep does:
the messages of the hit's own conversation (its profile, local user, folder and partner,
across its days; of each archive the latest version, but the hit's own at its version), in
time order. Each group of hits with their context is one run of a conversation: groups that
would overlap or touch are one, and in the text output each line starts with `hit` or
`context`, the groups apart by a line `--`. `--tag NAME` keeps only the messages with the tag
(`imarchive tag`); with it the query may be left out, for every message of the tag that
passes the filters. Exit
codes: 0 the search ran (with hits or none), 1 the case could not be searched or the output
could not be written, 2 bad usage (a missing case, a file that is no case index and a malformed
query included; a profile given in the place of the case is named as one, with the `index` run
that makes a case from it; `--limit` takes 1 or more).

With `--limit N`, a search of words in time order reads only what the first N hits need: the
full-text index gives the ids of the hits, each falls in its source's span (`source_spans`),
sources are visited from the earliest on, and the search stops once no source left can hold
an earlier hit. A filter that leaves a few sources (a partner, a folder, a few days) asks the
index for each source's hits alone, with or without `--limit`. The whole search reads one state
of the case (one read
transaction), so an `index` run writing at the same time changes nothing in its answer.
)md"},
    {"report",
     R"md(Write a self-contained HTML report of a profile or case index, ready to print, as one file or as a folder of pages: a cover with the case, the examiner, the filters and every input with its hash, a table of contents, then each partner or room as one conversation across its days, with its participants, a heading for each day and its messages in UTC and in the `--tz` zone.)md",
     R"md(
Self-contained HTML to hand over: no script, no font, image or style sheet loaded
from anywhere. `-o NAME.html` writes one file; any other name is a folder of pages, made if
need be, for a case of any size: `index.html` with the cover and the contents, then each
conversation on pages of its own, `conversation-N.html`, `conversation-N-2.html` and on, of at
most `--page-messages` messages and events each (default 5000), linked to the contents and to
one another by relative links. Each page prints on its own as the file does. The pages are put
in place together once every one is written: a run that fails leaves an earlier report in the
folder as it was, and no folder at all when it made it. Pages an earlier
report left in the folder that this one does not write are removed; other files are left. Either way the
report is written as it is read, one message at a time from a case (one archive at a time from
a profile), so that its memory does not grow with the case; the one file holds its
conversations in a temporary file until the cover and contents, which count them, are
written before them, and each conversation's first page waits in one until its end, when its
days and participants are known. A cover with the case, the examiner, the time it was made, the display zone,
the filters, tool and filter version, the command line and every input with its size,
modification time and SHA-256, and a summary of the anomalies (how many inputs have them, how
many each); a table of contents; then each conversation: a partner or a room across its days,
all its archives of one profile and local user (an earlier version of a changed archive is a
conversation of its own). Each opens with its folder, local user and days, its sources (file
date, path, size, hash and anomalies), for a room its participants (each member's messages,
joins and leaves), and a list of its days that links to a heading for each day, in the `--tz`
zone when one is given, otherwise in UTC. Under the day headings come its messages and events
in time order, in UTC and in the `--tz` zone, each with its direction and kind as the timeline
names them (`sent`, `received` or `conference`; `Message Sent`, `Offline Message Received`,
`Conference Join` and so on, and `Mobile Messages` for a mobile partner) and its record's
offset; joins and leaves are set apart as events, not coloured as anomalies. A day that goes
on over a page, or in the next archive, is headed again as continued. Every name and text is
escaped as the HTML documents escape archive text. Print styles give A4 pages, each
conversation from a new page, table headers repeated, and "Page N of M" in the footer, so that
a browser's print to PDF is the exhibit; with `--case`, the case's identifier heads every
printed page.

`--tag NAME` (of a case index) reports only the messages with the tag that pass the filters,
each with `--context N` messages before and after it from its own conversation (as `search
-C` finds them), under the conversations and days they come from: each tagged message is marked, with each
tag under it (examiner, time and note), and the context set apart. The cover names what made
the report: the tag, how many messages and by whom, and each query or list of ids that tagged
them.

```sh
imarchive index samples/alice -o case.sqlite
imarchive report case.sqlite -o alice-report.html --case CASE-2007-15 --examiner "A. Examiner" \
  --title "Exhibit AB/1: messages of alice" --tz Europe/Berlin
chromium --headless --no-pdf-header-footer --print-to-pdf=alice-report.pdf \
  "file://$PWD/alice-report.html"
```

`report samples/alice -o ...` reads the profile afresh instead; its skipped files are named on
standard error once each, with their number at the end, and a profile of which nothing could be
read gives no report. On a terminal a progress bar on standard error shows the archives (or
the case's sources) read, unless the report itself goes to the terminal. Japanese text needs a font
that has it on the printing machine (Debian: `fonts-ipafont-gothic` or `fonts-noto-cjk`).
Stage `scripts/test.d/55-report.sh` prints the sample report with headless Chromium and
checks the pages with `pdftotext`: the cover, every input's hash, the page numbers, a
conversation per partner and room with its days and participants, the messages in both times
with their direction and kind, and hostile names shown as text. Stage
`scripts/test.d/56-html-payloads.sh` plants script in every string of an archive and in every
text column of a case, and loads every HTML page imarchive writes (convert, batch and its
index, carve, search, report) in headless Chromium: none of it may run.
)md"},
    {"export",
     R"md(Write a case index's or a profile's conversations as RSMF files for review platforms: one file per conversation and range of days, with its participants, its custodian and every message and event.)md",
     R"md(
Hands the messages to an e-discovery review platform in the Relativity Short Message Format
(RSMF 1.0). A conversation is a local user's archives with one partner or conference room, over
all their days; each range of `--days` days of it (counted from its first day, in the `--tz`
zone) becomes one file, *OUT_DIR*`/`*LOCAL_USER*`/`*FOLDER*`/`*PARTNER*`/`*FIRST_DAY*[`_`*LAST_DAY*]`.rsmf`.
Every message and event of the case or profile that the filters keep is in exactly one file.

Each file is an Internet message (RFC 5322 and MIME, written by GMime): `From` the custodian,
`To` the other participants (at the reserved domain `imarchive.invalid`, since an archive's
names are no mail addresses), a `Subject` naming the conversation and its days, the RSMF headers
`X-RSMF-Version`, `X-RSMF-Generator`, `X-RSMF-BeginDate`, `X-RSMF-EndDate`, `X-RSMF-EventCount`
and `X-RSMF-Application`, names outside ASCII encoded as RFC 2047 has it; a text part that any
mail reader shows (every event with its time, sender and text); and one attachment, `rsmf.zip`
in base64 (written by libzip), which holds `rsmf_manifest.json`: the participants (the local
user, named `--custodian` when given, the partner, every member of a room), the conversation
(`direct` for Messages and Mobile Messages, `channel` for a room, with its custodian) and the
events (`message`, `join`, `leave`), each with its sender, `incoming` or `outgoing` from the
local user's side, its text, its time in ISO 8601 with the offset of the `--tz` zone (UTC
without it) and, as custom fields, the kind (`Offline Message Sent`, ...), the source file, its
version in the case, the record's offset, the file's SHA-256 and whether it was recovered
behind a damaged record (`recovered`, `true` or `false`). The same export gives the same bytes.
The messages wait in a temporary file while the case or profile is read, and each file is made
from one conversation's messages of its days alone, so that memory follows the largest file, not
the case. The files are put in place together once every one is written: a run that fails leaves
*OUT_DIR* as it was, and no *OUT_DIR* when it made it.

```sh
imarchive index samples/alice -o case.sqlite
imarchive export case.sqlite --to rsmf -o rsmf --tz Europe/Berlin --custodian "Alice Example"
```

`export samples/alice -o ...` reads the profile afresh instead. `docs/export.md` shows how a
review platform takes the files in. Exit status: 0 every file written, 1 an archive could not be
read or a file not written, 2 bad usage (an *OUT_DIR* inside the profile, another run exporting
into it), 3 written, with anomalies in the evidence.
)md"},
    {"tag",
     R"md(Mark messages of a case index with a tag: those a query finds (with the filters of `search`), or those named by their ids. Each tag keeps who set it, when, the examiner's note and what selected the message; `--list` prints them.)md",
     R"md(
`tag` writes into the case, never into the evidence: the tags are rows of the case's `tags`
table (version 2 of its layout), each one message, its tag's name, the note, the examiner,
the time it was set (UTC) and what selected the message (the query and its filters, or the
ids given). An examiner tags a message with a name once: tagging it again keeps the first tag
and its note, and the summary counts it apart. Tags are read back with `tag --list`
(tab-separated: tag, message id, archive and offset, examiner, time, note, selection), with
`search CASE --tag NAME` and with `report CASE --tag NAME`:

```sh
imarchive search case.sqlite 'bri*' --to jsonl          # each hit's message_id
imarchive tag case.sqlite 'bri*' --partner bob --tag plans --note "the meeting" --examiner "A. Examiner"
imarchive tag case.sqlite --message 20 22 --tag plans --examiner "A. Examiner"
imarchive tag case.sqlite --list
imarchive report case.sqlite --tag plans --context 2 -o plans.html --case CASE-1
```

The case is opened to be written as `index` opens it: a regular file, never a link, a device
or a named pipe, one writer at a time, brought up to the current version of its layout. A
case that is missing or empty, or whose permissions let no one write it (evidence kept read
only), is refused in one sentence (exit 2), even for an account the system would let write
it: tag a working copy. The tags of one command are written in one transaction. Exit codes:
0 tagged (some or none), 1 the case could not be opened, read or written, 2 bad usage (no
`--tag`, neither or both of a query and `--message`, an id that is no message of the case, a
malformed query, a read-only case).
)md"},
    {"carve",
     R"md(Recover archive records from any file (a disk image, a memory dump, the slack of other files), never writing into it: one row per message and event found, with its offset in the image, its run, the user id (given or recovered from the text) and a confidence.)md",
     R"md(
Scans any file (a raw disk image, a memory dump, the slack of other files) for runs of archive
records, never writing into it. It reads through a bounded window (8 MiB), follows a run on
into the next window, and counts offsets in 64 bits, so images above 4 GiB are scanned whole.
A record is taken when its header is plausible (a time from 1990 to 2038, a kind the format
defines: 0, 6, 25, 26, 27, 29, a direction of 0 or 1, a body of at most 64 KiB and a trailer of
at most 4 KiB), and it chains: the next record starts right behind it, not earlier in time and
at most a day after the run's first record. Only a run's last record may be cut: by the end
of the image (its row says `body-cut`), or by other bytes where its trailer count would be
(`trailer-cut`, its text read on into those bytes); the scan goes on inside that last body,
where the head of the next archive may lie. A run needs two records; a lone record is taken only with
`--user`, and only when its body descrambles to text and words.

`-j N` scans N windows of an image at once (default: one per hardware thread), each on its own
read window and following its runs on past its end; the windows are then joined in the order
of the image into the one scan, so the rows, their run numbers and the messages are the same,
byte for byte, at any `-j`. Where a window's scan began inside a run the previous window took
and went another way from there (a run ends within an archive that spans more than a day),
that window is scanned again from where the previous one ended. A progress bar (the windows
counted as files, bytes, rate, time left) is drawn on standard error when it is a terminal;
`-q` leaves it out.

Each run goes to the filter as an archive of its own, named after its first UTC date and the
user id, so the text is exactly what `convert` and `timeline` show. Without `--user` each run's
id is recovered from its bodies: the key restarts at every body, so for each length up to 32
the key bytes (printable, no space, `-`, `/` or `\`) that make the bodies most like chat text
win, the shortest length within 2% of the best. A run with too little text for that is named on
standard error and skipped. Two users' archives side by side on a disk get one id each, as long
as their records do not chain into each other.

A disk image that The Sleuth Kit reads (raw, split raw, E01, VHD, VMDK, AFF; a partition
table or a file system filling it) is carved only where no file is: the unallocated blocks of
each file system it reads, and whole, the space outside every file system (gaps between
volumes, volumes without a file system it reads); `--slack` adds the slack of every allocated
file. Offsets are the image's (of the medium inside an E01), and each row also names the
`volume`, its `file_system`, the file system `block` at its offset and the `extent`
(`unallocated`, `slack`, `outside any volume`, ...). The image is opened read-only.

One row per message and event: `image`, `offset` (of the record in the image), `run`,
`datetime` (UTC), `timestamp_desc`, `direction`, `sender`, `message`, `user_id`,
`user_id_source` (`given` or `recovered`), `confidence` and `anomaly`. The confidence is the
share of the body that descrambles to text, times the recovered id's confidence (the text it
makes, times the samples per key byte, full from 24), times 0.8 for a lone record.
`--to html` writes the same columns as one table in a standalone UTF-8 page, every value
escaped as the host escapes archive text (markup in a message or a file name stays text).
`--export DIR` also writes each run as `DIR/Archive/Messages/carved-RUN/YYYYMMDD-ID.dat`, which
`timeline`, `batch`, `index` and `report` then read like any profile; a folder that holds an
`Archive` folder already is refused. An id that holds `%` or a character Windows forbids in
names (`"`, `*`, `:`, `<`, `>`, `?`, `|`) is written in the name in the reversible form, that
character as `%XX` (`a?b` as `a%3Fb`), on every system; as the filter takes the id from the
name, such an archive is read with `--user ID`, which standard error names for each. Exit
status: 0 the carve ran (with rows or none), 1 an image, a run or the output could not be read
or written, 2 bad usage (another run exporting into the folder included).
)md"},
};

// What --verify and --no-verify do, in the commands that verify by default and the others.
constexpr std::string_view kVerifyByDefault =
    R"md(For an E01 image (the default): compare the MD5 and SHA-1 kept from its acquisition with its medium, and check every chunk, in the one pass that takes its SHA-256; a mismatch or a damaged segment is an anomaly (see *Disk images*).)md"sv;
constexpr std::string_view kVerifyOnRequest =
    R"md(For an E01 image: compare the MD5 and SHA-1 kept from its acquisition with its medium, and check every chunk, in the one pass that takes its SHA-256; a mismatch or a damaged segment is an anomaly (see *Disk images*). Off unless asked.)md"sv;
constexpr std::string_view kNoVerifyByDefault =
    R"md(For an E01 image: take its SHA-256 only, without looking at the digests it keeps or its chunks' checksums (the default).)md"sv;
constexpr std::string_view kNoVerifyOnRequest =
    R"md(For an E01 image: take its SHA-256 only, without looking at the digests it keeps or its chunks' checksums, so that a damaged image reports no verification anomaly.)md"sv;

// What --tz does in a document, of one archive or of a batch.
constexpr std::string_view kDocumentZone =
    R"md(Show each message's local time in *ZONE* beside it (ISO 8601 with its offset from UTC), an IANA name such as `Europe/Berlin`, a Windows name such as `"W. Europe Standard Time"` or `local`; the title block names the zone.)md"sv;

constexpr ManualEntry kEntries[] = {
    {"", "--help", R"md(Show the command's options and exit.)md"},
    {"", "--output", R"md(Write to *FILE* instead of standard output.)md"},
    {"", "--partner",
     R"md(Only the conversations with this partner or conference room (the partner's folder name, exactly).)md"},
    {"", "--folder",
     R"md(Only this archive folder: `Messages`, `Conferences` or `"Mobile Messages"`.)md"},
    {"", "--since",
     R"md(Only the records from this date or time: `YYYY-MM-DD`[`THH:MM`[`:SS`]].)md"},
    {"", "--until",
     R"md(Only the records up to this date or time; a date alone takes the whole day.)md"},
    {"", "--user",
     R"md(The local user id (the key of the text), for an archive whose name does not say (a renamed or carved file).)md"},
    {"", "--date", R"md(The archive's date, for an archive whose name does not say.)md"},
    {"", "--quiet", R"md(No progress bar and no summary; failures are still reported.)md"},
    {"convert", "ARCHIVE",
     R"md(The archive, best where the messenger put it: *<profile>*`/Archive/Messages/`*<partner>*`/`*<YYYYMMDD>*`-`*<user>*`.dat`.)md"},
    {"convert", "--to",
     R"md(`text` (the default; one line per message or event), `html` (a standalone UTF-8 page), `rtf` (a document word processors open) or `trace` (one line per call of the filter's output routines, for integrators).)md"},
    {"convert", "--no-title",
     R"md(Leave out the title block (the archive's provenance, hash and anomalies) the document opens with.)md"},
    {"convert", "--partner",
     R"md(The partner's name, for an archive whose folder does not say.)md"},
    {"batch", "PROFILE_DIR",
     R"md(The profile: the folder that holds `Archive/`. It is only read; an *OUT_DIR* inside it (or holding it) is refused. Or a disk image that holds profiles (raw, split raw `.001`, E01, VHD, VMDK, AFF): see *Disk images*.)md"},
    {"batch", "--output",
     R"md(Write the documents and `index.html` into *OUT_DIR*: an empty or new folder, or the folder of an earlier batch of the same profile, whose files the run replaces and whose files it does not write again it removes (listed under `removed` in the manifest). Any other folder is refused.)md"},
    {"batch", "--to", R"md(Document format: `html` (the default), `text` or `rtf`.)md"},
    {"batch", "--jobs", R"md(Convert *N* archives at once (default: one per hardware thread).)md"},
    {"batch", "--since",
     R"md(Only the archives from this day on (by the date in the file's name): `YYYY-MM-DD`[`THH:MM`[`:SS`]].)md"},
    {"batch", "--until",
     R"md(Only the archives up to this day (by the date in the file's name).)md"},
    {"convert", "--tz", kDocumentZone},
    {"batch", "--tz", kDocumentZone},
    {"batch", "--verify", kVerifyByDefault},
    {"batch", "--no-verify", kNoVerifyOnRequest},
    {"index", "--verify", kVerifyByDefault},
    {"index", "--no-verify", kNoVerifyOnRequest},
    {"timeline", "--verify", kVerifyOnRequest},
    {"timeline", "--no-verify", kNoVerifyByDefault},
    {"report", "--verify", kVerifyOnRequest},
    {"report", "--no-verify", kNoVerifyByDefault},
    {"timeline", "SOURCE",
     R"md(A profile (the folder that holds `Archive/`), a disk image (see *Disk images*) or one archive.)md"},
    {"timeline", "--to",
     R"md(`jsonl` (the default; JSON Lines), `csv` (RFC 4180, UTF-8, a header row) or `xlsx` (a spreadsheet: SPREADSHEETS below).)md"},
    {"timeline", "--csv-formula-guard",
     R"md(In CSV, put a `'` before a value that starts with `=`, `+`, `-` or `@`, so that a spreadsheet never takes it for a formula (the value is then not exact).)md"},
    {"timeline", "--recover",
     R"md(What the timeline does anyway (read on past a damaged record); kept so that scripts that name it go on working.)md"},
    {"", "--no-recover",
     R"md(Show the filter's reading alone: read nothing behind a damaged record. By default the whole records behind it are read too, each marked as recovered where it stands, and the damage's sentence says how many.)md"},
    {"timeline", "--user",
     R"md(For one archive whose name does not say: the local user id (the key of the text), as for `convert`.)md"},
    {"timeline", "--partner",
     R"md(For one archive whose folder does not say: the partner's name, as for `convert`. Over a profile, `--partner` keeps only the conversations with this partner or room.)md"},
    {"timeline", "--date",
     R"md(For one archive whose name does not say: its date, as for `convert`.)md"},
    {"timeline", "--tz",
     R"md(Also show local times in *ZONE*, an IANA name such as `Europe/Berlin`, a Windows name such as `"W. Europe Standard Time"` (mapped by CLDR's table) or `local` (a `local_datetime` field after the UTC `datetime`).)md"},
    {"index", "PROFILE",
     R"md(The profiles: folders that hold `Archive/`, or disk images holding profiles (see *Disk images*). A profile given twice (through a link, a path through `..`) is named and read once.)md"},
    {"index", "--output", R"md(The case index, made if new.)md"},
    {"index", "--jobs", R"md(Read *N* archives at once (default: one per hardware thread).)md"},
    {"index", "--quiet", R"md(No summary; failures only.)md"},
    {"index", "--custodian",
     R"md(Whose the profiles are: given once, for all of them, or once for each profile in their order; kept in the case and named by `search`.)md"},
    {"search", "CASE", R"md(The case index that `imarchive index` made.)md"},
    {"search", "--limit", R"md(At most *N* hits.)md"},
    {"search", "--rank", R"md(The most relevant hits first instead of in time order.)md"},
    {"search", "QUERY",
     R"md(What to look for (see the query language below); may be left out with `--tag`.)md"},
    {"search", "--tag", R"md(Only the messages with this tag (`imarchive tag`).)md"},
    {"search", "--context",
     R"md(Show *N* messages before and after each hit, from its conversation, marked as context.)md"},
    {"search", "--before-context", R"md(Show *N* messages before each hit (overrides `-C`).)md"},
    {"search", "--after-context", R"md(Show *N* messages after each hit (overrides `-C`).)md"},
    {"search", "--batch",
     R"md(With `--to html`: link each hit to its message in the documents `batch --to html` wrote into *DIR*.)md"},
    {"search", "--to",
     R"md(`text` (the default; tab-separated), `jsonl`, `csv`, `xlsx` (a spreadsheet: SPREADSHEETS below) or `html` (a page with the matches marked).)md"},
    {"report", "SOURCE",
     R"md(A profile (the folder that holds `Archive/`) or a disk image holding profiles, read afresh, or a case index.)md"},
    {"report", "--output",
     R"md(The report to write: one file when the name ends in `.html` (or `.htm`), otherwise a folder of pages.)md"},
    {"report", "--page-messages",
     R"md(In a folder of pages, the most messages and events on one page (default 5000); a longer conversation goes on over further pages.)md"},
    {"report", "--case", R"md(The case's identifier, for the cover.)md"},
    {"report", "--examiner", R"md(Who made the report.)md"},
    {"report", "--title", R"md(The report's title.)md"},
    {"export", "SOURCE",
     R"md(A profile (the folder that holds `Archive/`), read afresh, or a case index; only read.)md"},
    {"export", "--to", R"md(`rsmf` (the default and only format: RSMF 1.0).)md"},
    {"export", "--output",
     R"md(Write the files into *OUT_DIR* (made if new); files of the same names are replaced.)md"},
    {"export", "--days",
     R"md(The days one file of a conversation covers at most, counted from the conversation's first day in the `--tz` zone (default 1: one file a day).)md"},
    {"export", "--custodian",
     R"md(The custodian's name as the review platform shows it; the local user's name stays the participant's `account_id`. By default the local user's name.)md"},
    {"export", "--tz",
     R"md(The zone of the times and days of the files: an IANA name such as `Europe/Berlin`, a Windows name or `local`; UTC without it.)md"},
    {"report", "--tag",
     R"md(Of a case index: report only the messages with this tag, with the examiners' notes.)md"},
    {"report", "--context",
     R"md(With `--tag`: *N* messages before and after each tagged message, from its conversation.)md"},
    {"tag", "CASE", R"md(The case index that `imarchive index` made; it is written into.)md"},
    {"tag", "QUERY",
     R"md(Tag the messages this query finds, as `search` takes it, with the filters.)md"},
    {"tag", "--message",
     R"md(Tag the messages with these ids instead (`search --to jsonl` gives each hit's `message_id`).)md"},
    {"tag", "--tag", R"md(The tag's name (with `--list`: list only this tag).)md"},
    {"tag", "--note", R"md(The examiner's note, kept with each message tagged.)md"},
    {"tag", "--examiner",
     R"md(Who sets the tag (default: the account's name, from `USER`, `USERNAME` or `LOGNAME`).)md"},
    {"tag", "--list",
     R"md(Print the tags of the case, one line each: tag, message id, archive and offset, examiner, time, note, selection; the case is only read.)md"},
    {"carve", "IMAGE", R"md(The files to scan.)md"},
    {"carve", "--user",
     R"md(The local user's id (the key); without it each run's id is recovered from its text.)md"},
    {"carve", "--to",
     R"md(`jsonl` (the default), `csv`, `xlsx` (a spreadsheet: SPREADSHEETS below) or `html`.)md"},
    {"carve", "--export",
     R"md(Also write each run as an archive under *DIR*`/Archive/Messages/carved-`*RUN*`/`, which the other commands read like any profile; an id holding `%` or a character Windows forbids in names is written there as `%XX` (read such an archive with `--user`).)md"},
    {"carve", "--jobs",
     R"md(Scan *N* windows of an image at once (default: one per hardware thread); the rows are the same at any *N*.)md"},
    {"carve", "--slack",
     R"md(In a disk image, also carve the slack of every allocated file: the bytes between its end and the end of its last block.)md"},
    {"carve", "--quiet", R"md(No progress bar.)md"},
    {"imarchive", "--help",
     R"md(Show the commands and exit; `imarchive` *COMMAND* `--help` shows a command's options.)md"},
    {"imarchive", "--version",
     R"md(Show the version of `imarchive` and of the filter it loaded, and exit.)md"},
};

constexpr ManualSection kClosing[] = {
    {"FILTERS AND TIME ZONES",
     R"md(
`timeline`, `batch`, `search` and `report` take the same filters; they and `convert` also
take `--tz`:

| option | keeps |
|---|---|
| `--partner NAME` | the conversations with this partner or conference room (the partner's folder name, exactly); for `timeline` of one archive, `--partner` names its partner instead |
| `--folder FOLDER` | one archive folder: `Messages`, `Conferences` or `"Mobile Messages"` (any case) |
| `--since DATE`, `--until DATE` | records from, to this date or time: `YYYY-MM-DD` (or `YYYYMMDD`, as archive names and `--date` write it), `YYYY-MM-DDTHH:MM` or `YYYY-MM-DDTHH:MM:SS`; `--until` with a date alone takes the whole day; a `--since` after the `--until` is refused |
| `--sender NAME` | (`search` and `report`) what this sender wrote |
| `--tz ZONE` | shows times also in ZONE, an IANA name (`Europe/Berlin`), a Windows name (`"W. Europe Standard Time"`, mapped to an IANA zone by CLDR's table) or `local` (the `TZ` variable, else `/etc/localtime`) |

Dates are read in the `--tz` zone when one is given, otherwise in UTC; a `Z` at the end
(`2007-03-25T01:00Z`) means UTC either way. A wall-clock time the daylight-saving change skips
takes the offset from before the change, and one that happens twice means its first
occurrence. `batch` converts whole archives, so its dates filter by the day in the file's name.
With `--tz`, `timeline` adds a `local_datetime` field (`2007-03-25T03:00:00+02:00`) after the
UTC `datetime`, which stays as it is. The zone rules are the system's tz database
(`/usr/share/zoneinfo`, Debian's `tzdata`) read through the date library
(`libhowardhinnant-date-dev`). An unknown zone, a date that is no date and a `--since` after
the `--until` (which would keep nothing) are bad usage (exit 2).

```sh
imarchive timeline samples/alice --partner bob --since 2007-03-16 --tz Europe/Berlin --to csv
imarchive batch samples/alice -o rooms --folder Conferences
```
)md"},
    {"DISK IMAGES",
     R"md(
`batch`, `timeline`, `index`, `report` and `carve` take a disk image wherever they take a
profile folder, and read it through The Sleuth Kit (Debian's `libtsk-dev`): raw and split raw
images (`disk.001`, `disk.002`, ...), Expert Witness files (E01, Ex01), VHD, VMDK and AFF. The
volumes are found from the partition table (DOS, GPT, ...) or, without one, the file system
that fills the image, and every file system The Sleuth Kit reads (NTFS, FAT12/16/32, exFAT,
ext2/3/4, HFS+, ISO 9660) is walked for folders `Archive/Messages`, `Archive/Conferences` and
`Archive/Mobile Messages` wherever they stand, so under every user's folder. Files the file
system lists as deleted are read like the others (their content still passes the archive
check; clusters used again since show as damage) and marked `deleted` everywhere. Nothing is
mounted, nothing needs root, and the image is opened read-only; each archive is read where it
lies, through the file system's reads, and never copied into memory or a file first.

Archive paths are relative to the image: with a partition table
`volume-N/Users/alice/Archive/...`, without one the path in the file system. Each archive
names where it lay: the manifest's `origin` object (`image`, `image_format`, `image_size`,
`image_sha256`, `volume` (its slot in the partition table, as The Sleuth Kit's `mmls` numbers
them), `volume_start`, `file_system`, `path_in_file_system`, `entry` (the
inode or MFT entry), `allocation`, the file system's `modified`, `accessed`, `changed` and
`created` times, `image_offset` where its content is contiguous in the image, and for a deleted
file its `blocks` and `reused_blocks`, those the file system has given to other files since:
what is read there is theirs, and the sentence says so), the batch
index and the report in one sentence, the case index in its `source_origins` table, and the
timeline in columns of their own after the others, where each archive's file system times are
also rows of their own (`File Modified`, `File Accessed`, `File Changed`, `File Created`).
Where an archive's content lies in one run in the image, every record shown from it also gives
its own offset in the image (the content's `image_offset` plus the record's offset in the
archive): the timeline's `image_offset` column, search's `image_offset`, the report's offset
cell (`image N` below the offset in the archive) and the manifest's anomalies; where the
content lies in pieces (or in the file system's own record, as a small NTFS file does), none
is given.

The image is read whole once for its SHA-256 (of the medium, so an E01 and the raw image it was
made from have the same). An E01 is verified in that pass: the MD5 and SHA-1 kept from its
acquisition are compared with the medium's, and each chunk that fails its checksum (a damaged
segment) is named; either is an anomaly (exit status 3), in the manifest's `image` object too.
`batch` and `index` verify by default (`--no-verify` leaves it out); `timeline` and `report` do
with `--verify`.
`carve` carves an image only where no file is: the unallocated blocks of each file system and,
whole, the space outside every file system; `--slack` adds the slack of every file.

```sh
imarchive batch case.E01 -o case-html
imarchive index case.E01 -o case.sqlite
imarchive carve case.E01 --slack --to csv -o carved.csv
```
)md"},
    {"SPREADSHEETS",
     R"md(
`timeline`, `search` and `carve` write `--to xlsx` with libxlsxwriter: the CSV's columns, every
cell of its column's type. Text is text whatever it looks like, so that a partner
`+4915112345678`, a message `=SUM(A1)` or `007` stays as written and nothing is a formula; the
times (`datetime`, `local_datetime`) are real dates and times, formatted `yyyy-mm-dd hh:mm:ss`,
each the time of day the CSV writes (UTC, or the wall clock of the `--tz` zone); offsets,
versions, runs and confidences are numbers. The header row stays in view. A cell holds at most
32,767 characters: a longer text is cut to fit and the run warns how many were (`--to csv`
has them whole). A workbook is binary: to standard output on a terminal it is refused with
exit status 2, asking for `-o FILE.xlsx` (a pipe or a redirected standard output takes it). The
Windows build has no libxlsxwriter: there `--to xlsx` says so and exits 2.

A CSV opened by double-click loses the same values to the spreadsheet's guesses;
`docs/export.md` gives the import settings that keep every column as text.
)md"},
    {"EXIT STATUS",
     R"md(
| status | meaning |
|---|---|
| `0` | Success: everything was read and written, and nothing was found to flag; a `search` or a `carve` that finds nothing has succeeded too. |
| `1` | An archive, an image, a folder, a case index or an output could not be read or written (each is named on standard error with its reason). |
| `2` | Bad usage: an unknown command or option, a missing argument, a value that is not valid (an unknown time zone, a date that is no date, a query that is no query, a profile that is no folder with an Archive folder, a case index that is missing or no case index), an output inside the input, or another run writing into the same output folder; on Windows also no `imfilter.dll` beside the program, or another library in its place (`--help` and `--version` answer all the same). |
| `3` | Everything was read, but the archive check found anomalies or files were skipped; the output is written all the same, and the anomalies are named in it and on standard error. |
| `128 +` *N* | The run was ended by signal *N* (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl+C, Ctrl+Break or closing the console give 130); its temporary files were removed. |

Every command gives each status the same meaning.
)md"},
    {"ENVIRONMENT",
     R"md(
| variable | meaning |
|---|---|
| `TZ` | The zone `--tz local` means; without it, `/etc/localtime`. |
| `TMPDIR` | Where `timeline` keeps its sorted runs (default `/tmp`). |
)md"},
    {"FILES",
     R"md(
| file | meaning |
|---|---|
| `/usr/share/zoneinfo` | The system's time-zone database (Debian's `tzdata`), for `--tz`. |
)md"},
    {"EXAMPLES",
     R"md(
```
imarchive convert alice/Archive/Messages/bob/20070315-alice.dat
imarchive convert renamed.dat --user alice --partner bob --date 20070315 --to html -o bob.html
imarchive batch alice -o alice-html
imarchive timeline alice --tz Europe/Berlin --to csv -o alice.csv
imarchive index alice -o case.sqlite
imarchive search case.sqlite '"the show"' --partner bob -C 2
imarchive tag case.sqlite '"the show"' --tag evening --note "the meeting" --examiner "A. Examiner"
imarchive report case.sqlite -o report.html --case CASE-1 --examiner "A. Examiner"
imarchive report case.sqlite --tag evening --context 3 -o evening.html --case CASE-1
imarchive carve disk.img --export recovered
```
)md"},
    {"SEE ALSO",
     R"md(
The README of imfilter, installed as `share/doc/imfilter/README.md` under the installation's
prefix (`/usr/share/doc/imarchive/README.md` from the Debian package), and the documents in the
project's `docs` folder: `embedding.md` (the filter's calling sequence, the DLL, imarchive on
Windows), `install.md` (the packages), `development.md` (the tests, the fuzzers, the
benchmarks) and `search-clusters.md` (timelines loaded into Timesketch, OpenSearch or
Elasticsearch).
)md"},
};

}  // namespace

const Manual& ImarchiveManual() {
  static const Manual manual{kName, kDescription, kCommands, kEntries, kClosing};
  return manual;
}

}  // namespace imarchive
