// SPDX-License-Identifier: Apache-2.0
// Writes the seed corpus of the fuzz targets with the project's archive builder, one file per
// seed, named seed-<what it covers>: every record kind, every inline code, the path
// conventions, host behaviour (answers, short reads, faults, saves and restores), and the
// reference host's ways of building its documents.
//
//   imfilter_fuzz_seeds write fuzz/corpus    (re)writes the seeds
//   imfilter_fuzz_seeds check fuzz/corpus    fails when a committed seed differs or is stale
//
// Message bodies are mostly scrambled with an empty key (the id between '-' and ".dat" is
// empty), so that their bytes are the inline codes themselves and the fuzzer's dictionary
// tokens land as they are; some seeds use a real key.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "filter_session.h"
#include "host_script.h"

namespace imfilter::fuzzing {
namespace {

namespace fs = std::filesystem;
using fixtures::ArchiveBuilder;
using testing::ArchivePath;
using Seeds = std::map<std::string, std::vector<uint8_t>>;  // file name -> bytes

constexpr char kEsc = '\x1b';
const std::string kKey = "me";
// Thirty-two characters, the most that ModelArchivePath keeps of a user id, so the key is as long
// as an id can be without being cut.
const std::string kLongKey(32, 'k');

// The escape byte is joined on at run time because in a single literal a hex digit right behind
// \x1b would be taken into the escape.
std::string Esc(const std::string& rest) { return std::string(1, kEsc) + rest; }

// The path's user id is taken from the archive's own key. The two have to agree, since the bodies
// are scrambled with the id that stands in the path; a script with another id would cover noise
// instead of the codes written into the bodies.
HostScript ScriptOver(const ArchiveBuilder& archive, const std::string& partner = "buddy") {
  HostScript script;
  script.path = ArchivePath(partner, archive.key());
  script.archive = archive.bytes();
  return script;
}

// What the argument means depends on the kind: a set of flags for Faults, a number that pairs Save
// with Restore. The step's other members keep their defaults.
ScriptStep Step(StepKind kind, uint8_t argument = 0) {
  ScriptStep step;
  step.kind = kind;
  step.argument = argument;
  return step;
}

// Builds a step that hands the filter a save block made up here instead of one it saved itself.
// The braces clear the members not set below; chance values in them would make the seed differ
// from run to run and Check fail.
ScriptStep HandBackOf(uint32_t position, uint16_t keyCursor, uint32_t headerWritten) {
  SaveBlock block{};
  block.position = position;
  block.keyCursor = keyCursor;
  block.headerWritten = headerWritten;
  // A nonzero filler, so the reserved bytes can be told from cleared ones.
  for (uint8_t& b : block.reserved1) b = 0x5A;
  ScriptStep step = Step(StepKind::HandBack);
  std::memcpy(step.block.data(), &block, sizeof block);
  return step;
}

// AddRendererSeeds uses these archives too and looks some of them up by name, so a seed renamed
// here has to be renamed there.
void AddRecordSeeds(Seeds& seeds) {
  auto add = [&seeds](const std::string& name, const HostScript& script) {
    // A name used twice within one target replaces the earlier seed without notice, so names have
    // to be unique there. Different targets may share a name, as each has its own map and folder.
    seeds["seed-" + name] = EncodeHostScript(script);
  };
  ArchiveBuilder both(kKey);
  // The times are seconds: 3600 is 01:00:00, 47109 is 13:05:09 and 86399 is 23:59:59, the last
  // second of the day.
  both.Message(3600, 6, 0, "hi").Message(47109, 6, 1, "yo").Message(86399, 6, 5, "five");
  add("messages-both-ways", ScriptOver(both));
  add("messages-no-partner", ScriptOver(both, ""));

  ArchiveBuilder passed(kKey);
  passed.Message(1, 0, 0, "", "skipped?")
      .Message(2, 6, 0, "", "trailer")
      .Message(3, 0, 0, "zero kind");
  add("passed-over", ScriptOver(passed));

  ArchiveBuilder offline(kKey);
  offline.Message(4, 26, 0, "", "tail").Message(5, 26, 1, "").Message(6, 26, 1, "offline");
  add("offline-messages", ScriptOver(offline));

  ArchiveBuilder conference(kKey);
  conference.Message(7, 29, 0, "mine")
      .Message(8, 29, 1, "theirs", "sender")
      .Message(9, 29, 1, "no name")
      .Message(10, 29, 2, "nameless", "ignored");
  add("conference", ScriptOver(conference));

  ArchiveBuilder events(kKey);
  events.Event(11, 25, "joined")
      .Event(12, 27, "left", 42)
      .Event(13, 25, "not an event", 0, 0)
      .Event(14, 27, "nor this", 0, 2);
  add("events", ScriptOver(events));

  ArchiveBuilder unknown(kKey);
  unknown.Message(15, 7, 0, "seven").Message(16, 0xFFFFFFFE, 1, "odd").Message(17, 28, 1, "x");
  add("unknown-kinds", ScriptOver(unknown));

  ArchiveBuilder stored(kKey);
  stored.Message(18, 6, 0, "before").EndMarker().Message(19, 6, 0, "behind the end");
  add("end-marker-stored", ScriptOver(stored));

  ArchiveBuilder cutBody(kKey);
  // The header announces 40 bytes of body and only the nine of "cut short" follow before the file
  // ends.
  cutBody.Message(20, 6, 0, "whole").Header(21, 6, 1, 40).Body("cut short");
  add("truncated-body", ScriptOver(cutBody));
  ArchiveBuilder cutHeader(kKey);
  // The file ends after the first two values of the second header.
  cutHeader.Message(22, 6, 0, "whole").U32(23).U32(6);
  add("truncated-header", ScriptOver(cutHeader));

  ArchiveBuilder huge(kKey);
  // 0x7FFFFFFF is the largest length that is still positive as a signed 32-bit number, while the
  // 0xFFFFFFFF behind the body would be -1.
  huge.Header(24, 6, 0, 0x7FFFFFFF).Body("claims more").U32(0xFFFFFFFF);
  add("huge-length", ScriptOver(huge));
  ArchiveBuilder hugeTrailer(kKey);
  // Lengths with the top bit set are negative when read as signed, and they wrap when added to an
  // offset in 32 bits: 0xFFFFFFF0 + 0x20 is 0x10.
  hugeTrailer.Message(25, 6, 0, "body").U32(0x80000000).Message(26, 6, 0, "unreached");
  hugeTrailer.Header(27, 29, 1, 0xFFFFFFF0).Body("conference").U32(0xFFFFFFFF);
  add("huge-trailer", ScriptOver(hugeTrailer));
  ArchiveBuilder hugeEvent(kKey);
  hugeEvent.Header(28, 25, 1, 0).U32(0xFFFFFFFF).Raw("event text cut");
  add("huge-event", ScriptOver(hugeEvent));

  add("empty-archive", ScriptOver(ArchiveBuilder(kKey)));

  ArchiveBuilder longBody(kLongKey);
  // The first body has 5000 + 3 + 1500 = 6503 bytes, so it takes several reads even at the largest
  // size below, and the tag sits deep inside it.
  longBody.Message(29, 6, 0, std::string(5000, 'x') + "<b>" + std::string(1500, 'y'), "t")
      .Message(30, 29, 1, std::string(2100, 'z'), std::string(40, 'n'))
      .Event(31, 25, std::string(2500, 'e'));
  HostScript shortReads = ScriptOver(longBody);
  // One below, on and one above 2048, after two very small reads, so that pieces end at shifting
  // places within headers and bodies.
  shortReads.readSizes = {1, 7, 2047, 2048, 2049};
  add("long-bodies-short-reads", shortReads);
}

void AddInlineCodeSeeds(Seeds& seeds) {
  auto add = [&seeds](const std::string& name, const std::string& text) {
    ArchiveBuilder archive;  // empty key: the body bytes are the codes
    // Each text is tried twice: once ending with the message body, and once with "tail" behind it.
    // A code that is cut short therefore meets the end of the body in the first message and
    // ordinary letters in the second.
    archive.Message(3600, 6, 0, text).Message(3601, 6, 1, text + "tail");
    seeds["seed-" + name] = EncodeHostScript(ScriptOver(archive));
  };
  add("escape-attributes", Esc("[1m") + "b" + Esc("[x1m") + Esc("[2m") + "i" + Esc("[x2m") +
                               Esc("[4m") + "u" + Esc("[x4m") + "plain");
  // The last code is malformed on purpose: G is no hexadecimal digit. The ones before it cover
  // both letter cases in the digits and the forms with and without x.
  add("escape-colours", Esc("[37m") + Esc("[x37m") + Esc("[3Am") + Esc("[#FF8000m") +
                            Esc("[x#0000ffm") + Esc("[#GG0010m") + "text");
  add("escape-oddities", Esc("[5m") + Esc("[xxm") + Esc("X") + "a" + Esc(std::string(1, kEsc)) +
                             "b" + Esc("[1<") + "c");
  add("escape-at-end", "text" + Esc("[1m"));
  add("escape-cut-colour", "t" + Esc("[x37"));
  // Five digits, one short of a full colour. In the second message the 't' of "tail" stands where
  // the sixth digit would be. The next seed has all six digits but lacks the closing 'm'.
  add("escape-cut-hex", "t" + Esc("[#12345"));
  add("escape-hex-at-end", "t" + Esc("[x#123456"));
  add("tags", "<b>Hi</b> a<b");
  add("tag-open-at-end", "text<");
  // Together with the next seed this meets a length limit at 1024 from both sides: the two tags
  // differ by a single character between the brackets.
  add("tag-1023", "<" + std::string(1023, 'a') + ">after");
  add("tag-1024", "<" + std::string(1024, 'a') + ">after");
  add("tag-unterminated-utf8", "<x\xc3\xa9");
  // E2 82 are the first two bytes of a three-byte character, so the unclosed tag also ends inside
  // a character. The seed before has a whole character in that place.
  add("tag-cut-utf8", "<x\xe2\x82");
  // Sequences of two, three and four bytes, then forms of five and six bytes, which today's UTF-8
  // does not allow and Utf8Problem reports.
  add("utf8",
      "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf8\x88\x80\x80\x80 \xfc\x84\x80\x80\x80\x80");
  // In order: a continuation byte without a lead, two bytes that occur nowhere in UTF-8, an
  // overlong zero and the surrogate U+D800.
  add("utf8-stray", "\xa9 \xfe \xff \xc0\x80 \xed\xa0\x80");
  add("utf8-cut", "end\xe2\x82");
  // A hex escape takes in all hex digits that follow, so the letter behind each one here has to
  // lie outside a to f. "\x0am" is a line feed and an 'm'; with a 'b' in its place it would be one
  // escape that is too large.
  add("markup-characters", "a&b<c d>e\"f'g{h}i\\j\x01k\x7fl\x0am\x0dn\x09o");
}

void AddHostSeeds(Seeds& seeds) {
  auto add = [&seeds](const std::string& name, const HostScript& script) {
    seeds["seed-" + name] = EncodeHostScript(script);
  };
  ArchiveBuilder archive(kKey);
  archive.Message(1, 6, 0, "one")
      .Message(2, 6, 1, "two <i>")
      .Event(3, 25, "three")
      .Message(4, 29, 1, "four", "sender")
      .Message(5, 26, 0, "five");

  HostScript saves = ScriptOver(archive);
  // Each Restore follows a Save with the same number, with reading or a hand-back in between, so
  // the host goes back over ground it has already left. The hand-back between Save 1 and Restore 1
  // puts a foreign state between them.
  saves.steps = {Step(StepKind::Read),       Step(StepKind::Save, 0), Step(StepKind::Read, 1),
                 Step(StepKind::Restore, 0), Step(StepKind::Read),    Step(StepKind::Save, 1),
                 HandBackOf(20, 1, 0),       Step(StepKind::Read),    Step(StepKind::Restore, 1),
                 Step(StepKind::Read, 3),    Step(StepKind::Save, 2), Step(StepKind::Read),
                 Step(StepKind::Restore, 2), Step(StepKind::Read)};
  add("save-restore", saves);

  HostScript handBacks = ScriptOver(archive);
  // States that a filter would hardly save itself: a key cursor of 60000 for a key of two
  // characters, and positions at the top of the unsigned and of the signed 32-bit range, far past
  // the end of this small archive.
  handBacks.steps = {
      HandBackOf(7, 60000, 1),  Step(StepKind::Read),         HandBackOf(0xFFFFFFFF, 0, 0),
      Step(StepKind::Read),     HandBackOf(0x7FFFFFFF, 3, 2), Step(StepKind::Read),
      Step(StepKind::TellSeek), Step(StepKind::Read),         Step(StepKind::Seek)};
  add("hand-backs", handBacks);

  HostScript zero = ScriptOver(archive);
  zero.answers = {0};
  zero.steps = {Step(StepKind::Read, 1)};
  add("answers-zero", zero);
  HostScript mixed = ScriptOver(archive);
  // 0x100 is nonzero but its low byte is zero, which tells a test of the whole answer from a test
  // of one byte. 0xFFFF is -1 in 16 bits.
  mixed.answers = {0, 1, 0x100, 0xFFFF, 0};
  mixed.readSizes = {3, 0};
  add("answers-mixed", mixed);

  HostScript faults = ScriptOver(archive);
  // The argument is a set of flags, so faults can be combined, and the step with 0 sets none
  // before the last Read. Restore 0 has no Save before it in this script.
  faults.steps = {Step(StepKind::Read),
                  Step(StepKind::Faults, kFailReads),
                  Step(StepKind::Read),
                  Step(StepKind::Faults, kFailSeeks),
                  Step(StepKind::Restore, 0),
                  Step(StepKind::Read),
                  Step(StepKind::Faults, kFailTells | kOverclaimReads),
                  Step(StepKind::Read, 1),
                  Step(StepKind::Faults, 0),
                  Step(StepKind::Read)};
  add("file-faults", faults);

  HostScript section = ScriptOver(archive);
  section.steps = {Step(StepKind::Read), Step(StepKind::Section), Step(StepKind::Read)};
  add("section-again", section);

  HostScript unterminated = ScriptOver(archive);
  unterminated.pathUnterminated = true;
  add("path-unterminated", unterminated);
  HostScript infoFails = ScriptOver(archive);
  infoFails.infoFails = true;
  add("info-fails", infoFails);
}

// The input is a mode byte and then the raw path, with no length or terminator: the path is
// whatever remains of the input.
void AddPathSeeds(Seeds& seeds) {
  auto add = [&seeds](const std::string& name, uint8_t mode, const std::string& path) {
    std::vector<uint8_t> bytes{mode};
    bytes.insert(bytes.end(), path.begin(), path.end());
    seeds["seed-" + name] = bytes;
  };
  add("backslashes", 0, "C:\\x\\buddy\\20070315-me.dat");
  add("slashes", 0, "C:/x/buddy/20070315-me.dat");
  // Thirteen characters are the shortest path the model reads: the dash is at index 8, so the date
  // is whole and the id empty. One character less, in the next seed, and the model gives up at
  // once with the unknown id.
  add("thirteen", 0, "20070315-.dat");
  add("twelve", 0, "0070315-.dat");
  // The model looks for the dash from the right, so the id is "cd" and the date is taken from the
  // eight characters before that dash: year "7031", month "5-", day "ab".
  add("dash-in-id", 0, "20070315-ab-cd.dat");
  // The search for a dash stops at the separator before "notes", so the model reports no user id,
  // a date of zeros and no partner.
  add("no-dash", 0, "C:\\x\\notes.dat");
  // The dash is at index 7, one short of the eight characters a date needs. The model keeps the id
  // "me" but sets the date to zeros.
  add("no-folders", 0, "0070315-me.dat");
  // Over-long folder names lose their front in the model, which keeps the last 32 characters; the
  // next seed is exactly at that limit.
  add("long-folder", 0, "C:\\" + std::string(40, 'f') + "\\20070315-me.dat");
  add("folder-32", 0, "C:\\" + std::string(32, 'f') + "\\20070315-me.dat");
  // With no separator before the name the model's search ends at index 0 and keeps that character.
  // In the next seed index 0 is a separator and is stepped over; both give "buddy".
  add("relative", 0, "buddy\\20070315-me.dat");
  add("leading-separator", 0, "\\buddy\\20070315-me.dat");
  // The date begins at index 1, and the model wants at least 2 for a partner, so there is none. In
  // the next seed it begins at 2 and the partner is the single character "x".
  add("separator-before-date", 0, "\\20070315-me.dat");
  add("one-before-separator", 0, "x\\20070315-me.dat");
  // Ids are cut at the other end from folder names: the first 32 characters stay.
  add("long-id", 0, "C:\\x\\buddy\\20070315-" + std::string(40, 'i') + ".dat");
  add("high-bytes", 0, "C:\\x\\b\xe9\\20070315-m\xe9.dat");
  // The NUL is appended as a character because a literal converted to std::string ends at its
  // first NUL, and because "\0" followed by "0315" would be read as a longer octal escape.
  add("embedded-nul", 0, std::string("C:\\x\\buddy\\2007") + '\0' + "0315-me.dat");
  add("unterminated", 1, "C:\\x\\buddy\\20070315-me.dat");
  add("info-fails", 2, "C:\\x\\buddy\\20070315-me.dat");
  add("reopen-short", 4, "short.dat");
}

// fuzz_renderers takes a builder byte and a fuzz_host_sequence input: every archive once with
// a break answer of 1 and whole paragraphs, and a few with short pieces or an answer of 0.
void AddRendererSeeds(Seeds& seeds) {
  // The lowest bit of the builder byte is the break answer, and the piece size is chosen by the
  // bits above it. That value is a selector and not a size: 4 stands for pieces of seven.
  constexpr uint8_t kAnswerOne = 1;
  constexpr uint8_t kPieceOfOne = 1 << 1;
  constexpr uint8_t kPieceOfSeven = 4 << 1;
  Seeds archives;
  AddRecordSeeds(archives);
  AddInlineCodeSeeds(archives);
  // Unlike the other helpers this one adds no prefix, since the names taken from the two maps
  // already begin with "seed-".
  auto add = [&seeds](const std::string& name, uint8_t mode, const std::vector<uint8_t>& input) {
    std::vector<uint8_t> bytes{mode};
    bytes.insert(bytes.end(), input.begin(), input.end());
    seeds[name] = bytes;
  };
  for (const auto& [name, input] : archives) add(name, kAnswerOne, input);
  // at() throws when the name is missing, so renaming one of these archives stops the generator
  // instead of leaving an empty seed.
  add("seed-pieces-of-one", kAnswerOne | kPieceOfOne, archives.at("seed-messages-both-ways"));
  add("seed-pieces-of-seven", kAnswerOne | kPieceOfSeven, archives.at("seed-utf8"));
  add("seed-read-on", 0, archives.at("seed-conference"));
}

// fuzz_archive_check takes a naming (flags, a day since 1970, a seed for the piece sizes) and
// an archive: whole ones of every kind, and each way the end of a file can cut or follow one.
void AddArchiveCheckSeeds(Seeds& seeds) {
  constexpr uint8_t kDateAndId = 3;
  constexpr uint8_t kNoDateNoId = 0;
  constexpr uint16_t kDay = 13587;        // 2007-03-15
  constexpr uint32_t kNoon = 1173960000;  // 2007-03-15 12:00:00 UTC
  auto add = [&seeds](const std::string& name, uint8_t flags, const ArchiveBuilder& archive,
                      uint8_t pieces = 7) {
    // The day goes in low byte first: 13587 is 0x3513, stored as 0x13, 0x35.
    std::vector<uint8_t> bytes{flags, static_cast<uint8_t>(kDay), static_cast<uint8_t>(kDay >> 8),
                               pieces};
    bytes.insert(bytes.end(), archive.bytes().begin(), archive.bytes().end());
    seeds["seed-" + name] = bytes;
  };
  ArchiveBuilder every(kKey);
  every.Message(kNoon, 6, 0, "hi")
      .Message(kNoon + 1, 6, 1, "yo")
      .Message(kNoon + 2, 26, 1, "offline")
      .Message(kNoon + 3, 29, 1, "all", "carol")
      .Event(kNoon + 4, 25, "dave")
      .Event(kNoon + 5, 27, "dave", 3)
      .Message(kNoon + 6, 0, 0, "")
      .Message(kNoon + 7, 7, 1, "seven");
  add("every-kind", kDateAndId, every);
  add("every-kind-unnamed", kNoDateNoId, every, 1);

  ArchiveBuilder outOfDay(kKey);
  // Three days before and five days after the date the archive is named for, so both directions
  // are covered.
  outOfDay.Message(kNoon - 3 * 86400, 6, 0, "early").Message(kNoon + 5 * 86400, 6, 1, "late");
  add("out-of-day", kDateAndId, outOfDay);

  ArchiveBuilder cutBody(kKey);
  cutBody.Message(kNoon, 6, 0, "whole").Header(kNoon + 1, 6, 1, 40).Body("cut");
  add("body-cut", kDateAndId, cutBody);
  ArchiveBuilder cutHeader(kKey);
  cutHeader.Message(kNoon, 6, 0, "whole").U32(kNoon + 1).U32(6);
  add("header-cut", kDateAndId, cutHeader);
  ArchiveBuilder cutTrailer(kKey);
  // The trailer announces ten bytes and the file ends after three, with the body before it
  // complete.
  cutTrailer.Message(kNoon, 6, 0, "whole")
      .Header(kNoon + 1, 29, 1, 2)
      .Body("ab")
      .U32(10)
      .Raw("car");
  add("trailer-cut", kDateAndId, cutTrailer);

  ArchiveBuilder junk(kKey);
  junk.Message(kNoon, 6, 0, "whole").Raw("JUNKJUNKJU");
  add("trailing-bytes", kDateAndId, junk);
  ArchiveBuilder zeros(kKey);
  // The count is given because a literal of NULs would convert to an empty string. These zeros run
  // to the end of the file; in the next seed a message follows them, so there they are no mere
  // tail.
  zeros.Message(kNoon, 6, 0, "whole").Raw(std::string(45, '\0'));
  add("zero-tail", kDateAndId, zeros);
  ArchiveBuilder zeroRecords(kKey);
  zeroRecords.Message(kNoon, 6, 0, "a").Raw(std::string(40, '\0')).Message(kNoon, 6, 0, "b");
  add("zero-records-then-more", kDateAndId, zeroRecords);

  ArchiveBuilder ended(kKey);
  ended.Message(kNoon, 6, 0, "before").EndMarker().Message(kNoon + 1, 6, 0, "behind");
  add("after-end-mark", kDateAndId, ended);
  add("empty", kDateAndId, ArchiveBuilder(kKey));
}

// fuzz_timeline_output takes a byte of flags (archives less one, 4 for the formula guard),
// archives (five texts each) and entries (time, offset, a byte choosing the archive, the
// description and, with 0x80, no time; message, sender and anomaly kinds); a text is a length
// byte and its bytes.
void AddTimelineSeeds(Seeds& seeds) {
  constexpr uint8_t kGuard = 4;
  constexpr uint8_t kUntimed = 0x80;
  // Shifted by two because the lowest bits of the choice byte pick the archive. The plain choices
  // below work the same way: 4 is archive 0 with description 1.
  constexpr uint8_t kAnomalyRow = 7 << 2;
  struct Entry {
    uint32_t time;
    uint64_t offset;
    uint8_t choice;
    std::string message;
    std::string sender;
    std::string anomaly;
  };
  auto add = [&seeds](const std::string& name, uint8_t flags,
                      const std::vector<std::vector<std::string>>& archives,
                      const std::vector<Entry>& entries) {
    // The count less one shares the byte with kGuard, so there have to be one to four archives: a
    // fifth would set the guard's bit, and none would wrap round and set all the bits.
    std::vector<uint8_t> bytes{static_cast<uint8_t>(flags | (archives.size() - 1))};
    auto text = [&bytes](const std::string& value) {
      // One length byte allows at most 255 bytes. A longer text would be written with a wrapped
      // length, and the fields after it would be read from the wrong place.
      bytes.push_back(static_cast<uint8_t>(value.size()));
      bytes.insert(bytes.end(), value.begin(), value.end());
    };
    // Writes the lowest byte first, four bytes for a time and eight for an offset.
    auto number = [&bytes](uint64_t value, int bits) {
      for (int shift = 0; shift < bits; shift += 8) {
        bytes.push_back(static_cast<uint8_t>(value >> shift));
      }
    };
    for (const std::vector<std::string>& archive : archives) {
      for (const std::string& field : archive) text(field);
    }
    for (const Entry& entry : entries) {
      number(entry.time, 32);
      number(entry.offset, 64);
      bytes.push_back(entry.choice);
      text(entry.message);
      text(entry.sender);
      text(entry.anomaly);
    }
    seeds["seed-" + name] = bytes;
  };
  const std::string hash(64, 'a');
  const std::vector<std::string> plain = {"Messages/buddy/20070315-me.dat", "Messages", "buddy",
                                          "me", hash};
  const std::vector<Entry> messages = {{1173960000, 0, 0, "Morning!", "me", ""},
                                       {1173960041, 30, 4, "Hi, you", "buddy", ""}};
  add("plain", 0, {plain}, messages);
  add("plain-guarded", kGuard, {plain}, messages);
  // The first entry has a CR LF pair, the second a lone LF and a lone CR, so each kind of line
  // break is met inside a field.
  const std::vector<Entry> quoted = {
      {1173960000, 0, 0, "say \"hi\", then\r\nleave", "a,b", ""},
      {1173960001, 20, 8, "line\nfeed and\rreturn", "\"quoted\"", ""}};
  add("quotes-commas-breaks", 0, {plain}, quoted);
  // Each of the five fields begins with one of '=', '+', '-' and '@', which spreadsheets can take
  // for the start of a formula. The same rows are written with the guard off and on, so the two
  // seeds differ in the flag alone.
  const std::vector<std::string> formulaArchive = {"=HYPERLINK(\"x\")", "+folder", "-partner",
                                                   "@user", "=" + hash};
  const std::vector<Entry> formulas = {{0, 0xFFFFFFFFu, 12, "=1+2", "+sender", "-"},
                                       {0xFFFFFFFFu, 1, 16, "@SUM(A1)", "-1", "=x"}};
  add("formulas", 0, {formulaArchive}, formulas);
  add("formulas-guarded", kGuard, {formulaArchive}, formulas);
  add("not-utf8", kGuard, {{"b\xe9.dat", "", "\xff\xfe", "\xc0\x80", "\xed\xa0\x80"}},
      {{86399, 2, 1, "\xed\xa0\x80 \xf8\x88\x80\x80\x80", "\xe2\x82", "\xff"}});
  add("anomaly-rows", 0, {plain},
      {{1173960000, 40, kAnomalyRow, "The record at offset 40 is cut short.", "", "body-cut"},
       {0, 0xFFFFFFFFFFFFFFFFu, kAnomalyRow | kUntimed, "10 bytes make no record.", "",
        "trailing-bytes zero-tail"}});
  // 951782400 is midnight UTC on 29 February 2000. 4107542399 is the last second of 28 February
  // 2100, a year without a leap day, but its row is marked as untimed.
  add("several-archives", 0,
      {plain, {"Conferences/room/20070315-me.dat", "Conferences", "room", "me", hash}},
      {{951782400, 0, 1, "leap day", "x", ""}, {4107542399u, 7, 2 | kUntimed, "", "", ""}});
}

// fuzz_search_query takes a byte of flags (1: filter by folder, not partner) and the query:
// one of each form of the query language, in both scripts' tables, and the refusals.
void AddSearchSeeds(Seeds& seeds) {
  constexpr uint8_t kByFolder = 1;
  auto add = [&seeds](const std::string& name, uint8_t flags, const std::string& query) {
    std::vector<uint8_t> bytes{flags};
    bytes.insert(bytes.end(), query.begin(), query.end());
    seeds["seed-" + name] = bytes;
  };
  add("word", 0, "cafe");
  add("word-by-folder", kByFolder, "half");
  add("phrase", 0, "\"first half\"");
  add("prefix", 0, "caf*");
  add("operators", kByFolder, "(cafe OR half) AND NOT noon");
  add("near", 0, "NEAR(first last, 3)");
  add("initial-column", 0, "text: ^Caf\u00e9");
  // Three characters without a space between them. The next seed has only two, the shorter case.
  add("unspaced", 0, "\u6771\u4eac\u3067");
  add("unspaced-short", kByFolder, "\u4e2d\u6587");
  add("unspaced-operators", 0, "\"\u6771\u4eac\" OR \u0e2a\u0e27\u0e31\u0e2a*");
  add("unterminated", 0, "\"first half");
  add("unknown-column", 0, "sender:me");
  add("dangling-operator", 0, "cafe AND");
  add("blank", 0, " \t ");
  // A lone 0xE9 announces a three-byte sequence, but a space follows it, and 0xFF occurs nowhere
  // in UTF-8.
  add("not-utf8", 0, "caf\xe9 \xff");
  add("mixed-or", 0, "cafe OR \u4e2d\u6587");
  add("mixed-not", kByFolder, "\u6771\u4eac NOT half");
  add("mixed-short", 0, "\u4e2d cafe");
  add("mixed-nested", kByFolder, "(\u6771\u4eac OR noon) NOT (half \u0e2a\u0e27\u0e31\u0e2a)");
  add("punctuated", 0, "half, caret+plus");
  add("near-comma", 0, "NEAR(first half,1)");
}

// fuzz_word_tokens takes the messages' texts, one per line: words folded in case and in
// diacritics, forms that grow or shrink in bytes when folded, several scripts, and bytes that
// are not UTF-8.
void AddWordSeeds(Seeds& seeds) {
  auto add = [&seeds](const std::string& name, const std::string& texts) {
    seeds["seed-" + name] = std::vector<uint8_t>(texts.begin(), texts.end());
  };
  add("folded", "Caf\u00e9 CAF\u00c9 na\u00efve fa\u00e7ade\nM\u00fcller M\u00dcLLER");
  // U+023A and U+023E take two bytes, their lower-case forms three; U+0130 shrinks from two bytes
  // to one when it is folded to a plain i. Offsets into the folded text therefore do not fit the
  // original.
  add("size-changes", "\u023a\u023e grew, \u0130stanbul \u01c5emal \u03a3\u038a\u03a3");
  add("scripts",
      "\u6771\u4eac\u3067 \u0e2a\u0e27\u0e31\u0e2a \u0421\u043f\u0430\u0441\u0438\u0431\u043e "
      "123,456.78");
  // The doubled line break puts an empty text between two others.
  add("symbols", "emoji \U0001F600 \ufb01ne snake_case a.b@c.d <b>x</b>\n\n...");
  add("not-utf8", "caf\xe9 \xff\xfe \xc0\x80 \xed\xa0\x80 \xf8\x88\x80\x80\x80");
  add("empty", "");
}

// fuzz_case_file takes a byte of flags (1: with a write-ahead log; 2: offsets in the log) and
// patches of the case's bytes: the case as made, its header's version and application id, the
// schema's records at the end of its first page, the log's header and first frame.
void AddCaseFileSeeds(Seeds& seeds) {
  constexpr uint8_t kWithLog = 1;
  constexpr uint8_t kInLog = 2;
  auto add = [&seeds](const std::string& name, uint8_t flags, uint32_t offset,
                      const std::string& bytes) {
    std::vector<uint8_t> input{flags};
    // A patch is its offset, low byte first, a length byte and the bytes. Without bytes no patch
    // is written at all, and the input is the flags alone.
    if (!bytes.empty()) {
      for (int shift = 0; shift < 32; shift += 8) input.push_back(uint8_t(offset >> shift));
      input.push_back(uint8_t(bytes.size()));
      input.insert(input.end(), bytes.begin(), bytes.end());
    }
    seeds["seed-" + name] = input;
  };
  add("whole", 0, 0, "");
  add("with-log", kWithLog, 0, "");
  // The length has to be given: the literal begins with a NUL, so without it the string would be
  // empty and the seed would carry no patch.
  add("later-version", 0, 60, std::string("\0\0\0\x09", 4));
  add("application-id", 0, 68, "\x01\x02\x03\x04");
  add("schema-records", 0, 16300, "TRIGGER VIEW");
  // Changes only the first of the two bytes of the page size, which SQLite stores high byte first;
  // with a low byte of zero it reads as 512.
  add("page-size", 0, 16, "\x02");
  add("log-header", kWithLog | kInLog, 8, "\x7f\xff");
  // Past the 32 bytes of the log's header and the 24 of the frame's, then 100 bytes into the page
  // that the frame carries.
  add("log-frame", kWithLog | kInLog, 32 + 24 + 100, "CREATE VIEW x");
}

// fuzz_disk_image takes patches of a 1 MiB FAT image: none (the image as made), its boot
// sector's geometry (bytes per sector, sectors per cluster, reserved sectors, the number of
// FATs and root entries, the sector count), the first FAT, and the root folder's entries.
void AddDiskImageSeeds(Seeds& seeds) {
  auto add = [&seeds](const std::string& name, uint32_t offset, const std::string& bytes) {
    // The same patch form as for case files but with no flags before it, so the untouched image is
    // an input of no bytes at all.
    std::vector<uint8_t> input;
    if (!bytes.empty()) {
      for (int shift = 0; shift < 32; shift += 8) input.push_back(uint8_t(offset >> shift));
      input.push_back(uint8_t(bytes.size()));
      input.insert(input.end(), bytes.begin(), bytes.end());
    }
    seeds["seed-" + name] = input;
  };
  add("whole", 0, "");
  // FAT stores numbers low byte first, so this is 0x1000, sectors of 4096 bytes. The explicit
  // lengths here keep the NULs that a plain literal would lose.
  add("sector-size", 11, std::string("\x00\x10", 2));
  add("cluster-size", 13, "\x80");
  add("reserved", 14, std::string("\xff\x00", 2));
  add("fat-count", 16, "\x07");
  add("root-entries", 17, std::string("\x00\x00", 2));
  // 65535 sectors, while a 1 MiB image holds 2048 of 512 bytes.
  add("sector-count", 19, std::string("\xff\xff", 2));
  add("first-fat", 512, std::string("\xf8\xff\xff\xff\xff\xff\x0f\x00", 8));
  // The sum is 3584: the boot sector, then two FATs of three sectors each. 0xE5 as the first byte
  // of a FAT folder entry marks it as deleted.
  add("root-folder", 512 + 2 * 512 * 3, "\xe5ZZZZZZZ\x10");
}

// fuzz_carve_scanner takes a window size, flags (1: lone records taken), a key length and the
// image: archives at odd offsets among noise, cut at either end, a lone record, a run of tiny
// records across many windows, and plausible false starts packed every 16 bytes.
void AddCarveScannerSeeds(Seeds& seeds) {
  constexpr uint32_t kNoon = 1173960000;  // 2007-03-15 12:00:00 UTC
  auto add = [&seeds](const std::string& name, uint8_t window, uint8_t flags,
                      const std::vector<uint8_t>& image) {
    std::vector<uint8_t> bytes{window, flags, static_cast<uint8_t>(kKey.size())};
    bytes.insert(bytes.end(), kKey.begin(), kKey.end());
    bytes.insert(bytes.end(), image.begin(), image.end());
    seeds["seed-" + name] = bytes;
  };
  // Noise that is the same on every run: bytes of a simple generator, no plausible header.
  auto noise = [](std::size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) {
      // Unsigned arithmetic wraps in the same way everywhere, so the noise is equal on each
      // platform and Check can compare it. The byte is taken from bit 16 up because the low bits
      // of such a generator repeat after short cycles.
      seed = seed * 1103515245u + 12345u;
      byte = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
  };
  auto append = [](std::vector<uint8_t>& image, const std::vector<uint8_t>& bytes) {
    image.insert(image.end(), bytes.begin(), bytes.end());
  };
  ArchiveBuilder archive(kKey);
  archive.Message(kNoon, 6, 0, "hello there")
      .Message(kNoon + 5, 6, 1, "hi, how are you")
      .Event(kNoon + 9, 25, "dave")
      .Message(kNoon + 12, 29, 1, "all here", "carol")
      .Message(kNoon + 20, 6, 0, "see you at noon");
  const std::vector<uint8_t>& whole = archive.bytes();
  // 101 bytes of noise put the archive at an odd offset, so a scan that moved in steps of two or
  // four from the start would miss it.
  std::vector<uint8_t> hidden = noise(101, 1);
  append(hidden, whole);
  append(hidden, noise(33, 2));
  // The second copy lacks its first five bytes and its last seven, so its first record has lost
  // the start of its header and its last record is cut at the end.
  append(hidden, std::vector<uint8_t>(whole.begin() + 5, whole.end() - 7));
  append(hidden, noise(17, 3));
  add("archives-in-noise", 0, 0, hidden);
  add("archives-in-noise-lone", 3, 1, hidden);
  ArchiveBuilder lone(kKey);
  lone.Message(kNoon, 6, 1, "one message alone");
  std::vector<uint8_t> single = noise(40, 4);
  append(single, lone.bytes());
  append(single, noise(40, 5));
  add("lone-record", 1, 1, single);
  ArchiveBuilder tiny(kKey);
  // The time moves on by one second every 16 records, 12 seconds over the whole run, so it repeats
  // often but does not go back.
  for (uint32_t i = 0; i < 200; ++i) tiny.Message(kNoon + i / 16, 6, i % 2, "ok!");
  add("long-run", 0, 0, tiny.bytes());
  ArchiveBuilder starts;
  // Each header claims 4084 bytes of body, but the next header follows at once. At 16 bytes apiece
  // they come to 4800, so only the first 44 claims fit inside the image and the others run past
  // its end.
  for (uint32_t i = 0; i < 300; ++i) starts.Header(kNoon, 6, 0, 4084);
  add("false-starts", 2, 1, starts.bytes());
}

// Keyed by the same names as kTargets, and the two have to be kept in step. A name without a
// branch yields no seeds, so Write makes an empty folder for it, and a branch whose name is not in
// the list is not reached.
Seeds AllSeeds(const std::string& target) {
  Seeds seeds;
  if (target == "fuzz_host_sequence") {
    AddRecordSeeds(seeds);
    AddInlineCodeSeeds(seeds);
    AddHostSeeds(seeds);
  } else if (target == "fuzz_stream_open") {
    AddPathSeeds(seeds);
  } else if (target == "fuzz_renderers") {
    AddRendererSeeds(seeds);
  } else if (target == "fuzz_archive_check") {
    AddArchiveCheckSeeds(seeds);
  } else if (target == "fuzz_carve_scanner") {
    AddCarveScannerSeeds(seeds);
  } else if (target == "fuzz_timeline_output") {
    AddTimelineSeeds(seeds);
  } else if (target == "fuzz_search_query") {
    AddSearchSeeds(seeds);
  } else if (target == "fuzz_word_tokens") {
    AddWordSeeds(seeds);
  } else if (target == "fuzz_case_file") {
    AddCaseFileSeeds(seeds);
  } else if (target == "fuzz_disk_image") {
    AddDiskImageSeeds(seeds);
  }
  return seeds;
}

const std::vector<std::string> kTargets = {
    "fuzz_host_sequence", "fuzz_stream_open",     "fuzz_renderers",    "fuzz_archive_check",
    "fuzz_carve_scanner", "fuzz_timeline_output", "fuzz_search_query", "fuzz_word_tokens",
    "fuzz_case_file",     "fuzz_disk_image"};

// A file that cannot be opened gives an empty vector, the same as a file of no bytes.
std::vector<uint8_t> FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Adds and overwrites but removes nothing: a seed that is no longer generated stays in the folder,
// and Check goes on naming it until it is deleted.
int Write(const fs::path& root) {
  for (const std::string& target : kTargets) {
    fs::create_directories(root / target);
    for (const auto& [name, bytes] : AllSeeds(target)) {
      // Opening truncates, so a seed that became shorter keeps no old tail. Binary mode keeps line
      // feeds from being turned into CR LF on Windows.
      std::ofstream out(root / target / name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
  }
  return 0;
}

// Compares in both directions: first each generated seed with its file, then each seed file with
// the generated names, which finds those left behind by a renaming. All differences are printed
// before it returns 1.
int Check(const fs::path& root) {
  int problems = 0;
  for (const std::string& target : kTargets) {
    const Seeds seeds = AllSeeds(target);
    for (const auto& [name, bytes] : seeds) {
      const fs::path file = root / target / name;
      // Existence is tested first because some seeds are empty, and a missing file would read as
      // equal to them.
      if (!fs::exists(file) || FileBytes(file) != bytes) {
        std::fprintf(stderr, "out of date: %s\n", file.string().c_str());
        ++problems;
      }
    }
    // directory_iterator throws on a missing folder. Nothing goes unreported by skipping it, since
    // the loop above has already named the target's seeds.
    if (!fs::is_directory(root / target)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / target)) {
      const std::string name = entry.path().filename().string();
      // Finding the prefix at position 0 is a starts-with test. Other files, such as inputs the
      // fuzzer added itself, are passed over, which is why seed names need the prefix: without it
      // a stale one would go unnoticed here.
      if (name.rfind("seed-", 0) == 0 && seeds.count(name) == 0) {
        std::fprintf(stderr, "no longer generated: %s\n", entry.path().string().c_str());
        ++problems;
      }
    }
  }
  if (problems > 0)
    std::fprintf(stderr, "run: imfilter_fuzz_seeds write %s\n", root.string().c_str());
  return problems == 0 ? 0 : 1;
}

}  // namespace
}  // namespace imfilter::fuzzing

int main(int argc, char** argv) {
  // With any other number of arguments the command stays empty and falls through to the usage
  // text, so argv[2] is read only when it exists. The exit code 2 tells a wrong call from the 1 of
  // a failed check.
  const std::string command = argc == 3 ? argv[1] : "";
  if (command == "write") return imfilter::fuzzing::Write(argv[2]);
  if (command == "check") return imfilter::fuzzing::Check(argv[2]);
  std::fprintf(stderr, "usage: %s write|check CORPUS_DIR\n", argv[0]);
  return 2;
}
