// SPDX-License-Identifier: Apache-2.0
// A thin owner of an SQLite connection and its prepared statements. Every value reaches SQL
// as a bound parameter; statement texts are constants of the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/expected.h"

struct sqlite3;
struct sqlite3_stmt;
struct fts5_api;

namespace imarchive {

// The work of the statement that runs now on a reading connection, counted by SQLite's
// progress handler and started again with each statement.
struct StatementWork {
  uint64_t steps = 0;  // virtual machine instructions, in the handler's units
  uint64_t mostSteps = 0;
};

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* connection, sqlite3_stmt* statement, StatementWork* work = nullptr)
      : connection_(connection), statement_(statement), work_(work) {}
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&&) = delete;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Parameters count from 1.
  SqliteStatement& Bind(int index, int64_t value);
  SqliteStatement& Bind(int index, std::string_view text);
  SqliteStatement& Bind(int index, const std::optional<int64_t>& value);
  SqliteStatement& BindNull(int index);
  // Binds `text`, or NULL when it is empty.
  SqliteStatement& BindOrNull(int index, std::string_view text);
  // Binds `text` without copying it: it must stay as it is until the next Reset() or the
  // statement's end (for a bulk insert, whose rows are held until they are written).
  SqliteStatement& BindUncopied(int index, std::string_view text);

  // True while there is a row; false at the end; false with `failed()` on an error.
  bool Step();
  bool failed() const { return failed_; }
  std::string ErrorMessage() const;
  void Reset();
  // Resets it for another run with the parameters as they are bound: for a bulk insert, which
  // binds every parameter again for each row (and so need not clear them first).
  void Rerun();

  int64_t Integer(int column) const;
  std::string Text(int column) const;
  // The same without a copy: valid until the statement steps, resets or reads the column as
  // another type.
  std::string_view TextView(int column) const;
  bool IsNull(int column) const;

 private:
  friend class SqliteConnection;
  sqlite3* connection_;
  sqlite3_stmt* statement_;
  StatementWork* work_;  // the connection's, on a reading connection; or null
  bool failed_ = false;
};

class SqliteConnection {
 public:
  // Tells SQLite not to keep its memory statistics, which take a lock and a count on every
  // allocation (3 % of the index's writer) and which nothing here reads. Only before the
  // process's first connection; later it does nothing.
  static void KeepNoMemoryStatistics();
  // Opens (and with `create`, creates) the database at `path`. The connection runs no
  // trigger and reads no view, and the schema is trusted with nothing (SQLite's defensive
  // mode, trusted_schema off).
  static Expected<SqliteConnection> Open(const std::filesystem::path& path, bool create);
  // How a database is read without writing anything.
  enum class Reading {
    // Only the database file itself, with no lock and no side file: for a database beside
    // which there is no write-ahead log, or one that could be read only by making its index.
    FileAlone,
    // The file and the transactions committed in its write-ahead log, through the log's
    // existing index (-shm) opened read-only, as SQLite reads a log it must not change.
    WithLog,
  };
  // Opens the database at `path` for reading only, as outside data: read-only at the system's
  // level and SQLite's (query_only), no trigger, view or extension, the schema trusted with
  // nothing, lengths and depths limited, and every statement stopped after a bounded amount
  // of work, so that no database makes a reader write, run code or loop for ever.
  // `mostInstructions` bounds each statement's instructions of SQLite's virtual machine (the
  // default: more than any statement over a case made by imarchive needs).
  static Expected<SqliteConnection> OpenForReading(const std::filesystem::path& path,
                                                   Reading reading,
                                                   uint64_t mostInstructions = uint64_t{1} << 32);
  ~SqliteConnection();
  SqliteConnection(SqliteConnection&& other) noexcept;
  SqliteConnection& operator=(SqliteConnection&&) = delete;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Runs constant SQL.
  Status Execute(const char* sql);
  // Prepares constant SQL.
  Expected<SqliteStatement> Prepare(const char* sql);
  // The statement of constant SQL, prepared the first time its text is asked for and kept
  // for the connection's life; later calls give it back reset, its parameters unbound. A
  // search prepares the same few statements for every query, and preparing is most of what a
  // query on a small case costs. A failure when the SQL does not prepare. The
  // statement stays valid while the connection is open; one caller at a time may use it.
  Expected<SqliteStatement*> Cached(const char* sql);
  int64_t LastInsertId() const;
  // The rows the last statement that wrote inserted, changed or deleted.
  int64_t Changes() const;
  std::string ErrorMessage() const;
  // The full-text extension's interface on this connection (to find and add tokenizers);
  // a failure when SQLite was built without it.
  Expected<fts5_api*> FullTextInterface();

  // Copies what it can of the write-ahead log into the database without waiting for other
  // connections (a passive checkpoint); false when it could not. `logFrames` is the log's
  // length in pages, `copiedFrames` how many of them are in the database now.
  bool CheckpointPassively(int& logFrames, int& copiedFrames);
  // Copies all of the write-ahead log into the database and empties the log, waiting (as
  // long as the busy timeout) for readers of older states to finish; false when it could not.
  // Readers never merge a log, so a writer leaves none behind it: a reader open when the
  // writer closes would otherwise keep the log, and its index, beside the case.
  bool CheckpointAndEmptyTheLog();
  // Calls `hook(context, logFrames)` after each commit of this connection, with the pages then
  // in the write-ahead log, in place of SQLite's automatic checkpoint; with a null `hook` this
  // connection makes no checkpoint until it closes.
  using CommitHook = void (*)(void* context, int logFrames);
  void SetCommitHook(CommitHook hook, void* context);

 private:
  struct CommitTarget {
    CommitHook hook;
    void* context;
  };
  explicit SqliteConnection(sqlite3* connection) : connection_(connection) {}
  sqlite3* connection_;
  std::unique_ptr<StatementWork> work_;         // on a reading connection: where the handler counts
  std::unique_ptr<CommitTarget> commitTarget_;  // where the commit hook points: moves along
  // Keyed by the address of the SQL text: statement texts are constants of the program.
  std::unordered_map<const char*, std::unique_ptr<SqliteStatement>> cached_;
};

}  // namespace imarchive
