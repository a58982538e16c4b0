// SPDX-License-Identifier: Apache-2.0
#include "case/sqlite_handle.h"

#include <sqlite3.h>

#include <utility>

#include "platform/file_system.h"

namespace imarchive {
namespace {

// How long a connection waits for another one's write lock before it gives up.
constexpr int kBusyTimeoutMilliseconds = 60000;

}  // namespace

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : connection_(other.connection_),
      statement_(std::exchange(other.statement_, nullptr)),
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

std::string SqliteStatement::ErrorMessage() const { return sqlite3_errmsg(connection_); }

void SqliteStatement::Reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  failed_ = false;
}

void SqliteStatement::Rerun() {
  sqlite3_reset(statement_);
  failed_ = false;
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
                    (connection != nullptr ? sqlite3_errmsg(connection) : "out of memory"));
    sqlite3_close(connection);
    return failure;
  }
  sqlite3_busy_timeout(connection, kBusyTimeoutMilliseconds);
  sqlite3_extended_result_codes(connection, 1);
  return SqliteConnection(connection);
}

SqliteConnection::~SqliteConnection() {
  cached_.clear();  // a connection with statements left does not close
  sqlite3_close(connection_);
}

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      commitTarget_(std::move(other.commitTarget_)),
      cached_(std::move(other.cached_)) {}

Status SqliteConnection::Execute(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(connection_, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
  Failure failure(message != nullptr ? message : sqlite3_errmsg(connection_));
  sqlite3_free(message);
  return failure;
}

Expected<SqliteStatement> SqliteConnection::Prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection_, sql, -1, &statement, nullptr) != SQLITE_OK) {
    Failure failure(sqlite3_errmsg(connection_));
    sqlite3_finalize(statement);
    return failure;
  }
  return SqliteStatement(connection_, statement);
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

std::string SqliteConnection::ErrorMessage() const { return sqlite3_errmsg(connection_); }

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
