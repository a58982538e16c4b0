// SPDX-License-Identifier: Apache-2.0
#include "case/case_database.h"

#include <algorithm>
#include <utility>

namespace imarchive {
namespace {

// The page size applies only to a new file, before its first table: 16 KiB pages hold a
// message's row and the full-text index's leaves with less splitting than the 4 KiB default.
constexpr const char* kSchema = R"sql(
PRAGMA page_size = 16384;
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA cache_size = -262144;
PRAGMA wal_autocheckpoint = 4096;
PRAGMA foreign_keys = ON;
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS runs (
  id INTEGER PRIMARY KEY,
  tool_version TEXT NOT NULL,
  filter_version TEXT NOT NULL,
  command_line TEXT NOT NULL,
  started TEXT NOT NULL,
  ended TEXT,
  status TEXT
);
CREATE TABLE IF NOT EXISTS sources (
  id INTEGER PRIMARY KEY,
  profile TEXT NOT NULL,
  path TEXT NOT NULL,
  version INTEGER NOT NULL,
  size INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  modified TEXT NOT NULL,
  folder TEXT NOT NULL,
  partner TEXT NOT NULL,
  local_user TEXT NOT NULL,
  file_date TEXT,
  anomalies TEXT NOT NULL,
  run INTEGER NOT NULL REFERENCES runs(id),
  UNIQUE (profile, path, version)
);
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY,
  source INTEGER NOT NULL REFERENCES sources(id),
  offset INTEGER NOT NULL,
  time INTEGER NOT NULL,
  kind TEXT NOT NULL,
  direction TEXT NOT NULL,
  sender TEXT NOT NULL,
  text TEXT NOT NULL
);
-- The messages of a source have consecutive ids (one writer adds a source and all its
-- messages in one transaction), and their times lie between earliest and latest: a search in
-- time order reads the hits of the earliest sources first and stops when no other source can
-- come before the hits it holds.
CREATE TABLE IF NOT EXISTS source_spans (
  source INTEGER PRIMARY KEY REFERENCES sources(id),
  first_message INTEGER NOT NULL,
  last_message INTEGER NOT NULL,
  earliest INTEGER NOT NULL,
  latest INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS observations (
  run INTEGER NOT NULL REFERENCES runs(id),
  source INTEGER NOT NULL REFERENCES sources(id),
  seen TEXT NOT NULL,
  note TEXT NOT NULL,
  PRIMARY KEY (run, source)
);
CREATE VIRTUAL TABLE IF NOT EXISTS message_words USING fts5(
  text, content = 'messages', content_rowid = 'id',
  tokenize = 'unicode61 remove_diacritics 2');
CREATE VIRTUAL TABLE IF NOT EXISTS message_trigrams USING fts5(
  text, content = 'messages', content_rowid = 'id', tokenize = 'trigram');
INSERT INTO message_words (message_words, rank) VALUES ('hashsize', 67108864);
INSERT INTO message_trigrams (message_trigrams, rank) VALUES ('hashsize', 67108864);
-- Each archive's words are flushed as one segment; merging eight segments of a level at a
-- time rather than four rewrites the index's data fewer times as the archives come in (an
-- eighth less of the writer's work over 32 archives), and a query reads a few more segments.
INSERT INTO message_words (message_words, rank) VALUES ('automerge', 8);
INSERT INTO message_trigrams (message_trigrams, rank) VALUES ('automerge', 8);
COMMIT;
)sql";

// The messages have no index of their own beyond their ids: each source's messages have
// consecutive ids, and its span of ids and times (source_spans) leads every search in time
// order and every read of a source's messages. An index by time and one by source cost a
// tenth of a new case's run, sorted at its end, and made every later run slower. Cases made
// by earlier versions of the program have them: they go, once every source has its span.
constexpr const char* kDropMessageIndexes = R"sql(
DROP INDEX IF EXISTS messages_by_time;
DROP INDEX IF EXISTS messages_by_source_time;
DROP INDEX IF EXISTS messages_by_source;
)sql";
// Message ids run from 1 without a gap (none is ever deleted): the spans hold every message
// when they hold as many ids as the last message's.
constexpr const char* kSpansCoverAll =
    "SELECT (SELECT coalesce(sum(last_message - first_message + 1), 0) FROM source_spans) = "
    "(SELECT coalesce(max(id), 0) FROM messages)";
// The spans of sources added by a version of the program that did not record them: one pass
// over the messages.
constexpr const char* kAddMissingSpans =
    "INSERT INTO source_spans (source, first_message, last_message, earliest, latest) "
    "SELECT m.source, min(m.id), max(m.id), min(m.time), max(m.time) FROM messages AS m "
    "WHERE NOT EXISTS (SELECT 1 FROM source_spans AS p WHERE p.source = m.source) "
    "GROUP BY m.source";
constexpr const char* kAnyMessage = "SELECT EXISTS (SELECT 1 FROM messages)";

constexpr const char* kInsertRun =
    "INSERT INTO runs (tool_version, filter_version, command_line, started) VALUES (?, ?, ?, ?)";
constexpr const char* kEndRun = "UPDATE runs SET ended = ?, status = ? WHERE id = ?";
constexpr const char* kLatestSources =
    "SELECT id, profile, path, version, size, sha256, modified, folder, partner, local_user, "
    "coalesce(file_date, ''), anomalies FROM sources AS s WHERE profile = ? AND version = "
    "(SELECT max(version) FROM sources WHERE profile = s.profile AND path = s.path) "
    "ORDER BY path";
constexpr const char* kAllSources =
    "SELECT id, profile, path, version, size, sha256, modified, folder, partner, local_user, "
    "coalesce(file_date, ''), anomalies FROM sources ORDER BY profile, path, version";
// A source's messages, read from its span of ids (all ids for a source without a span: one
// of a case made before spans, which keeps its index by source).
#define IMARCHIVE_MESSAGES_OF_SOURCE(ids)                                                   \
  "SELECT offset, time, kind, direction, sender, text FROM messages WHERE source = ?1 " ids \
  " AND (?2 IS NULL OR time >= ?2) AND (?3 IS NULL OR time <= ?3)"                          \
  " AND (?4 IS NULL OR sender = ?4) ORDER BY time, offset"
constexpr const char* kMessagesOfSpan = IMARCHIVE_MESSAGES_OF_SOURCE(
    "AND id BETWEEN coalesce((SELECT first_message FROM source_spans WHERE source = ?1), 0)"
    " AND coalesce((SELECT last_message FROM source_spans WHERE source = ?1),"
    " 9223372036854775807)");
// For a case without the table of spans.
constexpr const char* kMessagesOfSource = IMARCHIVE_MESSAGES_OF_SOURCE("");
#undef IMARCHIVE_MESSAGES_OF_SOURCE
constexpr const char* kInsertSource =
    "INSERT INTO sources (profile, path, version, size, sha256, modified, folder, partner, "
    "local_user, file_date, anomalies, run) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertMessage =
    "INSERT INTO messages (source, offset, time, kind, direction, sender, text) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertWords = "INSERT INTO message_words (rowid, text) VALUES (?, ?)";
constexpr const char* kInsertTrigrams = "INSERT INTO message_trigrams (rowid, text) VALUES (?, ?)";
constexpr const char* kInsertSpan =
    "INSERT INTO source_spans (source, first_message, last_message, earliest, latest) "
    "VALUES (?, ?, ?, ?, ?)";
constexpr const char* kInsertObservation =
    "INSERT OR REPLACE INTO observations (run, source, seen, note) VALUES (?, ?, ?, ?)";

CaseSource SourceOfRow(const SqliteStatement& row) {
  CaseSource source;
  source.id = row.Integer(0);
  source.profile = row.Text(1);
  source.path = row.Text(2);
  source.version = row.Integer(3);
  source.size = row.Integer(4);
  source.sha256 = row.Text(5);
  source.modified = row.Text(6);
  source.folder = row.Text(7);
  source.partner = row.Text(8);
  source.localUser = row.Text(9);
  source.fileDate = row.Text(10);
  source.anomalies = row.Text(11);
  return source;
}

std::optional<std::vector<CaseSource>> SourcesOf(SqliteStatement& query, std::string& error) {
  std::vector<CaseSource> sources;
  while (query.Step()) sources.push_back(SourceOfRow(query));
  if (query.failed()) {
    error = query.ErrorMessage();
    return std::nullopt;
  }
  return sources;
}

// Runs `work` in one transaction: all of it is committed, or none.
template <typename Work>
bool InTransaction(SqliteConnection& connection, std::string& error, Work work) {
  if (!connection.Execute("BEGIN IMMEDIATE", error)) return false;
  if (work() && connection.Execute("COMMIT", error)) return true;
  std::string ignored;
  connection.Execute("ROLLBACK", ignored);
  return false;
}

bool Done(SqliteStatement& statement, std::string& error) {
  statement.Step();
  if (!statement.failed()) return true;
  error = statement.ErrorMessage();
  return false;
}

}  // namespace

std::optional<CaseDatabase> CaseDatabase::Open(const std::filesystem::path& path, bool create,
                                               std::string& error) {
  std::optional<SqliteConnection> connection = SqliteConnection::Open(path, create, error);
  if (!connection) return std::nullopt;
  std::string reason;
  // Without it the writer tokenizes every message itself, as it does for a message whose words
  // were not prepared.
  std::string notInstalled;
  PreparedWords* preparedWords =
      create ? PreparedWords::Install(*connection, notInstalled) : nullptr;
  if (create && !connection->Execute(kSchema, reason)) {
    error = "cannot make the case " + path.string() + ": " + reason;
    return std::nullopt;
  }
  if (!connection->Execute("PRAGMA foreign_keys = ON; SELECT count(*) FROM sources", reason)) {
    error = path.string() + " is not a case index: " + reason;
    return std::nullopt;
  }
  return CaseDatabase(std::move(*connection), preparedWords);
}

std::optional<bool> CaseDatabase::HoldsMessages(std::string& error) {
  std::optional<SqliteStatement> query = connection_.Prepare(kAnyMessage, error);
  if (!query) return std::nullopt;
  if (!query->Step()) {
    error = query->failed() ? query->ErrorMessage() : "no answer";
    return std::nullopt;
  }
  return query->Integer(0) != 0;
}

bool CaseDatabase::CompleteSpans(std::string& error) {
  return InTransaction(connection_, error, [&] {
    bool coverAll = false;
    {
      // Its row read and the statement gone before the indexes go: SQLite drops nothing that
      // a statement still reads.
      std::optional<SqliteStatement> query = connection_.Prepare(kSpansCoverAll, error);
      if (!query) return false;
      if (!query->Step()) {
        error = query->failed() ? query->ErrorMessage() : "no answer";
        return false;
      }
      coverAll = query->Integer(0) != 0;
    }
    if (!coverAll) {
      std::optional<SqliteStatement> add = connection_.Prepare(kAddMissingSpans, error);
      if (!add || !Done(*add, error)) return false;
    }
    return connection_.Execute(kDropMessageIndexes, error);
  });
}

std::optional<int64_t> CaseDatabase::BeginRun(const CaseRun& run, std::string& error) {
  std::optional<SqliteStatement> insert = connection_.Prepare(kInsertRun, error);
  if (!insert) return std::nullopt;
  insert->Bind(1, run.toolVersion).Bind(2, run.filterVersion).Bind(3, run.commandLine);
  insert->Bind(4, run.started);
  if (!Done(*insert, error)) return std::nullopt;
  return connection_.LastInsertId();
}

bool CaseDatabase::EndRun(int64_t run, const std::string& ended, const std::string& status,
                          std::string& error) {
  std::optional<SqliteStatement> update = connection_.Prepare(kEndRun, error);
  if (!update) return false;
  update->Bind(1, ended).Bind(2, status).Bind(3, run);
  return Done(*update, error);
}

std::optional<std::vector<CaseSource>> CaseDatabase::LatestSources(const std::string& profile,
                                                                   std::string& error) {
  std::optional<SqliteStatement> query = connection_.Prepare(kLatestSources, error);
  if (!query) return std::nullopt;
  query->Bind(1, profile);
  return SourcesOf(*query, error);
}

std::optional<std::vector<CaseSource>> CaseDatabase::AllSources(std::string& error) {
  std::optional<SqliteStatement> query = connection_.Prepare(kAllSources, error);
  if (!query) return std::nullopt;
  return SourcesOf(*query, error);
}

std::optional<std::vector<CaseMessage>> CaseDatabase::MessagesOf(int64_t source,
                                                                 const EntryFilter& filter,
                                                                 std::string& error) {
  const auto prepare = [&]() -> std::optional<SqliteStatement> {
    std::string noSpans;  // a case without the table of spans
    std::optional<SqliteStatement> ofSpan = connection_.Prepare(kMessagesOfSpan, noSpans);
    if (ofSpan) return ofSpan;
    return connection_.Prepare(kMessagesOfSource, error);
  };
  std::optional<SqliteStatement> query = prepare();
  if (!query) return std::nullopt;
  query->Bind(1, source).Bind(2, filter.since).Bind(3, filter.until);
  query->BindOrNull(4, filter.sender);
  std::vector<CaseMessage> messages;
  while (query->Step()) {
    messages.push_back({query->Integer(0), query->Integer(1), query->Text(2), query->Text(3),
                        query->Text(4), query->Text(5)});
  }
  if (query->failed()) {
    error = query->ErrorMessage();
    return std::nullopt;
  }
  return messages;
}

bool CaseDatabase::AddSource(int64_t run, CaseSource& source,
                             const std::vector<CaseMessage>& messages, const ArchiveWords* words,
                             const char* seen, std::string& error) {
  return InTransaction(connection_, error, [&] {
    std::optional<SqliteStatement> insertSource = connection_.Prepare(kInsertSource, error);
    std::optional<SqliteStatement> insertMessage = connection_.Prepare(kInsertMessage, error);
    std::optional<SqliteStatement> insertWords = connection_.Prepare(kInsertWords, error);
    std::optional<SqliteStatement> insertTrigrams = connection_.Prepare(kInsertTrigrams, error);
    std::optional<SqliteStatement> insertSpan = connection_.Prepare(kInsertSpan, error);
    if (!insertSource || !insertMessage || !insertWords || !insertTrigrams || !insertSpan) {
      return false;
    }
    insertSource->Bind(1, source.profile).Bind(2, source.path).Bind(3, source.version);
    insertSource->Bind(4, source.size).Bind(5, source.sha256).Bind(6, source.modified);
    insertSource->Bind(7, source.folder).Bind(8, source.partner).Bind(9, source.localUser);
    insertSource->BindOrNull(10, source.fileDate).Bind(11, source.anomalies).Bind(12, run);
    if (!Done(*insertSource, error)) return false;
    source.id = connection_.LastInsertId();
    std::optional<int64_t> firstId;
    int64_t lastId = 0;
    int64_t earliest = 0;
    int64_t latest = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const CaseMessage& message = messages[i];
      insertMessage->Rerun();
      insertMessage->Bind(1, source.id).Bind(2, message.offset).Bind(3, message.time);
      insertMessage->BindUncopied(4, message.kind).BindUncopied(5, message.direction);
      insertMessage->BindUncopied(6, message.sender).BindUncopied(7, message.text);
      if (!Done(*insertMessage, error)) return false;
      const int64_t id = connection_.LastInsertId();
      if (!firstId) {
        firstId = id;
        earliest = latest = message.time;
      }
      lastId = id;
      earliest = std::min(earliest, message.time);
      latest = std::max(latest, message.time);
      insertWords->Rerun();
      insertWords->Bind(1, id).BindUncopied(2, message.text);
      const std::optional<MessageWords> prepared =
          words != nullptr && preparedWords_ != nullptr ? words->Of(i) : std::nullopt;
      if (prepared) preparedWords_->Expect(message.text, *prepared);
      const bool added = Done(*insertWords, error);
      if (prepared) preparedWords_->Forget();
      if (!added) return false;
      if (!message.unspacedScript) continue;
      insertTrigrams->Rerun();
      insertTrigrams->Bind(1, id).BindUncopied(2, message.text);
      if (!Done(*insertTrigrams, error)) return false;
    }
    if (firstId) {
      insertSpan->Bind(1, source.id).Bind(2, *firstId).Bind(3, lastId).Bind(4, earliest);
      insertSpan->Bind(5, latest);
      if (!Done(*insertSpan, error)) return false;
    }
    return Observe(run, source.id, seen, "", error);
  });
}

bool CaseDatabase::Observe(int64_t run, int64_t source, const char* seen, const std::string& note,
                           std::string& error) {
  std::optional<SqliteStatement> insert = connection_.Prepare(kInsertObservation, error);
  if (!insert) return false;
  insert->Bind(1, run).Bind(2, source).Bind(3, std::string_view(seen)).Bind(4, note);
  return Done(*insert, error);
}

}  // namespace imarchive
