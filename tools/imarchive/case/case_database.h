// SPDX-License-Identifier: Apache-2.0
// The case index: one SQLite file per case, with the archives it was built from (sources),
// their messages and events (messages), the runs that built it, and what each run saw of
// each source (observations), and the span of each source's messages: their ids, which are
// consecutive, and their earliest and latest times (source_spans), and which messages were
// recovered behind a damaged record (recovered_messages, from version 2 on). Two full-text tables
// index the text: message_words with the
// unicode61 tokenizer folding diacritics ("cafe" finds "Café"), and message_trigrams with the
// trigram tokenizer, so that scripts written without spaces are found by substring (it holds
// only the messages with a character of such a script: unspaced_script.h). From version 2 on,
// the examiners' tags of messages (tags), whose each profile is (custodians), and the sources
// whose bytes a source of another profile holds (source_copies), whose messages are held once.
//
// Evidence is never replaced: an archive that changed is a new version of its source beside
// the old one, and one that vanished keeps its rows and is noted as vanished by the run that
// missed it. Each archive is committed in one transaction, in write-ahead-log mode, so that a
// run cut short leaves a consistent database of whole archives.
//
// A case is outside data like any archive: it travels between examiners. Its header carries
// the program's application id and the version of its layout, and a case is used only when
// every object of its schema is one its version makes, so that nothing planted in it (a
// trigger, a view in place of a table, a table of its own) is ever run or read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "case/sqlite_handle.h"
#include "case/word_tokens.h"
#include "outputs/output_target.h"
#include "reading/entry_filter.h"

namespace imarchive {

// How an index run ended, as its row says: every archive read and written; some archive or
// folder not; or stopped before its end by a failure that it could not go on after.
inline constexpr const char* kRunComplete = "complete";
inline constexpr const char* kRunWithFailures = "with failures";
inline constexpr const char* kRunStopped = "stopped";

struct CaseSource {
  int64_t id = 0;
  std::string profile;  // the profile's folder, absolute, in reversible text
  std::string path;     // relative to it, in reversible text
  int64_t version = 1;  // 1, then 2 and on for each change seen
  int64_t size = 0;
  std::string sha256;
  std::string modified;  // ISO 8601 UTC
  std::string folder;
  std::string partner;
  std::string localUser;
  std::string fileDate;   // YYYY-MM-DD from the file's name, or empty
  std::string anomalies;  // a JSON array of sentences
  // For a source read out of a disk image: "allocated" or "deleted", where it lay in one
  // sentence (OriginSentence) and as a JSON object (the fields of ProvenanceOf). All empty for
  // a source read from a folder.
  std::string allocation;
  std::string originSentence;
  std::string origin;
};

struct CaseMessage {
  int64_t offset = 0;
  int64_t time = 0;
  std::string kind;  // the timeline's description: "Message Sent", "Conference Join", ...
  std::string direction;
  std::string sender;
  std::string text;
  // The text holds a character of a script written without spaces (unspaced_script.h), so it
  // goes into the trigram table too. Set by the reader, before the writer gets the message.
  bool unspacedScript = false;
  // Read behind a damaged record of its archive, not by the filter's reading of it
  // (reading/past_damage.h); kept in the table recovered_messages.
  bool recovered = false;
  // Of the filter's own reading, read from a damaged record of its archive
  // (ArchiveCheck::ReadFromDamage): its text is not (or not all) its record's own. Kept in the
  // table damaged_messages.
  bool damaged = false;
  int64_t id = 0;  // in the case; 0 for a message read from its archive
};

// One tag of one message: its name, the examiner's note, who set it and when, and what
// selected the message (the query and filters, or the ids given).
struct CaseTag {
  int64_t message = 0;
  std::string name;
  std::string note;
  std::string examiner;
  std::string tagged;  // ISO 8601 UTC
  std::string selection;
};

// How many messages a source has, and their earliest and latest time.
struct SourceSpan {
  int64_t source = 0;
  int64_t messages = 0;
  int64_t earliest = 0;
  int64_t latest = 0;
};

// A source whose bytes another profile's source (its original) holds: its messages are the
// original's.
struct SourceCopy {
  int64_t source = 0;
  int64_t original = 0;
};

// What a run saw of a source.
inline constexpr const char* kSeenNew = "new";
inline constexpr const char* kSeenUnchanged = "unchanged";
inline constexpr const char* kSeenChanged = "changed";
inline constexpr const char* kSeenVanished = "vanished";
inline constexpr const char* kSeenFailed = "failed";

struct CaseRun {
  std::string toolVersion;
  std::string filterVersion;
  std::string commandLine;
  std::string started;
};

// Places of messages in a case: for each source (its profile, path and version), the offsets
// of the messages of a kind (recovered behind damage, read from a damaged record).
class MessagePlaces {
 public:
  void Add(std::string profile, std::string path, int64_t version, int64_t offset);
  // Whether a message of the kind lies at `offset` of that version of the source.
  bool Holds(const std::string& profile, const std::string& path, int64_t version,
             int64_t offset) const;

 private:
  std::map<std::tuple<std::string, std::string, int64_t>, std::set<int64_t>, std::less<>> offsets_;
};

class CaseDatabase {
 public:
  // Opens the case at `path` to be written, making it when the file is new or empty, and
  // bringing a case of an earlier version up to this one, a step for each version. Refused
  // in one sentence: a database that is not a case (another program's, or one whose schema
  // holds any table, view, trigger or index its version does not make), or a case of a later
  // version.
  static Expected<CaseDatabase> Open(const std::filesystem::path& path);
  // Opens the case at `path` to be read only, as outside data (SqliteConnection::
  // OpenForReading): nothing of the case or beside it is changed, a write-ahead log beside it
  // is never merged into it, and its schema is checked as Open checks it. What the reader must
  // be told (a log beside the case; a last run that did not finish) is in notes().
  static Expected<CaseDatabase> OpenForReading(const std::filesystem::path& path);

  // The files SQLite keeps beside the database at `path`: its write-ahead log, the log's
  // index and its rollback journal, in that order.
  static std::vector<std::filesystem::path> SideFileNames(const std::filesystem::path& path);

  // Whether what was read since OpenForReading is one state of the case. A case read as its
  // file stands is read without a lock, so an index run that began meanwhile may have changed
  // the file under the reader: the reader then reads it again. A case read with its log is read
  // in SQLite's own read transactions and is always one state.
  bool StillAsOpened() const;

  // Sentences about the case that every answer from it must carry.
  const std::vector<std::string>& notes() const { return notes_; }

  // Records the start of a run; its id.
  Expected<int64_t> BeginRun(const CaseRun& run);
  Status EndRun(int64_t run, const std::string& ended, const std::string& status);

  // The latest version of every source of `profile`, vanished ones included.
  Expected<std::vector<CaseSource>> LatestSources(const std::string& profile);
  // Every source of the case, every version, in the order of profile, path and version.
  Expected<std::vector<CaseSource>> AllSources();

  // The messages and events of source `source` within the times and sender of `filter`, in
  // time order (the order of the file within one second).
  Expected<std::vector<CaseMessage>> MessagesOf(int64_t source, const EntryFilter& filter);
  // The same messages given to `message` one at a time as they are read, so that no more than
  // one is held; stops at the first failure, of the case or of `message`.
  Status EachMessageOf(int64_t source, const EntryFilter& filter,
                       const std::function<Status(CaseMessage&&)>& message);

  // Opens a transaction that the writes up to CommitGroup or UndoGroup join, to be committed
  // together. A write that fails within it may leave part of itself written: the group is then
  // to be undone.
  Status BeginGroup();
  // Commits the transaction BeginGroup opened (nothing when none is open); undone when it
  // cannot be committed.
  Status CommitGroup();
  // Undoes the transaction BeginGroup opened, and every write in it.
  Status UndoGroup();

  // Adds `source` (its id is set) with its messages, and what run `run` saw, as one
  // transaction, or within the open group. The messages' unspacedScript must be set. `words`, when
  // given, holds the messages' words as a reader found them (word_tokens.h), so that this writer
  // need not.
  Status AddSource(int64_t run, CaseSource& source, const std::vector<CaseMessage>& messages,
                   const ArchiveWords* words, const char* seen);
  // The same in pieces, within the open group only (a source is whole or not at all): the
  // row of `source` (its id is set), then each piece of its messages in their order, with
  // `span` of the ids and times so far, then its facts found last (partner, local user,
  // anomalies), its span and what run `run` saw.
  struct SpanSoFar {
    int64_t first = 0;
    int64_t last = 0;
    int64_t earliest = 0;
    int64_t latest = 0;
    std::size_t count = 0;
  };
  Status BeginSource(int64_t run, CaseSource& source);
  Status AddMessages(const CaseSource& source, const std::vector<CaseMessage>& messages,
                     const ArchiveWords* words, SpanSoFar& span);
  Status EndSource(int64_t run, const CaseSource& source, const SpanSoFar& span, const char* seen);
  // Where the messages recovered behind a damaged record are (none in a case of a version
  // that recorded none), read once for all the messages a search shows.
  Expected<MessagePlaces> RecoveredPlaces();
  // The same for the messages the filter read from a damaged record (damaged_messages).
  Expected<MessagePlaces> DamagedPlaces();
  // Notes what run `run` saw of the existing source `source`.
  Status Observe(int64_t run, int64_t source, const char* seen, const std::string& note);

  // The source of another profile than `source`'s with its size and SHA-256 that holds its
  // messages itself, the earliest added; none when there is none.
  Expected<std::optional<int64_t>> OriginalOf(const CaseSource& source);
  // Adds `source` (its id is set) as a copy of `original`, without messages, and what run
  // `run` saw, as one transaction.
  Status AddCopy(int64_t run, CaseSource& source, int64_t original, const char* seen);
  // Every copy of a source in the case, by source id.
  Expected<std::vector<SourceCopy>> Copies();

  // The version of the case's layout (the current one, for a case opened to be written).
  int64_t version() const { return version_; }

  // Names `custodian` as whose `profile` is, in place of any name given before.
  Status SetCustodian(const std::string& profile, const std::string& custodian);
  // The custodian of each profile that has one, as pairs of profile and name.
  Expected<std::vector<std::pair<std::string, std::string>>> Custodians();
  // How many profiles the case holds sources of.
  Expected<int64_t> ProfileCount();

  // Of `ids`, those that are no message of the case, in the order given.
  Expected<std::vector<int64_t>> MissingMessages(const std::vector<int64_t>& ids);
  // Tags each message of `messages` as `tag` says (its message is ignored), in one
  // transaction; how many were tagged (a message the examiner had tagged so already keeps
  // that tag).
  Expected<std::size_t> AddTags(const std::vector<int64_t>& messages, const CaseTag& tag);
  // The tags named `name` (every tag when empty), in the order of their message and then of
  // their setting. None in a case of a version before tags.
  Expected<std::vector<CaseTag>> Tags(const std::string& name);
  // How many messages the case holds (their ids run from 1 without a gap).
  Expected<int64_t> MessageCount();
  // The span of every source with messages; none at all for a case made before spans (whose
  // table of them is missing).
  Expected<std::optional<std::vector<SourceSpan>>> Spans();
  // The source and the message of the case's message `id`; none when there is none.
  Expected<std::optional<std::pair<int64_t, CaseMessage>>> MessageById(int64_t id);

  SqliteConnection& connection() { return connection_; }

 private:
  CaseDatabase(SqliteConnection connection, PreparedWords* preparedWords)
      : connection_(std::move(connection)), preparedWords_(preparedWords) {}
  SqliteConnection connection_;
  std::vector<std::string> notes_;
  // The case's size and time of writing, and its log's (none: 0 and the epoch).
  struct FileState {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written;
    std::uintmax_t logSize = 0;
    std::filesystem::file_time_type logWritten;
    bool operator==(const FileState&) const = default;
  };
  static std::optional<FileState> StateOf(const std::filesystem::path& path);
  std::filesystem::path path_;
  std::optional<FileState> openedState_;  // of a case read as its file stands
  PreparedWords* preparedWords_;  // the connection's, on a case opened to be written; or null
  // The places of the messages that `sql` lists (RecoveredPlaces, DamagedPlaces).
  Expected<MessagePlaces> PlacesOf(const char* sql);

  int64_t version_ = 0;
  bool recordsRecovered_ = true;  // the case has the table of recovered messages (version 2)
  bool grouped_ = false;          // a transaction of BeginGroup is open
};

// Whether writing `target` would replace the case at `input` or one of the files SQLite keeps
// beside it, by the file it is (device and inode) or, for a file not yet there, by its name.
bool WritesOverTheCase(const OutputTarget& target, const std::filesystem::path& input);

}  // namespace imarchive
