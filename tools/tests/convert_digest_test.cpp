// SPDX-License-Identifier: Apache-2.0
// convert -o FILE hashes the archive while it writes the document, and fills the SHA-256 into
// the title block afterwards: the file it leaves is, byte for byte, what convert writes to
// standard output, whose digest is known before the first byte is written; and that digest is
// the archive's own, hashed here apart. A failed hash fails the conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "evidence/hash_alongside.h"
#include "evidence/sha256.h"
#include "host_test_support.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::fixtures::ArchiveBuilder;
using imfilter::fixtures::kMessageKind;
using imfilter::host::testing::ScratchFolder;

constexpr uint32_t kMorning = 1173949200;  // 2007-03-15T09:00:00Z

std::vector<uint8_t> Conversation() {
  ArchiveBuilder archive("alice");
  for (uint32_t i = 0; i < 40; ++i) {
    archive.Message(kMorning + i * 30, kMessageKind, i % 2, "Message " + std::to_string(i));
  }
  return archive.bytes();
}

TEST(ConvertDigestTest, AFileIsWhatStandardOutputGets) {
  ScratchFolder scratch;
  const std::vector<uint8_t> whole = Conversation();
  std::vector<uint8_t> cut(whole.begin(), whole.end() - 5);
  std::vector<uint8_t> junk = whole;
  junk.insert(junk.end(), {'j', 'u', 'n', 'k', 0, 1});
  struct Fixture {
    const char* what;
    fs::path archive;
  };
  // The partner's names hold the placeholder's letters: the first, and then all of them (the
  // hash then comes before the document, on the reading thread).
  const std::vector<Fixture> fixtures{
      {"a sample archive", SampleArchive()},
      {"a sound archive", scratch.WriteArchive(whole, "bob", "alice", "20070315")},
      {"a record cut by the end", scratch.WriteArchive(cut, "carol", "alice", "20070315")},
      {"a junk tail", scratch.WriteArchive(junk, "dmitri", "alice", "20070315")},
      {"a day its records are not of", scratch.WriteArchive(whole, "erin", "alice", "20070101")},
      {"a partner named with Z", scratch.WriteArchive(whole, "Zed", "alice", "20070315")},
      {"a partner named with every letter",
       scratch.WriteArchive(whole, "ZQXJKVWzqxjkvw", "alice", "20070315")},
  };
  const fs::path out = scratch.path() / "out";
  fs::create_directories(out);
  for (const Fixture& fixture : fixtures) {
    const std::string digest = *Sha256OfFile(fixture.archive);
    for (const char* format : {"text", "html", "rtf"}) {
      SCOPED_TRACE(std::string(fixture.what) + ", " + format);
      const ToolRun printed = RunImarchive({"convert", fixture.archive.string(), "--to", format});
      const fs::path file = out / (std::string("document.") + format);
      const ToolRun written =
          RunImarchive({"convert", fixture.archive.string(), "--to", format, "-o", file.string()});
      EXPECT_EQ(written.exitCode, printed.exitCode);
      EXPECT_EQ(written.err, printed.err);
      EXPECT_EQ(written.out, "");
      const std::string document = ReadFile(file);
      EXPECT_TRUE(document == printed.out) << document.substr(0, 2000);
      EXPECT_NE(document.find(digest), std::string::npos);
      // Nothing else is left beside it.
      EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
      fs::remove(file);
    }
  }
}

// Bytes that fail to read from `failAt` on, or end there.
class FailingBytes final : public ByteSource {
 public:
  FailingBytes(std::string bytes, uint64_t size, uint64_t failAt, bool fail)
      : bytes_(std::move(bytes)), size_(size), failAt_(failAt), fail_(fail) {}
  Expected<std::size_t> ReadAt(uint64_t offset, char* data, std::size_t size) const override {
    if (offset >= failAt_) {
      if (fail_) return Failure("cannot read the archive: Input/output error");
      return std::size_t{0};
    }
    const std::size_t got = static_cast<std::size_t>(std::min<uint64_t>(size, failAt_ - offset));
    std::memcpy(data, bytes_.data() + offset, got);
    return got;
  }
  uint64_t size() const override { return size_; }

 private:
  std::string bytes_;
  uint64_t size_;
  uint64_t failAt_;
  bool fail_;
};

TEST(ConvertDigestTest, TheHashOnItsThreadTellsWhatFailed) {
  const std::string bytes(200'000, 'b');
  Sha256 apart;
  apart.Update({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  const std::string digest = apart.Finish();
  struct Case {
    const char* what;
    uint64_t failAt;
    bool fail;
    const char* expected;  // the digest when empty
  } cases[] = {
      {"whole", bytes.size(), false, ""},
      {"a read error", 70'000, true, "cannot read the archive: Input/output error"},
      {"shorter than checked", 150'000, false,
       "cannot read archive: it became shorter while it was read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FailingBytes source(bytes, bytes.size(), c.failAt, c.fail);
    HashAlongside hashing(source, bytes.size(), "archive");
    ASSERT_TRUE(hashing.started());
    const Expected<std::string> got = hashing.Join();
    if (*c.expected == '\0') {
      ASSERT_TRUE(got) << got.Error();
      EXPECT_EQ(*got, digest);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.Error(), c.expected);
    }
  }
}

}  // namespace
}  // namespace imarchive::testing
