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

Expected<std::vector<CaseSource>> SourcesOf(SqliteStatement& query) {
  std::vector<CaseSource> sources;
  while (query.Step()) sources.push_back(SourceOfRow(query));
  if (query.failed()) return Failure(query.ErrorMessage());
  return sources;
}

// Runs `work` in one transaction: all of it is committed, or none. A transaction that cannot
// be undone is named too: it would take the writes that follow into it.
template <typename Work>
Status InTransaction(SqliteConnection& connection, Work work) {
  if (Status begun = connection.Execute("BEGIN IMMEDIATE"); !begun) return begun;
  Status done = work();
  if (done) done = connection.Execute("COMMIT");
  if (done) return done;
  const Status undone = connection.Execute("ROLLBACK");
  if (!undone) {
    return Failure(done.Error() + " (and the transaction could not be undone: " + undone.Error() +
                   ")");
  }
  return done;
}

Status Done(SqliteStatement& statement) {
  statement.Step();
  if (!statement.failed()) return {};
  return Failure(statement.ErrorMessage());
}

// The one integer a query of one row answers.
Expected<int64_t> IntegerAnswer(SqliteStatement& query) {
  if (!query.Step()) return Failure(query.failed() ? query.ErrorMessage() : "no answer");
  return query.Integer(0);
}

}  // namespace

Expected<CaseDatabase> CaseDatabase::Open(const std::filesystem::path& path, bool create) {
  Expected<SqliteConnection> connection = SqliteConnection::Open(path, create);
  if (!connection) return connection.TakeFailure();
  // Without it the writer tokenizes every message itself, as it does for a message whose words
  // were not prepared.
  const Expected<PreparedWords*> installed =
      create ? PreparedWords::Install(*connection) : Expected<PreparedWords*>(nullptr);
  PreparedWords* preparedWords = installed ? *installed : nullptr;
  if (create) {
    if (const Status made = connection->Execute(kSchema); !made) {
      return Failure("cannot make the case " + path.string() + ": " + made.Error());
    }
  }
  if (const Status read =
          connection->Execute("PRAGMA foreign_keys = ON; SELECT count(*) FROM sources");
      !read) {
    return Failure(path.string() + " is not a case index: " + read.Error());
  }
  return CaseDatabase(std::move(*connection), preparedWords);
}

Expected<bool> CaseDatabase::HoldsMessages() {
  Expected<SqliteStatement> query = connection_.Prepare(kAnyMessage);
  if (!query) return query.TakeFailure();
  Expected<int64_t> any = IntegerAnswer(*query);
  if (!any) return any.TakeFailure();
  return *any != 0;
}

Status CaseDatabase::CompleteSpans() {
  return InTransaction(connection_, [&]() -> Status {
    bool coverAll = false;
    {
      // Its row read and the statement gone before the indexes go: SQLite drops nothing that
      // a statement still reads.
      Expected<SqliteStatement> query = connection_.Prepare(kSpansCoverAll);
      if (!query) return query.TakeFailure();
      Expected<int64_t> covered = IntegerAnswer(*query);
      if (!covered) return covered.TakeFailure();
      coverAll = *covered != 0;
    }
    if (!coverAll) {
      Expected<SqliteStatement> add = connection_.Prepare(kAddMissingSpans);
      if (!add) return add.TakeFailure();
      if (Status added = Done(*add); !added) return added;
    }
    return connection_.Execute(kDropMessageIndexes);
  });
}

Expected<int64_t> CaseDatabase::BeginRun(const CaseRun& run) {
  Expected<SqliteStatement> insert = connection_.Prepare(kInsertRun);
  if (!insert) return insert.TakeFailure();
  insert->Bind(1, run.toolVersion).Bind(2, run.filterVersion).Bind(3, run.commandLine);
  insert->Bind(4, run.started);
  if (Status done = Done(*insert); !done) return done.TakeFailure();
  return connection_.LastInsertId();
}

Status CaseDatabase::EndRun(int64_t run, const std::string& ended, const std::string& status) {
  Expected<SqliteStatement> update = connection_.Prepare(kEndRun);
  if (!update) return update.TakeFailure();
  update->Bind(1, ended).Bind(2, status).Bind(3, run);
  return Done(*update);
}

Expected<std::vector<CaseSource>> CaseDatabase::LatestSources(const std::string& profile) {
  Expected<SqliteStatement> query = connection_.Prepare(kLatestSources);
  if (!query) return query.TakeFailure();
  query->Bind(1, profile);
  return SourcesOf(*query);
}

Expected<std::vector<CaseSource>> CaseDatabase::AllSources() {
  Expected<SqliteStatement> query = connection_.Prepare(kAllSources);
  if (!query) return query.TakeFailure();
  return SourcesOf(*query);
}

Expected<std::vector<CaseMessage>> CaseDatabase::MessagesOf(int64_t source,
                                                            const EntryFilter& filter) {
  // A case made before sources had spans has no table of them: its messages are read by
  // source.
  const auto prepare = [&]() -> Expected<SqliteStatement> {
    Expected<SqliteStatement> ofSpan = connection_.Prepare(kMessagesOfSpan);
    if (ofSpan) return ofSpan;
    return connection_.Prepare(kMessagesOfSource);
  };
  Expected<SqliteStatement> query = prepare();
  if (!query) return query.TakeFailure();
  query->Bind(1, source).Bind(2, filter.since).Bind(3, filter.until);
  query->BindOrNull(4, filter.sender);
  std::vector<CaseMessage> messages;
  while (query->Step()) {
    messages.push_back({query->Integer(0), query->Integer(1), query->Text(2), query->Text(3),
                        query->Text(4), query->Text(5)});
  }
  if (query->failed()) return Failure(query->ErrorMessage());
  return messages;
}

Status CaseDatabase::AddSource(int64_t run, CaseSource& source,
                               const std::vector<CaseMessage>& messages, const ArchiveWords* words,
                               const char* seen) {
  return InTransaction(connection_, [&]() -> Status {
    Expected<SqliteStatement> insertSource = connection_.Prepare(kInsertSource);
    if (!insertSource) return insertSource.TakeFailure();
    Expected<SqliteStatement> insertMessage = connection_.Prepare(kInsertMessage);
    if (!insertMessage) return insertMessage.TakeFailure();
    Expected<SqliteStatement> insertWords = connection_.Prepare(kInsertWords);
    if (!insertWords) return insertWords.TakeFailure();
    Expected<SqliteStatement> insertTrigrams = connection_.Prepare(kInsertTrigrams);
    if (!insertTrigrams) return insertTrigrams.TakeFailure();
    Expected<SqliteStatement> insertSpan = connection_.Prepare(kInsertSpan);
    if (!insertSpan) return insertSpan.TakeFailure();
    insertSource->Bind(1, source.profile).Bind(2, source.path).Bind(3, source.version);
    insertSource->Bind(4, source.size).Bind(5, source.sha256).Bind(6, source.modified);
    insertSource->Bind(7, source.folder).Bind(8, source.partner).Bind(9, source.localUser);
    insertSource->BindOrNull(10, source.fileDate).Bind(11, source.anomalies).Bind(12, run);
    if (Status done = Done(*insertSource); !done) return done;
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
      if (Status done = Done(*insertMessage); !done) return done;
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
      Status added = Done(*insertWords);
      if (prepared) preparedWords_->Forget();
      if (!added) return added;
      if (!message.unspacedScript) continue;
      insertTrigrams->Rerun();
      insertTrigrams->Bind(1, id).BindUncopied(2, message.text);
      if (Status done = Done(*insertTrigrams); !done) return done;
    }
    if (firstId) {
      insertSpan->Bind(1, source.id).Bind(2, *firstId).Bind(3, lastId).Bind(4, earliest);
      insertSpan->Bind(5, latest);
      if (Status done = Done(*insertSpan); !done) return done;
    }
    return Observe(run, source.id, seen, "");
  });
}

Status CaseDatabase::Observe(int64_t run, int64_t source, const char* seen,
                             const std::string& note) {
  Expected<SqliteStatement> insert = connection_.Prepare(kInsertObservation);
  if (!insert) return insert.TakeFailure();
  insert->Bind(1, run).Bind(2, source).Bind(3, std::string_view(seen)).Bind(4, note);
  return Done(*insert);
}

}  // namespace imarchive
