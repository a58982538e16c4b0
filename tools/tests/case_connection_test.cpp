// SPDX-License-Identifier: Apache-2.0
// The reading connection of a case, through its C++ interface: whatever a database holds or
// a statement asks, it writes nothing, reads no view, and stops a statement that would run
// for ever.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "case/sqlite_handle.h"
#include "host_test_support.h"

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::host::testing::ScratchFolder;

// A database with a table, a view and a trigger, as a hostile case might hold them.
fs::path MakeDatabase(const ScratchFolder& scratch) {
  const fs::path path = scratch.path() / "hostile.sqlite";
  sqlite3* connection = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &connection), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(connection,
                         "CREATE TABLE t (x); INSERT INTO t VALUES (1); "
                         "CREATE VIEW v AS SELECT x FROM t; "
                         "CREATE TRIGGER wipe AFTER INSERT ON t BEGIN DELETE FROM t; END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(connection);
  return path;
}

// What a statement gives on the reading connection: its first value, or "error: " and why.
std::string Answer(SqliteConnection& connection, const char* sql) {
  Expected<SqliteStatement> statement = connection.Prepare(sql);
  if (!statement) return "error: " + statement.Error();
  if (statement->Step()) return statement->Text(0);
  return statement->failed() ? "error: " + statement->ErrorMessage() : "no row";
}

TEST(CaseConnection, ReadsTablesOnlyAndWritesNothing) {
  const ScratchFolder scratch;
  const fs::path path = MakeDatabase(scratch);
  for (const SqliteConnection::Reading reading :
       {SqliteConnection::Reading::FileAlone, SqliteConnection::Reading::WithLog}) {
    Expected<SqliteConnection> connection = SqliteConnection::OpenForReading(path, reading);
    if (reading == SqliteConnection::Reading::WithLog && !connection) continue;  // no log
    ASSERT_TRUE(connection) << connection.Error();
    EXPECT_EQ(Answer(*connection, "SELECT x FROM t"), "1");
    EXPECT_NE(Answer(*connection, "SELECT x FROM v").find("error: "), std::string::npos);
    for (const char* write : {"INSERT INTO t VALUES (2)", "CREATE TABLE u (y)", "DELETE FROM t",
                              "PRAGMA user_version = 9", "ATTACH 'other.sqlite' AS other"}) {
      EXPECT_NE(Answer(*connection, write).find("error: "), std::string::npos) << write;
    }
    EXPECT_EQ(Answer(*connection, "SELECT count(*) FROM t"), "1");
  }
  EXPECT_FALSE(fs::exists(path.string() + "-journal"));
  EXPECT_FALSE(fs::exists(path.string() + "-wal"));
  EXPECT_FALSE(fs::exists(scratch.path() / "other.sqlite"));
}

TEST(CaseConnection, StopsAStatementThatWouldRunForEver) {
  const ScratchFolder scratch;
  const fs::path path = MakeDatabase(scratch);
  // A bound far below the default, so that the test is quick.
  Expected<SqliteConnection> connection =
      SqliteConnection::OpenForReading(path, SqliteConnection::Reading::FileAlone, 1 << 24);
  ASSERT_TRUE(connection) << connection.Error();
  EXPECT_EQ(Answer(*connection,
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                   "SELECT count(*) FROM n"),
            "error: a statement ran longer than any over a case made by imarchive (a case "
            "made to loop?), and was stopped");
  // The next statement has its own bound.
  EXPECT_EQ(Answer(*connection, "SELECT count(*) FROM t"), "1");
}

}  // namespace
}  // namespace imarchive::testing
