// SPDX-License-Identifier: Apache-2.0
// Fuzz target: the words of messages as the case index's readers find them, handed by the
// writer to the full-text index in place of SQLite tokenizing the text itself. It checks that
//   - the index holds exactly the terms, rows and positions of a second full-text table over
//     the same texts filled by SQLite's own tokenizer alone (the fts5vocab instances of both
//     are the same);
//   - FTS5's integrity check, which tokenizes every row's text again and compares it with
//     the index, passes.
//
// Input: the messages' texts, one per line (any bytes, well-formed UTF-8 or not).
//
// One case serves every input of the process, emptied after each: making a case (its tables,
// the full-text tables, the comparison's tables) is most of the work of a small input.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "case/case_database.h"
#include "case/unspaced_script.h"
#include "case/word_tokens.h"
#include "fuzz_check.h"

namespace imarchive::fuzzing {
namespace {

// The same texts through SQLite's tokenizer alone: this connection's tokenizer of that name
// hands prepared words over only for a text it was told to expect, and it is told of none.
// The comparison's tables live in the temporary schema, so the case's own stays as it is.
constexpr const char* kPlainTable = R"sql(
CREATE VIRTUAL TABLE temp.plain_words USING fts5(
  text, content = 'messages', content_rowid = 'id',
  tokenize = 'unicode61 remove_diacritics 2');
CREATE VIRTUAL TABLE temp.prepared_terms USING fts5vocab(main, message_words, instance);
CREATE VIRTUAL TABLE temp.plain_terms USING fts5vocab(temp, plain_words, instance);
)sql";
constexpr const char* kFillPlainTable =
    "INSERT INTO plain_words (rowid, text) SELECT id, text FROM messages";
// Back to an empty case: the full-text tables emptied by their own command (their content is
// the messages' table), then every row of the case's tables.
constexpr const char* kEmptyCase = R"sql(
INSERT INTO plain_words (plain_words) VALUES ('delete-all');
INSERT INTO message_words (message_words) VALUES ('delete-all');
INSERT INTO message_trigrams (message_trigrams) VALUES ('delete-all');
DELETE FROM observations;
DELETE FROM source_spans;
DELETE FROM messages;
DELETE FROM sources;
)sql";
constexpr const char* kDifferentTerms =
    "SELECT (SELECT count(*) FROM (SELECT term, doc, col, offset FROM prepared_terms EXCEPT "
    "SELECT term, doc, col, offset FROM plain_terms)) + (SELECT count(*) FROM (SELECT term, "
    "doc, col, offset FROM plain_terms EXCEPT SELECT term, doc, col, offset FROM "
    "prepared_terms))";
constexpr const char* kSameCount =
    "SELECT (SELECT count(*) FROM prepared_terms) = (SELECT count(*) FROM plain_terms)";
constexpr const char* kIntegrityCheck =
    "INSERT INTO message_words (message_words, rank) VALUES ('integrity-check', 1)";

int64_t Answer(SqliteConnection& connection, const char* sql) {
  Expected<SqliteStatement> query = connection.Prepare(sql);
  FUZZ_CHECK(query.HasValue(), "the comparison prepares");
  FUZZ_CHECK(query->Step(), "the comparison answers");
  return query->Integer(0);
}

struct SharedCase {
  SharedCase() : database(CaseDatabase::Open(":memory:")) {
    FUZZ_CHECK(database.HasValue(), "an in-memory case opens");
    Expected<std::unique_ptr<WordTokenizer>> made = WordTokenizer::Make();
    FUZZ_CHECK(made.HasValue(), "a word tokenizer is made");
    tokenizer = std::move(*made);
    const Expected<int64_t> begun = database->BeginRun({"fuzz", "fuzz", "fuzz", "now"});
    FUZZ_CHECK(begun.HasValue(), "a run begins");
    run = *begun;
    FUZZ_CHECK(database->connection().Execute(kPlainTable).HasValue(),
               "the table of SQLite's own words is made");
  }
  Expected<CaseDatabase> database;
  std::unique_ptr<WordTokenizer> tokenizer;
  int64_t run = 0;
};

SharedCase& Shared() {
  // libFuzzer runs the inputs one at a time, each leaving the case empty.
  static SharedCase shared;
  return shared;
}

}  // namespace
}  // namespace imarchive::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace imarchive;
  using namespace imarchive::fuzzing;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  SharedCase& shared = Shared();
  Expected<CaseDatabase>& database = shared.database;
  WordTokenizer* tokenizer = shared.tokenizer.get();

  std::vector<CaseMessage> messages;
  ArchiveWords words;
  int64_t offset = 0;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    const std::string text(input.substr(start, end - start));
    messages.push_back(
        {offset++, 0, "Message Sent", "outgoing", "me", text, HasUnspacedScript(text)});
    tokenizer->Add(text, words);
    start = end + 1;
  }
  CaseSource source;
  source.profile = "/profile";
  source.path = "Messages/buddy/20070315-me.dat";
  source.sha256 = std::string(64, 'a');
  source.modified = "2007-03-15T12:00:00Z";
  source.folder = "Messages";
  source.partner = "buddy";
  source.localUser = "me";
  source.anomalies = "[]";
  FUZZ_CHECK(database->AddSource(shared.run, source, messages, &words, kSeenNew).HasValue(),
             "the messages are added");

  SqliteConnection& connection = database->connection();
  FUZZ_CHECK(connection.Execute(kFillPlainTable).HasValue(), "SQLite's own words are found");
  FUZZ_CHECK(Answer(connection, kSameCount) == 1, "as many words as SQLite's own tokenizer finds");
  FUZZ_CHECK(Answer(connection, kDifferentTerms) == 0,
             "the same words at the same places as SQLite's own tokenizer finds");
  FUZZ_CHECK(connection.Execute(kIntegrityCheck).HasValue(), "FTS5's integrity check passes");
  FUZZ_CHECK(connection.Execute(kEmptyCase).HasValue(), "the case is emptied for the next input");
  return 0;
}
