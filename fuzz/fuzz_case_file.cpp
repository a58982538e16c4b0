// SPDX-License-Identifier: Apache-2.0
// Fuzz target: a case file changed anywhere (its header, its schema, its tables, the full-text
// index's shadow tables, the write-ahead log beside it) read as search and report read it:
// CaseDatabase::OpenForReading, then every source and its messages, then searches through
// both full-text tables. It checks that
//   - the case is refused in one sentence, or read, and no statement runs for ever (the
//     reading connection bounds the work of each);
//   - no byte of the case, of its log or of the log's index changes, and no file appears
//     beside them;
//   - a case that opens has a schema of its version: it answers the reads of search and
//     report, or fails them with a sentence.
//
// Input: one byte of flags (1: the case with a write-ahead log beside it, which holds its
// second source, and the log's index, zeroed as a copy without its writer's would be; 2: the
// offsets count from the log's first byte), then any number of patches, each a 4-byte
// little-endian offset into the case's bytes followed by those of the log, a byte of length,
// and that many bytes written there.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "case/case_database.h"
#include "case/search_query.h"
#include "case/unspaced_script.h"
#include "case/word_tokens.h"
#include "fuzz_check.h"

namespace imarchive::fuzzing {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kFlagWithLog = 1;
constexpr uint8_t kFlagOffsetsInLog = 2;
constexpr std::size_t kLogIndexBytes = 32768;
constexpr std::size_t kMostMessagesRead = 64;

std::vector<uint8_t> FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good(), "a file of the case is written");
}

void AddTexts(CaseDatabase& database, int64_t run, const char* partner,
              const std::vector<std::string>& texts) {
  Expected<std::unique_ptr<WordTokenizer>> made = WordTokenizer::Make();
  FUZZ_CHECK(made.HasValue(), "a word tokenizer is made");
  const std::unique_ptr<WordTokenizer> tokenizer = std::move(*made);
  CaseSource source;
  source.profile = "/profile";
  source.path = std::string("Archive/Messages/") + partner + "/20070315-me.dat";
  source.sha256 = std::string(64, 'a');
  source.modified = "2007-03-15T12:00:00Z";
  source.folder = "Messages";
  source.partner = partner;
  source.localUser = "me";
  source.anomalies = "[]";
  std::vector<CaseMessage> messages;
  ArchiveWords words;
  int64_t offset = 0;
  for (const std::string& text : texts) {
    messages.push_back({offset, 1173960000 + offset, "Message Sent", "outgoing", "me", text,
                        HasUnspacedScript(text)});
    tokenizer->Add(text, words);
    offset += 40;
  }
  FUZZ_CHECK(database.AddSource(run, source, messages, &words, kSeenNew).HasValue(),
             "a source is added");
}

// The case every input changes, made once for the process in a folder of its own: the whole
// case in one file, and the same case with its second source still in its write-ahead log.
struct BaseCase {
  fs::path folder;
  std::vector<uint8_t> whole;
  std::vector<uint8_t> beforeLog;
  std::vector<uint8_t> log;
};

BaseCase MakeBase() {
  BaseCase base;
  std::error_code status;
  base.folder = fs::temp_directory_path(status) / ("fuzz_case_file." + std::to_string(getpid()));
  fs::remove_all(base.folder, status);
  fs::create_directories(base.folder, status);
  FUZZ_CHECK(!status, "a folder for the case is made");
  const fs::path made = base.folder / "made.sqlite";
  {
    Expected<CaseDatabase> database = CaseDatabase::Open(made);
    FUZZ_CHECK(database.HasValue(), "a case is made");
    const Expected<int64_t> run = database->BeginRun({"fuzz", "fuzz", "fuzz", "now"});
    FUZZ_CHECK(run.HasValue(), "a run begins");
    AddTexts(*database, *run, "buddy", {"Café at noon", "the first half", "東京で会いましょう"});
    FUZZ_CHECK(database->EndRun(*run, "now", "complete").HasValue(), "the run ends");
  }
  base.whole = FileBytes(made);
  {
    Expected<CaseDatabase> database = CaseDatabase::Open(made);
    FUZZ_CHECK(database.HasValue(), "the case opens again");
    const Expected<int64_t> run = database->BeginRun({"fuzz", "fuzz", "fuzz", "now"});
    FUZZ_CHECK(run.HasValue(), "a second run begins");
    AddTexts(*database, *run, "room", {"last half of the meeting", "สวัสดี ครับ"});
    // Read while the writer still holds the log, which it would merge when it closes.
    base.beforeLog = FileBytes(made);
    base.log = FileBytes(made.string() + "-wal");
  }
  fs::remove(made, status);
  return base;
}

const BaseCase& Base() {
  // One case for the process: libFuzzer runs the inputs one at a time.
  static const BaseCase base = MakeBase();
  return base;
}

void ReadAsSearchAndReportDo(CaseDatabase& database) {
  const Expected<std::vector<CaseSource>> sources = database.AllSources();
  if (!sources) return;
  std::size_t read = 0;
  for (const CaseSource& source : *sources) {
    if (++read > kMostMessagesRead) break;
    const Expected<std::vector<CaseMessage>> messages =
        database.MessagesOf(source.id, EntryFilter{});
    if (!messages) return;
  }
  for (const char* query : {"half", "caf*", "東京", "\"first half\" OR meeting"}) {
    for (const bool byRank : {false, true}) {
      const SearchRequest request{query, EntryFilter{}, 8, byRank, {}};
      [[maybe_unused]] const Expected<SearchAnswer> answer =
          RunSearch(database.connection(), request);
    }
  }
}

}  // namespace
}  // namespace imarchive::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace imarchive;
  using namespace imarchive::fuzzing;
  if (size == 0) return 0;
  const BaseCase& base = Base();
  const bool withLog = (data[0] & kFlagWithLog) != 0;
  std::vector<uint8_t> caseBytes = withLog ? base.beforeLog : base.whole;
  std::vector<uint8_t> logBytes = withLog ? base.log : std::vector<uint8_t>{};
  for (std::size_t at = 1; at + 5 <= size;) {
    const uint32_t offset =
        static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
        static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
    const std::size_t length = data[at + 4];
    const std::size_t start =
        (data[0] & kFlagOffsetsInLog) != 0 ? caseBytes.size() + offset : std::size_t{offset};
    at += 5;
    for (std::size_t i = 0; i < length && at < size; ++i, ++at) {
      const std::size_t place = start + i;
      if (place < caseBytes.size()) {
        caseBytes[place] = data[at];
      } else if (place - caseBytes.size() < logBytes.size()) {
        logBytes[place - caseBytes.size()] = data[at];
      }
    }
  }
  const fs::path path = base.folder / "case.sqlite";
  WriteBytes(path, caseBytes);
  if (withLog) {
    WriteBytes(path.string() + "-wal", logBytes);
    WriteBytes(path.string() + "-shm", std::vector<uint8_t>(kLogIndexBytes, 0));
  }
  const std::vector<uint8_t> logIndexBytes =
      withLog ? FileBytes(path.string() + "-shm") : std::vector<uint8_t>{};
  {
    Expected<CaseDatabase> database = CaseDatabase::OpenForReading(path);
    if (database) {
      ReadAsSearchAndReportDo(*database);
    } else {
      if (database.Error().empty() || database.Error().find('\n') != std::string::npos) {
        std::fprintf(stderr, "refused: [%s]\n", database.Error().c_str());
      }
      FUZZ_CHECK(!database.Error().empty() && database.Error().find('\n') == std::string::npos,
                 "a case that is refused is refused in one sentence");
    }
  }
  FUZZ_CHECK(FileBytes(path) == caseBytes, "the case keeps every byte");
  std::error_code status;
  if (withLog) {
    FUZZ_CHECK(FileBytes(path.string() + "-wal") == logBytes, "the log keeps every byte");
    FUZZ_CHECK(FileBytes(path.string() + "-shm") == logIndexBytes,
               "the log's index keeps every byte");
  } else {
    FUZZ_CHECK(!fs::exists(path.string() + "-wal", status), "no log appears beside the case");
    FUZZ_CHECK(!fs::exists(path.string() + "-shm", status), "no index appears beside the case");
  }
  FUZZ_CHECK(!fs::exists(path.string() + "-journal", status), "no journal appears");
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix, status);
  return 0;
}
