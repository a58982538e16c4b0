// SPDX-License-Identifier: Apache-2.0
// The case index: one SQLite file per case, with the archives it was built from (sources),
// their messages and events (messages), the runs that built it, and what each run saw of
// each source (observations), and the span of each source's messages: their ids, which are
// consecutive, and their earliest and latest times (source_spans). Two full-text tables
// index the text: message_words with the
// unicode61 tokenizer folding diacritics ("cafe" finds "Café"), and message_trigrams with the
// trigram tokenizer, so that scripts written without spaces are found by substring (it holds
// only the messages with a character of such a script: unspaced_script.h).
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
#include <optional>
#include <string>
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

  // Adds `source` (its id is set) with its messages, and what run `run` saw, as one
  // transaction. The messages' unspacedScript must be set. `words`, when given, holds the
  // messages' words as a reader found them (word_tokens.h), so that this writer need not.
  Status AddSource(int64_t run, CaseSource& source, const std::vector<CaseMessage>& messages,
                   const ArchiveWords* words, const char* seen);
  // Notes what run `run` saw of the existing source `source`.
  Status Observe(int64_t run, int64_t source, const char* seen, const std::string& note);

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
};

// Whether writing `target` would replace the case at `input` or one of the files SQLite keeps
// beside it, by the file it is (device and inode) or, for a file not yet there, by its name.
bool WritesOverTheCase(const OutputTarget& target, const std::filesystem::path& input);

}  // namespace imarchive
