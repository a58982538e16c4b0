// SPDX-License-Identifier: Apache-2.0
#include "case_messages.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <tuple>

namespace imarchive::testing {

// Reads the case over a read-only connection, copies each message with its source's facts, and
// orders the copies in memory.
std::vector<CaseMessage> CaseMessages(const std::filesystem::path& casePath) {
  std::vector<CaseMessage> messages;
  sqlite3* connection = nullptr;
  // ASSERT needs a void function; after a failed EXPECT the null statement ends the loop at once
  // and the result is empty.
  EXPECT_EQ(sqlite3_open_v2(casePath.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(connection,
                               "SELECT m.time, s.partner, m.sender, m.direction, m.kind, s.folder,"
                               " s.path, s.version, m.offset, m.text FROM messages AS m"
                               " JOIN sources AS s ON s.id = m.source",
                               -1, &statement, nullptr),
            SQLITE_OK);
  // SQL NULL becomes an empty string; the copy outlives the next step, which invalidates SQLite's
  // pointer.
  auto text = [&](int column) {
    const unsigned char* value = sqlite3_column_text(statement, column);
    return std::string(value != nullptr ? reinterpret_cast<const char*>(value) : "");
  };
  while (sqlite3_step(statement) == SQLITE_ROW) {
    // The SELECT's columns follow CaseMessage's field order, so change both together.
    messages.push_back({sqlite3_column_int64(statement, 0), text(1), text(2), text(3), text(4),
                        text(5), text(6), sqlite3_column_int64(statement, 7),
                        sqlite3_column_int64(statement, 8), text(9)});
  }
  // An unfinalized statement would make sqlite3_close return SQLITE_BUSY.
  sqlite3_finalize(statement);
  sqlite3_close(connection);
  // The query has no ORDER BY; messages of one source with equal times fall back to offset.
  std::sort(messages.begin(), messages.end(), [](const CaseMessage& a, const CaseMessage& b) {
    return std::tie(a.time, a.path, a.version, a.offset) <
           std::tie(b.time, b.path, b.version, b.offset);
  });
  return messages;
}

}  // namespace imarchive::testing
