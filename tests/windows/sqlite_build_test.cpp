// SPDX-License-Identifier: Apache-2.0
// The SQLite the Windows tool is built with, checked for what the case index relies on:
// full-text search whose words match without their accents, a trigram index that finds a
// substring of text written without spaces, JSON arrays as tables (a search highlights the
// hits it shows from a list of their ids), and a library safe to use from several threads.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace {

struct ConnectionCloser {
  void operator()(sqlite3* connection) const { sqlite3_close(connection); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

Connection OpenInMemory() {
  sqlite3* connection = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &connection), SQLITE_OK);
  return Connection(connection);
}

void Execute(sqlite3* connection, const char* sql) {
  char* message = nullptr;
  const int status = sqlite3_exec(connection, sql, nullptr, nullptr, &message);
  const std::string reason = message != nullptr ? message : "";
  sqlite3_free(message);
  ASSERT_EQ(status, SQLITE_OK) << sql << ": " << reason;
}

// The rowids of `table`'s rows that match `query`, in rowid order, as "1,3".
std::string Matches(sqlite3* connection, const std::string& table, const std::string& query) {
  const std::string sql =
      "SELECT rowid FROM " + table + " WHERE " + table + " MATCH ? ORDER BY rowid";
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
      << sqlite3_errmsg(connection);
  sqlite3_bind_text(statement, 1, query.c_str(), -1, SQLITE_TRANSIENT);
  std::string rows;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    if (!rows.empty()) rows += ',';
    rows += std::to_string(sqlite3_column_int64(statement, 0));
  }
  sqlite3_finalize(statement);
  return rows;
}

TEST(SqliteBuild, LibraryIsTheOneItsHeaderDescribesAndIsThreadSafe) {
  EXPECT_STREQ(sqlite3_libversion(), SQLITE_VERSION);
  EXPECT_EQ(sqlite3_threadsafe(), 1);  // serialized: the index is written from worker threads
  EXPECT_EQ(sqlite3_compileoption_used("ENABLE_FTS5"), 1);
}

// A connection with the table `words`, indexed as the case's words are, of three texts.
Connection WithWords() {
  Connection connection = OpenInMemory();
  Execute(connection.get(),
          "CREATE VIRTUAL TABLE words USING fts5(text, tokenize = 'unicode61 remove_diacritics 2');"
          "INSERT INTO words (rowid, text) VALUES (1, 'Café au lait'), (2, 'cafeteria'),"
          " (3, 'Ça va? On se voit au CAFÉ');");
  return connection;
}

TEST(SqliteBuild, WordIndexMatchesWordsWithoutTheirDiacritics) {
  const Connection connection = WithWords();
  EXPECT_EQ(Matches(connection.get(), "words", "cafe"), "1,3");
  EXPECT_EQ(Matches(connection.get(), "words", "ca"), "3");
  EXPECT_EQ(Matches(connection.get(), "words", "cafe*"), "1,2,3");
}

TEST(SqliteBuild, HighlightsTheMatchesOfTheRowsOfAJsonList) {
  const Connection connection = WithWords();
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(connection.get(),
                               "SELECT group_concat(marked, '|') FROM (SELECT highlight(words,"
                               " 0, '[', ']') AS marked FROM words WHERE words MATCH 'cafe*'"
                               " AND rowid >= 1 AND rowid <= 3 AND +rowid IN"
                               " (SELECT value FROM json_each('[1,3]')) ORDER BY rowid)",
                               -1, &statement, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(connection.get());
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
               "[Café] au lait|Ça va? On se voit au [CAFÉ]");
  sqlite3_finalize(statement);
}

TEST(SqliteBuild, TrigramIndexFindsSubstringsOfUnspacedText) {
  const Connection connection = OpenInMemory();
  Execute(connection.get(),
          "CREATE VIRTUAL TABLE trigrams USING fts5(text, tokenize = 'trigram');"
          "INSERT INTO trigrams (rowid, text) VALUES (1, '明日は東京タワーに行きます'),"
          " (2, '京都に行きました'), (3, 'Café au lait');");
  EXPECT_EQ(Matches(connection.get(), "trigrams", "\"東京タワー\""), "1");
  EXPECT_EQ(Matches(connection.get(), "trigrams", "\"に行き\""), "1,2");
  EXPECT_EQ(Matches(connection.get(), "trigrams", "\"fé a\""), "3");
}

}  // namespace
