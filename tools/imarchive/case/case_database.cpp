// SPDX-License-Identifier: Apache-2.0
#include "case/case_database.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <span>
#include <tuple>
#include <utility>

#include "base/path_text.h"

namespace imarchive {
namespace {

// A case is an SQLite file with this application id in its header ("imac") and the version of
// its layout as its user version. Files made before either was set have both at 0: version 0,
// a layout told by its tables (an older case has no spans and indexes of the messages).
#define IMARCHIVE_CASE_APPLICATION_ID "1768776035"
#define IMARCHIVE_CASE_VERSION "3"
constexpr int64_t kApplicationId = 1768776035;
constexpr int64_t kCaseVersion = 3;

// How the writer works: the page size applies only to a new file, before its first table:
// 16 KiB pages hold a message's row and the full-text index's leaves with less splitting than
// the 4 KiB default. The page cache (64 MiB) is a quarter of what the run may take in all.
constexpr const char* kNewFileSettings = "PRAGMA page_size = 16384;";
constexpr const char* kWriterSettings = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA cache_size = -65536;
PRAGMA wal_autocheckpoint = 4096;
PRAGMA foreign_keys = ON;
)sql";

// The tables of version 1. What a case's schema must be is what these and the additions of
// each later version up to its own make in an empty database (with the full-text extension's
// own shadow tables), object for object.
constexpr const char* kTables = R"sql(
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  tool_version TEXT NOT NULL,
  filter_version TEXT NOT NULL,
  command_line TEXT NOT NULL,
  started TEXT NOT NULL,
  ended TEXT,
  status TEXT
);
CREATE TABLE sources (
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
CREATE TABLE messages (
  id INTEGER PRIMARY KEY,
  source INTEGER NOT NULL REFERENCES sources(id),
  offset INTEGER NOT NULL,
  time INTEGER NOT NULL,
  kind TEXT NOT NULL,
  direction TEXT NOT NULL,
  sender TEXT NOT NULL,
  text TEXT NOT NULL
);
CREATE TABLE source_spans (
  source INTEGER PRIMARY KEY REFERENCES sources(id),
  first_message INTEGER NOT NULL,
  last_message INTEGER NOT NULL,
  earliest INTEGER NOT NULL,
  latest INTEGER NOT NULL
);
CREATE TABLE observations (
  run INTEGER NOT NULL REFERENCES runs(id),
  source INTEGER NOT NULL REFERENCES sources(id),
  seen TEXT NOT NULL,
  note TEXT NOT NULL,
  PRIMARY KEY (run, source)
);
CREATE VIRTUAL TABLE message_words USING fts5(
  text, content = 'messages', content_rowid = 'id',
  tokenize = 'unicode61 remove_diacritics 2');
CREATE VIRTUAL TABLE message_trigrams USING fts5(
  text, content = 'messages', content_rowid = 'id', tokenize = 'trigram');
)sql";
// Version 2's table of the messages read behind a damaged record of their archive, not by the
// filter's reading of it (reading/past_damage.h): one row each, the others have none.
constexpr const char* kRecoveredTables = R"sql(
CREATE TABLE recovered_messages (
  message INTEGER PRIMARY KEY REFERENCES messages(id)
);
)sql";
constexpr const char* kInsertRecovered = "INSERT INTO recovered_messages (message) VALUES (?)";
// Where the recovered messages are, led by them (CROSS JOIN keeps SQLite to that order), which
// are few: messages has no index by source.
constexpr const char* kRecoveredPlaces =
    "SELECT s.profile, s.path, s.version, m.offset FROM recovered_messages AS r"
    " CROSS JOIN messages AS m ON m.id = r.message CROSS JOIN sources AS s ON s.id = m.source";
// Version 2's table of the messages of the filter's own reading of an archive that it read from
// a damaged record (ArchiveCheck::ReadFromDamage): their text is not (or not all) their
// record's own. One row each, the others have none.
constexpr const char* kDamagedTables = R"sql(
CREATE TABLE damaged_messages (
  message INTEGER PRIMARY KEY REFERENCES messages(id)
);
)sql";
constexpr const char* kInsertDamaged = "INSERT INTO damaged_messages (message) VALUES (?)";
// Where the damaged messages are, as kRecoveredPlaces.
constexpr const char* kDamagedPlaces =
    "SELECT s.profile, s.path, s.version, m.offset FROM damaged_messages AS d"
    " CROSS JOIN messages AS m ON m.id = d.message CROSS JOIN sources AS s ON s.id = m.source";
// Version 2: the examiners' tags of messages. Each row is one tag of one message, set by one
// examiner at one time, with the note given and what selected the message (the query and
// filters, or the ids given); an examiner tags a message with a name once.
constexpr const char* kTagTables = R"sql(
CREATE TABLE tags (
  id INTEGER PRIMARY KEY,
  message INTEGER NOT NULL REFERENCES messages(id),
  name TEXT NOT NULL,
  note TEXT NOT NULL,
  examiner TEXT NOT NULL,
  tagged TEXT NOT NULL,
  selection TEXT NOT NULL,
  UNIQUE (message, name, examiner)
);
CREATE INDEX tags_by_name ON tags (name, message);
)sql";
// Version 2: whose each profile is (index --custodian), and the sources whose bytes (size and
// SHA-256) another profile's source already holds: such a source has no messages of its own,
// its original's stand for it, so that a message is found and counted once.
constexpr const char* kProfileTables = R"sql(
CREATE TABLE custodians (
  profile TEXT PRIMARY KEY,
  custodian TEXT NOT NULL
);
CREATE TABLE source_copies (
  source INTEGER PRIMARY KEY REFERENCES sources(id),
  original INTEGER NOT NULL REFERENCES sources(id)
);
CREATE INDEX sources_by_sha256 ON sources (sha256);
)sql";
// What each version adds to the one before, from version 2 on: element 0 holds version 2's.
// The step to a version makes its tables, the same statements a new case is made with.
struct VersionStep {
  int64_t version;
  std::span<const char* const> additions;
};
// Version 3 keeps, for a source read out of a disk image, where it lay there: "allocated" or
// "deleted", the origin in one sentence, and its fields as a JSON object.
constexpr const char* kOriginTables = R"sql(
CREATE TABLE source_origins (
  source INTEGER PRIMARY KEY REFERENCES sources(id),
  allocation TEXT NOT NULL,
  sentence TEXT NOT NULL,
  origin TEXT NOT NULL
);
)sql";
constexpr const char* kVersion2Additions[] = {kRecoveredTables, kDamagedTables, kTagTables,
                                              kProfileTables};
constexpr const char* kVersion3Additions[] = {kOriginTables};
constexpr VersionStep kVersionSteps[] = {{2, kVersion2Additions}, {3, kVersion3Additions}};

// The messages of a source have consecutive ids (one writer adds a source and all its
// messages in one transaction), and their times lie between earliest and latest
// (source_spans): a search in time order reads the hits of the earliest sources first and
// stops when no other source can come before the hits it holds.
//
// Each archive's words are flushed as one segment; merging eight segments of a level at a
// time rather than four rewrites the index's data fewer times as the archives come in (an
// eighth less of the writer's work over 32 archives), and a query reads a few more segments.
constexpr const char* kNewCase = R"sql(
INSERT INTO message_words (message_words, rank) VALUES ('hashsize', 67108864);
INSERT INTO message_trigrams (message_trigrams, rank) VALUES ('hashsize', 67108864);
INSERT INTO message_words (message_words, rank) VALUES ('automerge', 8);
INSERT INTO message_trigrams (message_trigrams, rank) VALUES ('automerge', 8);
PRAGMA application_id = )sql" IMARCHIVE_CASE_APPLICATION_ID R"sql(;
PRAGMA user_version = )sql" IMARCHIVE_CASE_VERSION R"sql(;
)sql";

// What version 0 had that the current one has not: indexes of the messages, which the step
// to version 1 drops (and the table of spans, which it makes, might be missing).
constexpr const char* kVersion0Indexes[] = {
    "CREATE INDEX messages_by_time ON messages (time)",
    "CREATE INDEX messages_by_source_time ON messages (source, time, offset)",
    "CREATE INDEX messages_by_source ON messages (source, offset)",
};
constexpr const char* kSpansTable = "source_spans";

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
constexpr const char* kMakeSpansTable = R"sql(
CREATE TABLE IF NOT EXISTS source_spans (
  source INTEGER PRIMARY KEY REFERENCES sources(id),
  first_message INTEGER NOT NULL,
  last_message INTEGER NOT NULL,
  earliest INTEGER NOT NULL,
  latest INTEGER NOT NULL
))sql";
constexpr const char* kToVersion1 =
    "PRAGMA application_id = " IMARCHIVE_CASE_APPLICATION_ID "; PRAGMA user_version = 1";
constexpr const char* kVersionPragma = "PRAGMA user_version = ";
#undef IMARCHIVE_CASE_APPLICATION_ID
#undef IMARCHIVE_CASE_VERSION

constexpr const char* kSchemaObjects =
    "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema";
constexpr const char* kLastRun = "SELECT started, status FROM runs ORDER BY id DESC LIMIT 1";

constexpr const char* kInsertRun =
    "INSERT INTO runs (tool_version, filter_version, command_line, started) VALUES (?, ?, ?, ?)";
constexpr const char* kEndRun = "UPDATE runs SET ended = ?, status = ? WHERE id = ?";
// A source's origin in a disk image comes from the table of version 3; a case of an earlier
// version read none.
#define IMARCHIVE_ORIGIN_OF_SOURCE                                              \
  "coalesce((SELECT allocation FROM source_origins WHERE source = s.id), ''), " \
  "coalesce((SELECT sentence FROM source_origins WHERE source = s.id), ''), "   \
  "coalesce((SELECT origin FROM source_origins WHERE source = s.id), '')"
#define IMARCHIVE_NO_ORIGIN "'', '', ''"
#define IMARCHIVE_LATEST_SOURCES(origin)                                                     \
  "SELECT id, profile, path, version, size, sha256, modified, folder, partner, local_user, " \
  "coalesce(file_date, ''), anomalies, " origin                                              \
  " FROM sources AS s WHERE profile = ? AND version = "                                      \
  "(SELECT max(version) FROM sources WHERE profile = s.profile AND path = s.path) "          \
  "ORDER BY path"
#define IMARCHIVE_ALL_SOURCES(origin)                                                        \
  "SELECT id, profile, path, version, size, sha256, modified, folder, partner, local_user, " \
  "coalesce(file_date, ''), anomalies, " origin                                              \
  " FROM sources AS s ORDER BY profile, path, version"
constexpr const char* kLatestSources = IMARCHIVE_LATEST_SOURCES(IMARCHIVE_ORIGIN_OF_SOURCE);
constexpr const char* kLatestSourcesNoOrigin = IMARCHIVE_LATEST_SOURCES(IMARCHIVE_NO_ORIGIN);
constexpr const char* kAllSources = IMARCHIVE_ALL_SOURCES(IMARCHIVE_ORIGIN_OF_SOURCE);
constexpr const char* kAllSourcesNoOrigin = IMARCHIVE_ALL_SOURCES(IMARCHIVE_NO_ORIGIN);
constexpr int64_t kOriginsVersion = 3;
#undef IMARCHIVE_ALL_SOURCES
#undef IMARCHIVE_LATEST_SOURCES
#undef IMARCHIVE_NO_ORIGIN
#undef IMARCHIVE_ORIGIN_OF_SOURCE
// A source's messages, read from its span of ids (all ids for a source without a span: one
// of a case made before spans, which keeps its index by source).
// Whether each was recovered, or read from damage, comes from the tables of version 2; a case of
// an earlier version recorded neither.
#define IMARCHIVE_MESSAGES_OF_SOURCE(recovered, damaged, ids)                       \
  "SELECT offset, time, kind, direction, sender, text, " recovered ", id, " damaged \
  " FROM messages WHERE source = ?1 " ids                                           \
  " AND (?2 IS NULL OR time >= ?2) AND (?3 IS NULL OR time <= ?3)"                  \
  " AND (?4 IS NULL OR sender = ?4) ORDER BY time, offset"
#define IMARCHIVE_RECOVERED \
  "EXISTS (SELECT 1 FROM recovered_messages AS r WHERE r.message = messages.id)"
#define IMARCHIVE_DAMAGED \
  "EXISTS (SELECT 1 FROM damaged_messages AS d WHERE d.message = messages.id)"
#define IMARCHIVE_IN_SPAN                                                                  \
  "AND id BETWEEN coalesce((SELECT first_message FROM source_spans WHERE source = ?1), 0)" \
  " AND coalesce((SELECT last_message FROM source_spans WHERE source = ?1),"               \
  " 9223372036854775807)"
constexpr const char* kMessagesOfSpan =
    IMARCHIVE_MESSAGES_OF_SOURCE(IMARCHIVE_RECOVERED, IMARCHIVE_DAMAGED, IMARCHIVE_IN_SPAN);
constexpr const char* kMessagesOfSpanNoneRecovered =
    IMARCHIVE_MESSAGES_OF_SOURCE("0", "0", IMARCHIVE_IN_SPAN);
// For a case without the table of spans (and so of a version before the recovered messages).
constexpr const char* kMessagesOfSource = IMARCHIVE_MESSAGES_OF_SOURCE("0", "0", "");
#undef IMARCHIVE_IN_SPAN
#undef IMARCHIVE_RECOVERED
#undef IMARCHIVE_DAMAGED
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
constexpr const char* kUpdateSourceFacts =
    "UPDATE sources SET partner = ?, local_user = ?, anomalies = ? WHERE id = ?";
constexpr const char* kInsertOrigin =
    "INSERT INTO source_origins (source, allocation, sentence, origin) VALUES (?, ?, ?, ?)";
constexpr const char* kInsertObservation =
    "INSERT OR REPLACE INTO observations (run, source, seen, note) VALUES (?, ?, ?, ?)";
constexpr const char* kOriginalOf =
    "SELECT s.id FROM sources AS s WHERE s.sha256 = ?1 AND s.size = ?2 AND s.profile <> ?3"
    " AND NOT EXISTS (SELECT 1 FROM source_copies AS c WHERE c.source = s.id)"
    " ORDER BY s.id LIMIT 1";
constexpr const char* kInsertCopy = "INSERT INTO source_copies (source, original) VALUES (?, ?)";
constexpr const char* kCopies = "SELECT source, original FROM source_copies ORDER BY source";
constexpr const char* kSetCustodian =
    "INSERT INTO custodians (profile, custodian) VALUES (?1, ?2)"
    " ON CONFLICT (profile) DO UPDATE SET custodian = excluded.custodian";
constexpr const char* kCustodians = "SELECT profile, custodian FROM custodians ORDER BY profile";
constexpr const char* kProfileCount = "SELECT count(DISTINCT profile) FROM sources";
constexpr const char* kMessageExists = "SELECT 1 FROM messages WHERE id = ?";
constexpr const char* kInsertTag =
    "INSERT OR IGNORE INTO tags (message, name, note, examiner, tagged, selection)"
    " VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* kTagsNamed =
    "SELECT message, name, note, examiner, tagged, selection FROM tags"
    " WHERE ?1 IS NULL OR name = ?1 ORDER BY message, id";
constexpr const char* kMessageCount = "SELECT coalesce(max(id), 0) FROM messages";
constexpr const char* kSourceSpans =
    "SELECT source, last_message - first_message + 1, earliest, latest FROM source_spans";
constexpr const char* kMessageById =
    "SELECT source, offset, time, kind, direction, sender, text, id FROM messages WHERE id = ?";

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
  source.allocation = row.Text(12);
  source.originSentence = row.Text(13);
  source.origin = row.Text(14);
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

// Runs `work` within the open group (`grouped`), whose caller undoes all of it when it fails,
// or else in a transaction of its own.
template <typename Work>
Status InGroupOrTransaction(SqliteConnection& connection, bool grouped, Work work) {
  return grouped ? work() : InTransaction(connection, work);
}

Status Done(SqliteStatement& statement) {
  statement.Step();
  if (!statement.failed()) return {};
  return Failure(statement.ErrorMessage());
}

// Adds the row of `source`, seen first by `run`, and where it lay when it came out of a disk
// image; sets its id.
Status InsertSource(SqliteConnection& connection, int64_t run, CaseSource& source) {
  Expected<SqliteStatement> insertSource = connection.Prepare(kInsertSource);
  if (!insertSource) return insertSource.TakeFailure();
  insertSource->Bind(1, source.profile).Bind(2, source.path).Bind(3, source.version);
  insertSource->Bind(4, source.size).Bind(5, source.sha256).Bind(6, source.modified);
  insertSource->Bind(7, source.folder).Bind(8, source.partner).Bind(9, source.localUser);
  insertSource->BindOrNull(10, source.fileDate).Bind(11, source.anomalies).Bind(12, run);
  if (Status done = Done(*insertSource); !done) return done;
  source.id = connection.LastInsertId();
  if (source.allocation.empty()) return {};
  Expected<SqliteStatement> insertOrigin = connection.Prepare(kInsertOrigin);
  if (!insertOrigin) return insertOrigin.TakeFailure();
  insertOrigin->Bind(1, source.id).Bind(2, source.allocation);
  insertOrigin->Bind(3, source.originSentence).Bind(4, source.origin);
  return Done(*insertOrigin);
}

// The one integer a query of one row answers.
Expected<int64_t> IntegerAnswer(SqliteStatement& query) {
  if (!query.Step()) return Failure(query.failed() ? query.ErrorMessage() : "no answer");
  return query.Integer(0);
}

using SchemaObject = std::tuple<std::string, std::string, std::string, std::string>;

Expected<std::set<SchemaObject>> SchemaObjectsOf(SqliteConnection& connection) {
  Expected<SqliteStatement> query = connection.Prepare(kSchemaObjects);
  if (!query) return query.TakeFailure();
  std::set<SchemaObject> objects;
  while (query->Step()) {
    objects.emplace(query->Text(0), query->Text(1), query->Text(2), query->Text(3));
  }
  if (query->failed()) return Failure(query->ErrorMessage());
  return objects;
}

// Makes the tables of a case of `version` (1 and on) in `connection`, which holds none.
Status MakeTablesOf(SqliteConnection& connection, int64_t version) {
  if (Status made = connection.Execute(kTables); !made) return made;
  for (const VersionStep& step : kVersionSteps) {
    if (step.version > version) break;
    for (const char* addition : step.additions) {
      if (Status made = connection.Execute(addition); !made) return made;
    }
  }
  return {};
}

// The schema objects of a case of `version` (1 and on), as SQLite records them: made in
// memory by the statements that make a case.
Expected<std::set<SchemaObject>> SchemaOfVersion(int64_t version) {
  Expected<SqliteConnection> model = SqliteConnection::Open(":memory:", true);
  if (!model) return Failure("cannot make the model of a case: " + model.Error());
  if (const Status made = MakeTablesOf(*model, version); !made) {
    return Failure("cannot make the model of a case: " + made.Error());
  }
  return SchemaObjectsOf(*model);
}

// "table notes": the kind and name of a schema object, in the reversible form of their bytes,
// so that a name planted with a line break or a control byte cannot split the sentence.
std::string Named(const SchemaObject& object) {
  return ReversibleText(std::get<0>(object)) + " " + ReversibleText(std::get<1>(object));
}

Expected<int64_t> PragmaNumber(SqliteConnection& connection, const char* sql) {
  Expected<SqliteStatement> query = connection.Prepare(sql);
  if (!query) return query.TakeFailure();
  if (!query->Step()) return Failure(query->failed() ? query->ErrorMessage() : "no answer");
  return query->Integer(0);
}

struct CaseLayout {
  int64_t version = 0;
  bool empty = false;  // a new file: no table yet, and no application id
};

// What the database at `path` is, from its header and its schema, before anything else of it
// is read: a case of this version or an earlier one whose every schema object is one its
// version makes, or an empty file. Anything else is refused in one sentence.
Expected<CaseLayout> LayoutOf(SqliteConnection& connection, const std::filesystem::path& path) {
  const std::string name = path.string();
  const Expected<int64_t> application = PragmaNumber(connection, "PRAGMA application_id");
  if (!application) return Failure(name + " is not a case index: " + application.Error());
  const Expected<int64_t> version = PragmaNumber(connection, "PRAGMA user_version");
  if (!version) return Failure(name + " is not a case index: " + version.Error());
  Expected<std::set<SchemaObject>> objects = SchemaObjectsOf(connection);
  if (!objects) return Failure(name + " is not a case index: " + objects.Error());
  const bool unmarked = *application == 0 && *version == 0;  // new, or made before version 1
  if (unmarked && objects->empty()) return CaseLayout{0, true};
  if (*application != kApplicationId && !unmarked) {
    return Failure(name + " is not a case index: it is a database of another program");
  }
  if (*version > kCaseVersion) {
    return Failure(name + " is a case of version " + std::to_string(*version) +
                   ", made by a later version of imarchive (this one knows up to version " +
                   std::to_string(kCaseVersion) + ")");
  }
  if (*version < 1 && !unmarked) {
    return Failure(name + " is not a case index: its version, " + std::to_string(*version) +
                   ", is none that imarchive makes");
  }
  // Version 0 had version 1's tables, but for what the step to version 1 changes.
  Expected<std::set<SchemaObject>> expected = SchemaOfVersion(std::max<int64_t>(*version, 1));
  if (!expected) return expected.TakeFailure();
  std::set<SchemaObject> allowed = *expected;
  if (*version == 0) {
    for (const char* sql : kVersion0Indexes) {
      const std::string text(sql);
      constexpr std::size_t kNameStart = sizeof "CREATE INDEX " - 1;
      allowed.emplace("index", text.substr(kNameStart, text.find(" ON ") - kNameStart), "messages",
                      text);
    }
  }
  for (const SchemaObject& object : *objects) {
    if (!allowed.contains(object)) {
      return Failure(name + " is not a case index as imarchive makes it: it holds the " +
                     Named(object) + ", which no case of its version has");
    }
  }
  for (const SchemaObject& object : *expected) {
    if (objects->contains(object)) continue;
    if (*version == 0 && std::get<1>(object) == kSpansTable) continue;
    return Failure(name + " is not a case index as imarchive makes it: its " + Named(object) +
                   " is missing or not as a case of its version has it");
  }
  return CaseLayout{*version, false};
}

// Version 0 to 1: every source gets its span, made from its messages, the indexes of the
// messages go (nothing needs them once every source has its span), and the header says
// whose file it is and its version.
Status UpgradeToVersion1(SqliteConnection& connection) {
  if (Status made = connection.Execute(kMakeSpansTable); !made) return made;
  bool coverAll = false;
  {
    // Its row read and the statement gone before the indexes go: SQLite drops nothing that
    // a statement still reads.
    Expected<SqliteStatement> query = connection.Prepare(kSpansCoverAll);
    if (!query) return query.TakeFailure();
    Expected<int64_t> covered = IntegerAnswer(*query);
    if (!covered) return covered.TakeFailure();
    coverAll = *covered != 0;
  }
  if (!coverAll) {
    Expected<SqliteStatement> add = connection.Prepare(kAddMissingSpans);
    if (!add) return add.TakeFailure();
    if (Status added = Done(*add); !added) return added;
  }
  if (Status dropped = connection.Execute(kDropMessageIndexes); !dropped) return dropped;
  return connection.Execute(kToVersion1);
}

// To `step`'s version from the one before: its tables, made empty, and the version in the
// header.
Status UpgradeTo(SqliteConnection& connection, const VersionStep& step) {
  for (const char* addition : step.additions) {
    if (Status made = connection.Execute(addition); !made) return made;
  }
  const std::string pragma = kVersionPragma + std::to_string(step.version);
  return connection.Execute(pragma.c_str());
}

// The files SQLite keeps beside a database: its write-ahead log, the log's index and its
// rollback journal, each a regular file or missing; a link, a device or a pipe under one of
// their names is refused, since SQLite would read or write through it.
struct SideFile {
  std::filesystem::path file;
  std::uintmax_t size = 0;  // 0 when missing
};
Expected<std::vector<SideFile>> SideFilesOf(const std::filesystem::path& path) {
  std::vector<SideFile> sides;
  for (std::filesystem::path& name : CaseDatabase::SideFileNames(path)) {
    SideFile& side = sides.emplace_back();
    side.file = std::move(name);
    std::error_code status;
    const std::filesystem::file_type type =
        std::filesystem::symlink_status(side.file, status).type();
    if (type == std::filesystem::file_type::not_found) continue;
    if (type != std::filesystem::file_type::regular) {
      return Failure("the case " + path.string() + " has beside it " + side.file.string() +
                     ", which is not a regular file: the case is left alone");
    }
    side.size = std::filesystem::file_size(side.file, status);
    if (status) side.size = 0;
  }
  return sides;
}

// Whether the write-ahead log at `path` starts with a header SQLite would take: its magic
// number, format version, a page size and the checksum of the header. SQLite retries for
// seconds over a log whose header fails while its index cannot be trusted, before it gives up;
// such a log is better left unread at once.
bool LogHeaderIsSound(const std::filesystem::path& path) {
  constexpr std::size_t kHeaderBytes = 32;
  constexpr uint32_t kMagic = 0x377f0682;  // the low bit set: checksums of big-endian words
  constexpr uint32_t kFormat = 3007000;
  std::array<unsigned char, kHeaderBytes> header{};
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(header.data()), kHeaderBytes)) return false;
  const auto bigEndian = [&](std::size_t at) {
    return uint32_t{header[at]} << 24 | uint32_t{header[at + 1]} << 16 |
           uint32_t{header[at + 2]} << 8 | uint32_t{header[at + 3]};
  };
  const uint32_t magic = bigEndian(0);
  if ((magic & ~uint32_t{1}) != kMagic || bigEndian(4) != kFormat) return false;
  const uint32_t pageSize = bigEndian(8);
  if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) return false;
  const bool bigEndianSums = (magic & 1) != 0;
  const auto word = [&](std::size_t at) {
    return bigEndianSums ? bigEndian(at)
                         : uint32_t{header[at]} | uint32_t{header[at + 1]} << 8 |
                               uint32_t{header[at + 2]} << 16 | uint32_t{header[at + 3]} << 24;
  };
  uint32_t first = 0;
  uint32_t second = 0;
  for (std::size_t at = 0; at < 24; at += 8) {
    first += word(at) + second;
    second += word(at + 4) + first;
  }
  return first == bigEndian(24) && second == bigEndian(28);
}

// How the case at `path` is read without changing it or anything beside it, and what the
// reader must be told of what lies beside it.
Expected<SqliteConnection::Reading> ReadingOf(const std::filesystem::path& path,
                                              std::vector<std::string>& notes) {
  Expected<std::vector<SideFile>> sides = SideFilesOf(path);
  if (!sides) return sides.TakeFailure();
  const SideFile& log = (*sides)[0];
  const SideFile& logIndex = (*sides)[1];
  const SideFile& journal = (*sides)[2];
  if (journal.size > 0) {
    notes.push_back("the case has a rollback journal beside it, " + journal.file.string() +
                    ": it is not read, and the case is read as its file stands");
  }
  if (log.size == 0) return SqliteConnection::Reading::FileAlone;
  if (logIndex.size == 0) {
    notes.push_back("the case has a write-ahead log beside it, " + log.file.string() +
                    ", without its index (-shm): what was committed in it is not read, and "
                    "the case is read as its file stands");
    return SqliteConnection::Reading::FileAlone;
  }
  if (!LogHeaderIsSound(log.file)) {
    notes.push_back("the case has beside it " + log.file.string() +
                    ", which is not a sound write-ahead log (its header does not check): it is "
                    "not read, and the case is read as its file stands");
    return SqliteConnection::Reading::FileAlone;
  }
  notes.push_back("the case has a write-ahead log beside it, " + log.file.string() +
                  ": the transactions committed in it are read with the case, and it is left "
                  "as it is");
  return SqliteConnection::Reading::WithLog;
}

}  // namespace

std::vector<std::filesystem::path> CaseDatabase::SideFileNames(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> names;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    names.push_back(path);
    names.back() += suffix;
  }
  return names;
}

Expected<CaseDatabase> CaseDatabase::Open(const std::filesystem::path& path) {
  if (path != ":memory:") {
    Expected<std::vector<SideFile>> sides = SideFilesOf(path);
    if (!sides) return sides.TakeFailure();
  }
  Expected<SqliteConnection> connection = SqliteConnection::Open(path, true);
  if (!connection) return connection.TakeFailure();
  Expected<CaseLayout> layout = LayoutOf(*connection, path);
  if (!layout) return layout.TakeFailure();
  // Without it the writer tokenizes every message itself, as it does for a message whose words
  // were not prepared.
  const Expected<PreparedWords*> installed = PreparedWords::Install(*connection);
  PreparedWords* preparedWords = installed ? *installed : nullptr;
  const auto failed = [&](const std::string& reason) {
    return Failure("cannot write the case " + path.string() + ": " + reason);
  };
  if (layout->empty) {
    if (Status set = connection->Execute(kNewFileSettings); !set) return failed(set.Error());
    if (Status set = connection->Execute(kWriterSettings); !set) return failed(set.Error());
    if (Status made = InTransaction(*connection,
                                    [&]() -> Status {
                                      if (Status tables = MakeTablesOf(*connection, kCaseVersion);
                                          !tables) {
                                        return tables;
                                      }
                                      return connection->Execute(kNewCase);
                                    });
        !made) {
      return failed(made.Error());
    }
  } else {
    if (Status set = connection->Execute(kWriterSettings); !set) return failed(set.Error());
    // One step for each version after the case's, each in its own transaction.
    if (layout->version < 1) {
      if (Status upgraded =
              InTransaction(*connection, [&] { return UpgradeToVersion1(*connection); });
          !upgraded) {
        return failed(upgraded.Error());
      }
    }
    for (const VersionStep& step : kVersionSteps) {
      if (layout->version >= step.version) continue;
      if (Status upgraded =
              InTransaction(*connection, [&] { return UpgradeTo(*connection, step); });
          !upgraded) {
        return failed(upgraded.Error());
      }
    }
  }
  CaseDatabase database(std::move(*connection), preparedWords);
  database.version_ = kCaseVersion;
  return database;
}

Expected<CaseDatabase> CaseDatabase::OpenForReading(const std::filesystem::path& given) {
  // SQLite keeps a database's side files beside the file a link leads to: the link is
  // followed here, so that they are looked for where SQLite would find them.
  std::error_code status;
  std::filesystem::path path = std::filesystem::canonical(given, status);
  if (status) path = given;
  std::vector<std::string> notes;
  // Taken before the file is first read: a change from here on is seen by StillAsOpened.
  const std::optional<FileState> opened = StateOf(path);
  Expected<SqliteConnection::Reading> reading = ReadingOf(path, notes);
  if (!reading) return reading.TakeFailure();
  Expected<SqliteConnection> connection = SqliteConnection::OpenForReading(path, *reading);
  if (!connection) return connection.TakeFailure();
  Expected<CaseLayout> layout = LayoutOf(*connection, path);
  if (!layout) return layout.TakeFailure();
  if (layout->empty) return Failure(path.string() + " is not a case index: it holds no tables");
  {
    Expected<SqliteStatement> lastRun = connection->Prepare(kLastRun);
    if (!lastRun) {
      return Failure("cannot read the case " + path.string() + ": " + lastRun.Error());
    }
    if (lastRun->Step()) {
      const std::string started = lastRun->Text(0);
      if (lastRun->IsNull(1)) {
        notes.push_back("the last index run into the case, begun " + started +
                        ", has not finished: it is still running, or it was stopped before "
                        "its end, and the case holds what it wrote until then");
      } else if (lastRun->Text(1) == kRunStopped) {
        notes.push_back("the last index run into the case, begun " + started +
                        ", was stopped by a failure before its end: the case holds what it "
                        "wrote until then");
      } else if (lastRun->Text(1) != kRunComplete) {
        notes.push_back("the last index run into the case, begun " + started +
                        ", ended with failures: what it could not read is not in the case");
      }
    } else if (lastRun->failed()) {
      return Failure("cannot read the case " + path.string() + ": " + lastRun->ErrorMessage());
    }
  }
  CaseDatabase database(std::move(*connection), nullptr);
  database.version_ = layout->version;
  database.recordsRecovered_ = layout->version >= 2;
  database.notes_ = std::move(notes);
  database.path_ = path;
  if (*reading == SqliteConnection::Reading::FileAlone) database.openedState_ = opened;
  return database;
}

std::optional<CaseDatabase::FileState> CaseDatabase::StateOf(const std::filesystem::path& path) {
  std::error_code status;
  FileState state;
  state.size = std::filesystem::file_size(path, status);
  if (!status) state.written = std::filesystem::last_write_time(path, status);
  if (status) return std::nullopt;
  std::filesystem::path log = path;
  log += "-wal";
  std::error_code noLog;
  state.logSize = std::filesystem::file_size(log, noLog);
  if (!noLog) state.logWritten = std::filesystem::last_write_time(log, noLog);
  if (noLog) {
    state.logSize = 0;
    state.logWritten = {};
  }
  return state;
}

bool CaseDatabase::StillAsOpened() const {
  // A writer that began meanwhile wrote its log, or merged one into the case.
  return !openedState_ || StateOf(path_) == openedState_;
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
  Expected<SqliteStatement> query =
      connection_.Prepare(version_ >= kOriginsVersion ? kLatestSources : kLatestSourcesNoOrigin);
  if (!query) return query.TakeFailure();
  query->Bind(1, profile);
  return SourcesOf(*query);
}

Expected<std::vector<CaseSource>> CaseDatabase::AllSources() {
  Expected<SqliteStatement> query =
      connection_.Prepare(version_ >= kOriginsVersion ? kAllSources : kAllSourcesNoOrigin);
  if (!query) return query.TakeFailure();
  return SourcesOf(*query);
}

Expected<std::vector<CaseMessage>> CaseDatabase::MessagesOf(int64_t source,
                                                            const EntryFilter& filter) {
  std::vector<CaseMessage> messages;
  Status read = EachMessageOf(source, filter, [&](CaseMessage&& message) {
    messages.push_back(std::move(message));
    return Status();
  });
  if (!read) return read.TakeFailure();
  return messages;
}

Status CaseDatabase::EachMessageOf(int64_t source, const EntryFilter& filter,
                                   const std::function<Status(CaseMessage&&)>& message) {
  // A case made before sources had spans has no table of them: its messages are read by
  // source.
  const auto prepare = [&]() -> Expected<SqliteStatement> {
    Expected<SqliteStatement> ofSpan =
        connection_.Prepare(recordsRecovered_ ? kMessagesOfSpan : kMessagesOfSpanNoneRecovered);
    if (ofSpan) return ofSpan;
    return connection_.Prepare(kMessagesOfSource);
  };
  Expected<SqliteStatement> query = prepare();
  if (!query) return query.TakeFailure();
  query->Bind(1, source).Bind(2, filter.since).Bind(3, filter.until);
  query->BindOrNull(4, filter.sender);
  while (query->Step()) {
    CaseMessage read;
    read.offset = query->Integer(0);
    read.time = query->Integer(1);
    read.kind = query->Text(2);
    read.direction = query->Text(3);
    read.sender = query->Text(4);
    read.text = query->Text(5);
    read.recovered = query->Integer(6) != 0;
    read.id = query->Integer(7);
    read.damaged = query->Integer(8) != 0;
    if (Status taken = message(std::move(read)); !taken) return taken;
  }
  if (query->failed()) return Failure(query->ErrorMessage());
  return {};
}

Status CaseDatabase::BeginGroup() {
  if (grouped_) return {};
  Status begun = connection_.Execute("BEGIN IMMEDIATE");
  grouped_ = static_cast<bool>(begun);
  return begun;
}

Status CaseDatabase::CommitGroup() {
  if (!grouped_) return {};
  grouped_ = false;
  Status done = connection_.Execute("COMMIT");
  if (done) return done;
  const Status undone = connection_.Execute("ROLLBACK");
  if (!undone) {
    return Failure(done.Error() + " (and the transaction could not be undone: " + undone.Error() +
                   ")");
  }
  return done;
}

Status CaseDatabase::UndoGroup() {
  if (!grouped_) return {};
  grouped_ = false;
  return connection_.Execute("ROLLBACK");
}

Status CaseDatabase::AddSource(int64_t run, CaseSource& source,
                               const std::vector<CaseMessage>& messages, const ArchiveWords* words,
                               const char* seen) {
  return InGroupOrTransaction(connection_, grouped_, [&]() -> Status {
    if (Status begun = BeginSource(run, source); !begun) return begun;
    SpanSoFar span;
    if (Status added = AddMessages(source, messages, words, span); !added) return added;
    return EndSource(run, source, span, seen);
  });
}

Status CaseDatabase::BeginSource(int64_t run, CaseSource& source) {
  return InsertSource(connection_, run, source);
}

Status CaseDatabase::AddMessages(const CaseSource& source, const std::vector<CaseMessage>& messages,
                                 const ArchiveWords* words, SpanSoFar& span) {
  Expected<SqliteStatement> insertMessage = connection_.Prepare(kInsertMessage);
  if (!insertMessage) return insertMessage.TakeFailure();
  Expected<SqliteStatement> insertWords = connection_.Prepare(kInsertWords);
  if (!insertWords) return insertWords.TakeFailure();
  Expected<SqliteStatement> insertTrigrams = connection_.Prepare(kInsertTrigrams);
  if (!insertTrigrams) return insertTrigrams.TakeFailure();
  Expected<SqliteStatement> insertRecovered = connection_.Prepare(kInsertRecovered);
  if (!insertRecovered) return insertRecovered.TakeFailure();
  Expected<SqliteStatement> insertDamaged = connection_.Prepare(kInsertDamaged);
  if (!insertDamaged) return insertDamaged.TakeFailure();
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const CaseMessage& message = messages[i];
    insertMessage->Rerun();
    insertMessage->Bind(1, source.id).Bind(2, message.offset).Bind(3, message.time);
    insertMessage->BindUncopied(4, message.kind).BindUncopied(5, message.direction);
    insertMessage->BindUncopied(6, message.sender).BindUncopied(7, message.text);
    if (Status done = Done(*insertMessage); !done) return done;
    const int64_t id = connection_.LastInsertId();
    if (span.count == 0) {
      span.first = id;
      span.earliest = span.latest = message.time;
    }
    span.last = id;
    ++span.count;
    if (message.recovered) {
      insertRecovered->Rerun();
      insertRecovered->Bind(1, id);
      if (Status done = Done(*insertRecovered); !done) return done;
    }
    if (message.damaged) {
      insertDamaged->Rerun();
      insertDamaged->Bind(1, id);
      if (Status done = Done(*insertDamaged); !done) return done;
    }
    span.earliest = std::min(span.earliest, message.time);
    span.latest = std::max(span.latest, message.time);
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
  return {};
}

Status CaseDatabase::EndSource(int64_t run, const CaseSource& source, const SpanSoFar& span,
                               const char* seen) {
  // What the reading found only at its end: the partner, local user and anomalies.
  Expected<SqliteStatement> facts = connection_.Prepare(kUpdateSourceFacts);
  if (!facts) return facts.TakeFailure();
  facts->Bind(1, source.partner).Bind(2, source.localUser).Bind(3, source.anomalies);
  facts->Bind(4, source.id);
  if (Status done = Done(*facts); !done) return done;
  if (span.count > 0) {
    Expected<SqliteStatement> insertSpan = connection_.Prepare(kInsertSpan);
    if (!insertSpan) return insertSpan.TakeFailure();
    insertSpan->Bind(1, source.id).Bind(2, span.first).Bind(3, span.last).Bind(4, span.earliest);
    insertSpan->Bind(5, span.latest);
    if (Status done = Done(*insertSpan); !done) return done;
  }
  return Observe(run, source.id, seen, "");
}

void MessagePlaces::Add(std::string profile, std::string path, int64_t version, int64_t offset) {
  offsets_[std::tuple(std::move(profile), std::move(path), version)].insert(offset);
}

bool MessagePlaces::Holds(const std::string& profile, const std::string& path, int64_t version,
                          int64_t offset) const {
  const auto source = offsets_.find(std::tie(profile, path, version));
  return source != offsets_.end() && source->second.contains(offset);
}

Expected<MessagePlaces> CaseDatabase::RecoveredPlaces() { return PlacesOf(kRecoveredPlaces); }

Expected<MessagePlaces> CaseDatabase::DamagedPlaces() { return PlacesOf(kDamagedPlaces); }

Expected<MessagePlaces> CaseDatabase::PlacesOf(const char* sql) {
  MessagePlaces places;
  if (!recordsRecovered_) return places;
  Expected<SqliteStatement> query = connection_.Prepare(sql);
  if (!query) return query.TakeFailure();
  while (query->Step()) {
    places.Add(query->Text(0), query->Text(1), query->Integer(2), query->Integer(3));
  }
  if (query->failed()) return Failure(query->ErrorMessage());
  return places;
}

Status CaseDatabase::Observe(int64_t run, int64_t source, const char* seen,
                             const std::string& note) {
  Expected<SqliteStatement> insert = connection_.Prepare(kInsertObservation);
  if (!insert) return insert.TakeFailure();
  insert->Bind(1, run).Bind(2, source).Bind(3, std::string_view(seen)).Bind(4, note);
  return Done(*insert);
}

Expected<std::optional<int64_t>> CaseDatabase::OriginalOf(const CaseSource& source) {
  Expected<SqliteStatement> query = connection_.Prepare(kOriginalOf);
  if (!query) return query.TakeFailure();
  query->Bind(1, source.sha256).Bind(2, source.size).Bind(3, source.profile);
  if (query->Step()) return std::optional<int64_t>(query->Integer(0));
  if (query->failed()) return Failure(query->ErrorMessage());
  return std::optional<int64_t>();
}

Status CaseDatabase::AddCopy(int64_t run, CaseSource& source, int64_t original, const char* seen) {
  return InGroupOrTransaction(connection_, grouped_, [&]() -> Status {
    Expected<SqliteStatement> insertCopy = connection_.Prepare(kInsertCopy);
    if (!insertCopy) return insertCopy.TakeFailure();
    if (Status added = InsertSource(connection_, run, source); !added) return added;
    insertCopy->Bind(1, source.id).Bind(2, original);
    if (Status done = Done(*insertCopy); !done) return done;
    return Observe(run, source.id, seen, "");
  });
}

Expected<std::vector<SourceCopy>> CaseDatabase::Copies() {
  std::vector<SourceCopy> copies;
  if (version_ < 2) return copies;
  Expected<SqliteStatement> query = connection_.Prepare(kCopies);
  if (!query) return query.TakeFailure();
  while (query->Step()) copies.push_back({query->Integer(0), query->Integer(1)});
  if (query->failed()) return Failure(query->ErrorMessage());
  return copies;
}

Status CaseDatabase::SetCustodian(const std::string& profile, const std::string& custodian) {
  Expected<SqliteStatement> insert = connection_.Prepare(kSetCustodian);
  if (!insert) return insert.TakeFailure();
  insert->Bind(1, profile).Bind(2, custodian);
  return Done(*insert);
}

Expected<std::vector<std::pair<std::string, std::string>>> CaseDatabase::Custodians() {
  std::vector<std::pair<std::string, std::string>> custodians;
  if (version_ < 2) return custodians;
  Expected<SqliteStatement> query = connection_.Prepare(kCustodians);
  if (!query) return query.TakeFailure();
  while (query->Step()) custodians.emplace_back(query->Text(0), query->Text(1));
  if (query->failed()) return Failure(query->ErrorMessage());
  return custodians;
}

Expected<int64_t> CaseDatabase::ProfileCount() {
  Expected<SqliteStatement> query = connection_.Prepare(kProfileCount);
  if (!query) return query.TakeFailure();
  return IntegerAnswer(*query);
}

Expected<std::vector<int64_t>> CaseDatabase::MissingMessages(const std::vector<int64_t>& ids) {
  Expected<SqliteStatement> query = connection_.Prepare(kMessageExists);
  if (!query) return query.TakeFailure();
  std::vector<int64_t> missing;
  for (const int64_t id : ids) {
    query->Reset();
    query->Bind(1, id);
    if (!query->Step()) {
      if (query->failed()) return Failure(query->ErrorMessage());
      missing.push_back(id);
    }
  }
  return missing;
}

Expected<std::size_t> CaseDatabase::AddTags(const std::vector<int64_t>& messages,
                                            const CaseTag& tag) {
  std::size_t added = 0;
  Status done = InTransaction(connection_, [&]() -> Status {
    Expected<SqliteStatement> insert = connection_.Prepare(kInsertTag);
    if (!insert) return insert.TakeFailure();
    for (const int64_t message : messages) {
      insert->Rerun();
      insert->Bind(1, message).Bind(2, tag.name).Bind(3, tag.note).Bind(4, tag.examiner);
      insert->Bind(5, tag.tagged).Bind(6, tag.selection);
      if (Status inserted = Done(*insert); !inserted) return inserted;
      if (connection_.Changes() > 0) ++added;
    }
    return {};
  });
  if (!done) return done.TakeFailure();
  return added;
}

Expected<std::vector<CaseTag>> CaseDatabase::Tags(const std::string& name) {
  std::vector<CaseTag> tags;
  if (version_ < 2) return tags;
  Expected<SqliteStatement> query = connection_.Prepare(kTagsNamed);
  if (!query) return query.TakeFailure();
  query->BindOrNull(1, name);
  while (query->Step()) {
    tags.push_back({query->Integer(0), query->Text(1), query->Text(2), query->Text(3),
                    query->Text(4), query->Text(5)});
  }
  if (query->failed()) return Failure(query->ErrorMessage());
  return tags;
}

Expected<int64_t> CaseDatabase::MessageCount() {
  Expected<SqliteStatement> query = connection_.Prepare(kMessageCount);
  if (!query) return query.TakeFailure();
  return IntegerAnswer(*query);
}

Expected<std::optional<std::vector<SourceSpan>>> CaseDatabase::Spans() {
  using Found = std::optional<std::vector<SourceSpan>>;
  Expected<SqliteStatement> query = connection_.Prepare(kSourceSpans);
  if (!query) {
    if (query.Error().starts_with("no such table")) return Found();
    return query.TakeFailure();
  }
  std::vector<SourceSpan> spans;
  while (query->Step()) {
    spans.push_back({query->Integer(0), query->Integer(1), query->Integer(2), query->Integer(3)});
  }
  if (query->failed()) return Failure(query->ErrorMessage());
  return Found(std::move(spans));
}

Expected<std::optional<std::pair<int64_t, CaseMessage>>> CaseDatabase::MessageById(int64_t id) {
  Expected<SqliteStatement> query = connection_.Prepare(kMessageById);
  if (!query) return query.TakeFailure();
  query->Bind(1, id);
  using Found = std::optional<std::pair<int64_t, CaseMessage>>;
  if (!query->Step()) {
    if (query->failed()) return Failure(query->ErrorMessage());
    return Found();
  }
  CaseMessage message;
  message.offset = query->Integer(1);
  message.time = query->Integer(2);
  message.kind = query->Text(3);
  message.direction = query->Text(4);
  message.sender = query->Text(5);
  message.text = query->Text(6);
  message.id = query->Integer(7);
  return Found(std::in_place, query->Integer(0), std::move(message));
}

bool WritesOverTheCase(const OutputTarget& target, const std::filesystem::path& input) {
  if (target.toStandardOutput()) return false;
  if (target.WouldReplace(input)) return true;
  std::error_code status;
  const std::filesystem::path output = std::filesystem::weakly_canonical(target.path(), status);
  for (const std::filesystem::path& side : CaseDatabase::SideFileNames(input)) {
    if (target.WouldReplace(side)) return true;
    std::error_code sideStatus;
    if (!status && std::filesystem::weakly_canonical(side, sideStatus) == output && !sideStatus) {
      return true;
    }
  }
  return false;
}

}  // namespace imarchive
