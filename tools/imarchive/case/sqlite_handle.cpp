// SPDX-License-Identifier: Apache-2.0
#include "case/sqlite_handle.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "base/path_text.h"
#include "platform/file_system.h"

namespace imarchive {
namespace {

// SQLite's own text of a fault, on one line: a message may quote a schema's SQL, whose line
// breaks and control bytes become %XX, so that a planted schema cannot split the sentence.
std::string OneLine(const char* message) { return ReversibleText(message); }

// How long a connection waits for another one's write lock before it gives up.
constexpr int kBusyTimeoutMilliseconds = 60000;

// A reading connection's progress handler runs after every so many instructions of SQLite's
// virtual machine, and stops a statement that has run more of them than any search or
// report of a case needs: a statement takes a few tens of instructions per row it reads (the
// full-text index and the sorter work outside the machine), so the 2^32 of the default are
// a hundred million rows and more, where a statement made to recurse for ever would run
// until killed.
constexpr int kInstructionsPerProgressCall = 10000;

// The limits of a reading connection: a value longer than any message the index writes is
// refused rather than held in memory, and the program's own statements, which are short and
// flat, fit well within the rest. Set before the schema is first read, so that they bound the
// schema's text too.
struct ReadingLimit {
  int which;
  int most;
};
constexpr ReadingLimit kReadingLimits[] = {
    {SQLITE_LIMIT_LENGTH, 256 << 20},
    {SQLITE_LIMIT_SQL_LENGTH, 1 << 20},
    {SQLITE_LIMIT_COLUMN, 100},
    {SQLITE_LIMIT_EXPR_DEPTH, 200},
    {SQLITE_LIMIT_COMPOUND_SELECT, 8},
    {SQLITE_LIMIT_VDBE_OP, 250000},
    {SQLITE_LIMIT_FUNCTION_ARG, 8},
    {SQLITE_LIMIT_ATTACHED, 0},
    {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 1000},
    {SQLITE_LIMIT_VARIABLE_NUMBER, 100},
    {SQLITE_LIMIT_TRIGGER_DEPTH, 1},
    {SQLITE_LIMIT_WORKER_THREADS, 0},
};

// What a connection does with what a database holds besides its tables: triggers never run,
// views are never read, the schema is trusted with no function that has side effects, and
// SQL cannot change the schema's records or the full-text shadow tables directly.
void TrustNothingOfTheSchema(sqlite3* connection) {
  for (const int setting :
       {SQLITE_DBCONFIG_ENABLE_TRIGGER, SQLITE_DBCONFIG_ENABLE_VIEW, SQLITE_DBCONFIG_TRUSTED_SCHEMA,
        SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION}) {
    sqlite3_db_config(connection, setting, 0, nullptr);
  }
  sqlite3_db_config(connection, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
}

// `path` as an SQLite URI: every byte but the plainest percent-encoded, so that no character
// of a name is taken for a parameter.
std::string UriOf(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  if (absolute.empty()) absolute = path;
  std::string text = TextOf(absolute);
#ifdef _WIN32
  for (char& c : text) c = c == '\\' ? '/' : c;
  if (!text.empty() && text.front() != '/') text.insert(text.begin(), '/');
#endif
  std::string uri = "file:";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || std::strchr("/-._~:", c) != nullptr) {
      uri += c;
      continue;
    }
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
    uri += escaped;
  }
  return uri;
}

}  // namespace

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : connection_(other.connection_),
      statement_(std::exchange(other.statement_, nullptr)),
      work_(other.work_),
      failed_(other.failed_) {}

SqliteStatement& SqliteStatement::Bind(int index, int64_t value) {
  sqlite3_bind_int64(statement_, index, value);
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
  sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

SqliteStatement& SqliteStatement::BindUncopied(int index, std::string_view text) {
  sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, const std::optional<int64_t>& value) {
  return value ? Bind(index, *value) : BindNull(index);
}

SqliteStatement& SqliteStatement::BindNull(int index) {
  sqlite3_bind_null(statement_, index);
  return *this;
}

SqliteStatement& SqliteStatement::BindOrNull(int index, std::string_view text) {
  return text.empty() ? BindNull(index) : Bind(index, text);
}

bool SqliteStatement::Step() {
  const int status = sqlite3_step(statement_);
  failed_ = status != SQLITE_ROW && status != SQLITE_DONE;
  return status == SQLITE_ROW;
}

std::string SqliteStatement::ErrorMessage() const {
  if (work_ != nullptr && work_->steps > work_->mostSteps) {
    return "a statement ran longer than any over a case made by imarchive (a case made to "
           "loop?), and was stopped";
  }
  return OneLine(sqlite3_errmsg(connection_));
}

void SqliteStatement::Reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  failed_ = false;
  if (work_ != nullptr) work_->steps = 0;
}

void SqliteStatement::Rerun() {
  sqlite3_reset(statement_);
  failed_ = false;
  if (work_ != nullptr) work_->steps = 0;
}

int64_t SqliteStatement::Integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::string SqliteStatement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(statement_, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::string_view SqliteStatement::TextView(int column) const {
  const unsigned char* text = sqlite3_column_text(statement_, column);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text),
          static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

bool SqliteStatement::IsNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

void SqliteConnection::KeepNoMemoryStatistics() {
  // Refused, harmlessly, once SQLite has been initialised.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

Expected<SqliteConnection> SqliteConnection::Open(const std::filesystem::path& path, bool create) {
  sqlite3* connection = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  // SQLite takes the name as UTF-8 on every system.
  if (sqlite3_open_v2(TextOf(path).c_str(), &connection, flags, nullptr) != SQLITE_OK) {
    Failure failure("cannot open the case " + path.string() + ": " +
                    (connection != nullptr ? OneLine(sqlite3_errmsg(connection))
                                           : std::string("out of memory")));
    sqlite3_close(connection);
    return failure;
  }
  sqlite3_busy_timeout(connection, kBusyTimeoutMilliseconds);
  sqlite3_extended_result_codes(connection, 1);
  TrustNothingOfTheSchema(connection);
  return SqliteConnection(connection);
}

Expected<SqliteConnection> SqliteConnection::OpenForReading(const std::filesystem::path& path,
                                                            Reading reading,
                                                            uint64_t mostInstructions) {
  // immutable: SQLite reads the file as it stands, with no lock and no side file, and never
  // looks at a log beside it. readonly_shm: the log's index is opened read-only, so that a
  // reader marks nothing in it; a log without its index is then not read at all.
  const std::string uri =
      UriOf(path) + (reading == Reading::FileAlone ? "?immutable=1" : "?mode=ro&readonly_shm=1");
  sqlite3* connection = nullptr;
  const int flags =
      SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  if (sqlite3_open_v2(uri.c_str(), &connection, flags, nullptr) != SQLITE_OK) {
    Failure failure("cannot open the case " + path.string() + ": " +
                    (connection != nullptr ? OneLine(sqlite3_errmsg(connection))
                                           : std::string("out of memory")));
    sqlite3_close(connection);
    return failure;
  }
  for (const ReadingLimit& limit : kReadingLimits) {
    sqlite3_limit(connection, limit.which, limit.most);
  }
  TrustNothingOfTheSchema(connection);
  sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_busy_timeout(connection, kBusyTimeoutMilliseconds);
  sqlite3_extended_result_codes(connection, 1);
  SqliteConnection opened(connection);
  opened.work_ = std::make_unique<StatementWork>();
  opened.work_->mostSteps = mostInstructions / kInstructionsPerProgressCall;
  sqlite3_progress_handler(
      connection, kInstructionsPerProgressCall,
      [](void* work) {
        StatementWork& counted = *static_cast<StatementWork*>(work);
        return ++counted.steps > counted.mostSteps ? 1 : 0;
      },
      opened.work_.get());
  if (const Status set = opened.Execute("PRAGMA query_only = ON; PRAGMA trusted_schema = OFF; "
                                        "PRAGMA mmap_size = 0; PRAGMA cell_size_check = ON");
      !set) {
    return Failure("cannot open the case " + path.string() + ": " + set.Error());
  }
  return opened;
}

SqliteConnection::~SqliteConnection() {
  cached_.clear();  // a connection with statements left does not close
  sqlite3_close(connection_);
}

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      work_(std::move(other.work_)),
      commitTarget_(std::move(other.commitTarget_)),
      cached_(std::move(other.cached_)) {}

Status SqliteConnection::Execute(const char* sql) {
  char* message = nullptr;
  if (work_ != nullptr) work_->steps = 0;
  if (sqlite3_exec(connection_, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
  Failure failure(work_ != nullptr && work_->steps > work_->mostSteps
                      ? SqliteStatement(connection_, nullptr, work_.get()).ErrorMessage()
                  : message != nullptr ? OneLine(message)
                                       : OneLine(sqlite3_errmsg(connection_)));
  sqlite3_free(message);
  return failure;
}

Expected<SqliteStatement> SqliteConnection::Prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection_, sql, -1, &statement, nullptr) != SQLITE_OK) {
    Failure failure(OneLine(sqlite3_errmsg(connection_)));
    sqlite3_finalize(statement);
    return failure;
  }
  if (work_ != nullptr) work_->steps = 0;
  return SqliteStatement(connection_, statement, work_.get());
}

Expected<SqliteStatement*> SqliteConnection::Cached(const char* sql) {
  if (const auto found = cached_.find(sql); found != cached_.end()) {
    found->second->Reset();
    return found->second.get();
  }
  Expected<SqliteStatement> statement = Prepare(sql);
  if (!statement) return statement.TakeFailure();
  auto& kept = cached_[sql];
  kept = std::make_unique<SqliteStatement>(std::move(*statement));
  return kept.get();
}

int64_t SqliteConnection::LastInsertId() const { return sqlite3_last_insert_rowid(connection_); }

int64_t SqliteConnection::Changes() const { return sqlite3_changes64(connection_); }

std::string SqliteConnection::ErrorMessage() const { return OneLine(sqlite3_errmsg(connection_)); }

Expected<fts5_api*> SqliteConnection::FullTextInterface() {
  // The extension hands its interface out through a pointer bound to this one statement.
  fts5_api* api = nullptr;
  Expected<SqliteStatement> query = Prepare("SELECT fts5(?1)");
  if (!query) return query.TakeFailure();
  sqlite3_bind_pointer(query->statement_, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  query->Step();
  if (api == nullptr) return Failure("SQLite's full-text extension is missing");
  return api;
}

bool SqliteConnection::CheckpointPassively(int& logFrames, int& copiedFrames) {
  return sqlite3_wal_checkpoint_v2(connection_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames,
                                   &copiedFrames) == SQLITE_OK;
}

bool SqliteConnection::CheckpointAndEmptyTheLog() {
  return sqlite3_wal_checkpoint_v2(connection_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                   nullptr) == SQLITE_OK;
}

void SqliteConnection::SetCommitHook(CommitHook hook, void* context) {
  if (hook == nullptr) {
    sqlite3_wal_hook(connection_, nullptr, nullptr);
    commitTarget_.reset();
    return;
  }
  commitTarget_ = std::make_unique<CommitTarget>(CommitTarget{hook, context});
  sqlite3_wal_hook(
      connection_,
      [](void* target, sqlite3*, const char*, int logFrames) {
        const CommitTarget& to = *static_cast<const CommitTarget*>(target);
        to.hook(to.context, logFrames);
        return SQLITE_OK;
      },
      commitTarget_.get());
}

}  // namespace imarchive
