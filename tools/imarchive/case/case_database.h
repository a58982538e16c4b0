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
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "case/sqlite_handle.h"
#include "case/word_tokens.h"
#include "reading/entry_filter.h"

namespace imarchive {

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
  // Opens the case at `path`, creating it and its tables when `create` is set.
  static Expected<CaseDatabase> Open(const std::filesystem::path& path, bool create);

  // Whether any message is in the case.
  Expected<bool> HoldsMessages();
  // Gives every source with messages its span (sources added by a version of the program
  // that did not record spans have none), then drops the indexes of the messages such
  // versions made, which nothing needs once every source has its span.
  Status CompleteSpans();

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
  PreparedWords* preparedWords_;  // the connection's, on a case opened to be written; or null
};

}  // namespace imarchive
