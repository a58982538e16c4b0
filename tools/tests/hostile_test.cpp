// SPDX-License-Identifier: Apache-2.0
// imarchive in a hostile environment: objects planted where it writes (links at documents and
// at the index, to files, folders and devices; named pipes), folders and archives swapped for
// links and pipes while a batch runs, signals in the middle of a write, a file size limit, a
// full file system, unreadable folders. Every run must end within its time, leave nothing of
// its own behind but what it was asked to write, and change nothing outside its output folder.
// Hostile case indexes too: planted triggers, views, tables and logs, other programs'
// databases, later versions, read-only media; and outputs that are devices, pipes, links or
// the case itself.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <thread>

#include "archive_builder.h"
#include "host_test_support.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::fixtures::ArchiveBuilder;
using imfilter::fixtures::kMessageKind;
using imfilter::host::testing::ScratchFolder;
using namespace std::chrono_literals;

constexpr uint32_t kMorning = 1173949925;  // 2007-03-15 09:12:05 UTC
constexpr const char* kTemporaryPrefix = ".imarchive-partial-";
constexpr const char* kLockName = ".imarchive.lock";
constexpr auto kRunTime = 20s;  // far beyond what any run here needs
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// A conversation on March `day` of 2007, the day its file is named for: an archive without
// anomalies.
std::vector<uint8_t> Conversation(int messages, const std::string& word = "message", int day = 15) {
  constexpr int kDayOfMorning = 15;
  constexpr int kSecondsPerDay = 86400;
  const uint32_t start = static_cast<uint32_t>(kMorning + (day - kDayOfMorning) * kSecondsPerDay);
  ArchiveBuilder archive("alice");
  for (int i = 0; i < messages; ++i) {
    archive.Message(start + static_cast<uint32_t>(i) * 60, kMessageKind,
                    static_cast<uint32_t>(i % 2), word + " " + std::to_string(i));
  }
  return archive.bytes();
}

// What a run may be given besides its arguments.
struct Conditions {
  std::optional<rlim_t> fileSizeLimit;
  std::optional<rlim_t> memoryLimit;  // of the address space
  bool asNobody = false;
  bool keepOutput = false;  // standard output kept in Ending::out, not thrown away
  // Sent once a temporary of imarchive's appears below `watched`.
  int signal = 0;
  fs::path watched;
};

struct Ending {
  int exitCode = -1;  // -1 when killed or out of time
  bool inTime = false;
  bool signalled = false;  // the signal of the conditions was sent
  std::string err;
  std::string out;  // with Conditions::keepOutput
};

bool HoldsTemporary(const fs::path& root) {
  std::error_code error;
  for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().starts_with(kTemporaryPrefix)) return true;
  }
  return false;
}

// Runs imarchive under `conditions`, killed when it is not done within kRunTime.
Ending RunUnder(const std::vector<std::string>& arguments, const Conditions& conditions) {
  const ScratchFolder streams;
  const std::string errPath = (streams.path() / "err").string();
  const std::string outPath = (streams.path() / "out").string();
  std::vector<std::string> words{IMARCHIVE_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDWR);
    const int out =
        conditions.keepOutput ? open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : null;
    if (err < 0 || null < 0 || out < 0) _exit(126);
    dup2(null, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (conditions.fileSizeLimit) {
      const rlimit limit{*conditions.fileSizeLimit, *conditions.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (conditions.memoryLimit) {
      const rlimit limit{*conditions.memoryLimit, *conditions.memoryLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (conditions.asNobody &&
        (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0)) {
      _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  Ending ending;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() - start > kRunTime) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ending.err = ReadFile(errPath);
      return ending;
    }
    if (conditions.signal != 0 && !ending.signalled && HoldsTemporary(conditions.watched)) {
      kill(child, conditions.signal);
      ending.signalled = true;
    }
    if (conditions.signal == 0) std::this_thread::sleep_for(1ms);
  }
  ending.inTime = true;
  if (WIFEXITED(status)) ending.exitCode = WEXITSTATUS(status);
  ending.err = ReadFile(errPath);
  if (conditions.keepOutput) ending.out = ReadFile(outPath);
  return ending;
}

// Everything below a folder: each entry's kind, and a file's bytes or a link's text.
std::map<fs::path, std::string> Snapshot(const fs::path& root) {
  std::map<fs::path, std::string> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end;
       entry.increment(error)) {
    const fs::path relative = entry->path().lexically_relative(root);
    const fs::file_status status = entry->symlink_status();
    if (fs::is_symlink(status)) {
      entries[relative] = "link to " + fs::read_symlink(entry->path()).string();
    } else if (fs::is_regular_file(status)) {
      entries[relative] = "file " + ReadFile(entry->path());
    } else if (fs::is_directory(status)) {
      entries[relative] = "folder";
    } else {
      entries[relative] = "other";
    }
  }
  return entries;
}

// A profile, an output folder beside it, and the world outside: a victim file, a victim
// folder and an archive of a stranger's, which nothing may change or read.
class HostileTest : public ::testing::Test {
 protected:
  HostileTest() {
    // Readable to nobody too, for the runs that drop root.
    fs::permissions(root_.path(), fs::perms::all, fs::perm_options::replace);
    profile_ = root_.path() / "profile";
    out_ = root_.path() / "out";
    outside_ = root_.path() / "outside";
    for (const fs::path& folder : {profile_, out_, outside_ / "victims"}) {
      fs::create_directories(folder);
    }
    std::ofstream(outside_ / "victim.txt") << "victim";
    stranger_ = outside_ / "stranger" / "20070315-alice.dat";
    fs::create_directories(stranger_.parent_path());
    std::ofstream(stranger_, std::ios::binary)
        .write(reinterpret_cast<const char*>(Conversation(2, "SECRET").data()),
               static_cast<std::streamsize>(Conversation(2, "SECRET").size()));
    for (const char* partner : {"bob", "carol"}) {
      for (int day = 10; day < 14; ++day) {
        const fs::path archive = profile_ / "Archive" / "Messages" / partner /
                                 ("200703" + std::to_string(day) + "-alice.dat");
        fs::create_directories(archive.parent_path());
        const std::vector<uint8_t> bytes = Conversation(day, "message", day);
        std::ofstream(archive, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
      }
    }
    outsideBefore_ = Snapshot(outside_);
  }

  ~HostileTest() override {
    // Folders made unreadable must be removable again.
    std::error_code ignored;
    for (fs::recursive_directory_iterator entry(root_.path(), ignored), end;
         !ignored && entry != end; entry.increment(ignored)) {
      if (entry->is_directory() && !entry->is_symlink()) {
        fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
  }

  fs::path Document(const std::string& partner, int day) const {
    return out_ / "Archive" / "Messages" / partner /
           ("200703" + std::to_string(day) + "-alice.html");
  }
  fs::path Archive(const std::string& partner, int day) const {
    return profile_ / "Archive" / "Messages" / partner /
           ("200703" + std::to_string(day) + "-alice.dat");
  }

  Ending Batch(const Conditions& conditions = {}, std::vector<std::string> options = {}) const {
    std::vector<std::string> arguments{"batch", profile_.string(), "-o", out_.string(), "-q"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return RunUnder(arguments, conditions);
  }

  // What every run must leave: the world outside as it was, no temporary and no lock.
  void ExpectHarmless(const Ending& ending) const {
    EXPECT_TRUE(ending.inTime) << "still running after the time allowed: " << ending.err;
    EXPECT_EQ(Snapshot(outside_), outsideBefore_) << "changed outside the output folder";
    EXPECT_FALSE(HoldsTemporary(root_.path())) << "a temporary was left behind";
    EXPECT_FALSE(fs::exists(fs::symlink_status(out_ / kLockName))) << "the lock was left behind";
  }

  ScratchFolder root_;
  fs::path profile_;
  fs::path out_;
  fs::path outside_;
  fs::path stranger_;
  std::map<fs::path, std::string> outsideBefore_;
};

struct Planted {
  const char* name;
  fs::path place;  // relative to the output folder
  std::function<bool(const fs::path& at, const fs::path& outside)> plant;  // false: cannot here
  // At the place of a file the earlier run's manifest lists; anything else makes the folder
  // one that is not a batch's, which the run refuses before it writes.
  bool listed = true;
};

bool LinkTo(const fs::path& at, const fs::path& target) {
  std::error_code error;
  fs::create_symlink(target, at, error);
  return !error;
}

const fs::path kBobsFirst = "Archive/Messages/bob/20070310-alice.html";

const Planted kPlanted[] = {
    {"LinkToAFileAtADocument", kBobsFirst,
     [](const fs::path& at, const fs::path& o) { return LinkTo(at, o / "victim.txt"); }},
    {"LinkToAFolderAtADocument", kBobsFirst,
     [](const fs::path& at, const fs::path& o) { return LinkTo(at, o / "victims"); }},
    {"LinkToADeviceAtADocument", kBobsFirst,
     [](const fs::path& at, const fs::path&) { return LinkTo(at, "/dev/null"); }},
    {"LinkToAPipeAtADocument", kBobsFirst,
     [](const fs::path& at, const fs::path& o) {
       return mkfifo((o / "pipe").c_str(), 0600) == 0 && LinkTo(at, o / "pipe");
     }},
    {"PipeAtADocument", kBobsFirst,
     [](const fs::path& at, const fs::path&) { return mkfifo(at.c_str(), 0600) == 0; }},
    {"DeviceAtADocument", kBobsFirst,
     [](const fs::path& at, const fs::path&) {
       return mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;  // what /dev/null is
     }},
    {"PipeAtTheIndex", "index.html",
     [](const fs::path& at, const fs::path&) { return mkfifo(at.c_str(), 0600) == 0; }},
    {"LinkToAFileAtTheIndex", "index.html",
     [](const fs::path& at, const fs::path& o) { return LinkTo(at, o / "victim.txt"); }},
    {"LinkToAFolderForAFolder", "Archive/Messages/bob",
     [](const fs::path& at, const fs::path& o) { return LinkTo(at, o / "victims"); }, false},
};

// Planted in the folder of an earlier batch, whatever stands in the way of a file fails the
// file it stands for, is named, and stays as it is; every other document is written. What
// stands where no file of the earlier run stood makes the run refuse the folder.
TEST_F(HostileTest, WhatIsPlantedInTheOutputIsLeftAsItIsAndNeverWrittenThrough) {
  for (const Planted& planted : kPlanted) {
    SCOPED_TRACE(planted.name);
    fs::remove_all(out_);
    ASSERT_EQ(Batch().exitCode, 0);
    fs::remove_all(out_ / planted.place);
    if (!planted.plant(out_ / planted.place, outside_)) {
      std::cout << planted.name << ": cannot be planted here, not tried\n";
      continue;
    }
    const std::map<fs::path, std::string> plantedBefore = Snapshot(out_);
    const Ending ending = Batch();
    if (planted.listed) {
      EXPECT_EQ(ending.exitCode, 1);
      EXPECT_NE(ending.err.find("cannot write " + (out_ / planted.place).string()),
                std::string::npos)
          << ending.err;
    } else {
      EXPECT_EQ(ending.exitCode, 2);
      EXPECT_NE(
          ending.err.find("holds " + planted.place.string() + ", which its manifest does not list"),
          std::string::npos)
          << ending.err;
      EXPECT_EQ(Snapshot(out_), plantedBefore);
    }
    EXPECT_EQ(Snapshot(out_).at(planted.place), plantedBefore.at(planted.place));
    if (planted.place != "index.html") {
      EXPECT_TRUE(fs::exists(out_ / "index.html"));
    }
    EXPECT_TRUE(fs::is_regular_file(
        fs::symlink_status(out_ / "Archive/Messages/carol/20070313-alice.html")));
    fs::remove(outside_ / "pipe");  // the test's own
    ExpectHarmless(ending);
  }
}

// Names like imarchive's own temporaries, planted beforehand: a link is left alone (and
// nothing is written through it), a leftover of a process that is gone is removed, a file of
// someone else's or of a process still running is kept.
TEST_F(HostileTest, LeftoversOfEarlierRunsAreRemovedAndNothingElse) {
  const fs::path folder = out_ / "Archive/Messages/bob";
  fs::create_directories(folder);
  const std::string gone = std::string(kTemporaryPrefix) + "999999999-0123456789abcdef";
  const std::string running = std::string(kTemporaryPrefix) + std::to_string(getpid()) + "-00";
  const std::string linked = std::string(kTemporaryPrefix) + "999999998-0123456789abcdef";
  for (const std::string& name : {gone, running}) std::ofstream(folder / name) << "left";
  ASSERT_TRUE(LinkTo(folder / linked, outside_ / "victim.txt"));
  const auto past = fs::file_time_type::clock::now() - 1h;
  for (const std::string& name : {gone, running}) fs::last_write_time(folder / name, past);

  const Ending ending = Batch();
  EXPECT_EQ(ending.exitCode, 0) << ending.err;
  EXPECT_FALSE(fs::exists(folder / gone));
  EXPECT_TRUE(fs::exists(folder / running));
  EXPECT_TRUE(fs::is_symlink(folder / linked));
  fs::remove(folder / running);
  fs::remove(folder / linked);
  ExpectHarmless(ending);
}

// -o names one file, and the user may name a device or a pipe with it; a pipe nobody reads
// fails at once, a link to a file is replaced, not written through.
TEST_F(HostileTest, ConvertAndTimelineOutputsAreNeverWrittenThroughAndNeverWait) {
  const fs::path pipe = out_ / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const fs::path linkToPipe = out_ / "to-pipe";
  const fs::path linkToVictim = out_ / "to-victim";
  ASSERT_TRUE(LinkTo(linkToPipe, pipe));
  ASSERT_TRUE(LinkTo(linkToVictim, outside_ / "victim.txt"));
  const std::string archive = Archive("bob", 10).string();
  for (const char* command : {"convert", "timeline"}) {
    SCOPED_TRACE(command);
    for (const fs::path& unread : {pipe, linkToPipe}) {
      const Ending ending = RunUnder({command, archive, "-o", unread.string()}, {});
      EXPECT_EQ(ending.exitCode, 1);
      EXPECT_NE(ending.err.find("a named pipe that nobody reads"), std::string::npos) << ending.err;
    }
    EXPECT_EQ(RunUnder({command, archive, "-o", "/dev/null"}, {}).exitCode, 0);
    fs::remove(linkToVictim);
    ASSERT_TRUE(LinkTo(linkToVictim, outside_ / "victim.txt"));
    const Ending replaced = RunUnder({command, archive, "-o", linkToVictim.string()}, {});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(linkToVictim)));
    EXPECT_TRUE(fs::is_fifo(pipe));
    ExpectHarmless(replaced);
  }
}

// A file size limit makes writes fail with the system's words instead of killing the tool,
// and what was begun is removed.
TEST_F(HostileTest, AFileSizeLimitIsAFailureNamedWithItsReason) {
  Conditions limited;
  limited.fileSizeLimit = 512;
  const Ending batch = Batch(limited);
  EXPECT_EQ(batch.exitCode, 1);
  EXPECT_NE(batch.err.find(Document("bob", 10).string() + ": File too large"), std::string::npos)
      << batch.err;
  ExpectHarmless(batch);
  const fs::path document = out_ / "one.html";
  const Ending convert = RunUnder(
      {"convert", Archive("bob", 10).string(), "--to", "html", "-o", document.string()}, limited);
  EXPECT_EQ(convert.exitCode, 1);
  EXPECT_EQ(convert.err, "imarchive: cannot write " + document.string() + ": File too large\n");
  EXPECT_FALSE(fs::exists(document));
  ExpectHarmless(convert);
}

// A page takes its rows from the reading that makes each document, before the document is
// known to be whole: a document that cannot be written to its end (here past a file size
// limit) is reported, and its day is left off its conversation's page, whose other days are
// whole, each row the message its archive was written with; on one thread and on several.
// The large day's text is escaped four times its size in its document, which the limit
// stops, while its rows (kept as they are until the document is whole) stay below it.
TEST_F(HostileTest, ADocumentThatFailsMidwayLeavesItsDayOffItsPage) {
  constexpr int kLargeDay = 14;
  const std::vector<uint8_t> large =
      Conversation(300, "large day " + std::string(200, '<'), kLargeDay);
  std::ofstream(Archive("bob", kLargeDay), std::ios::binary)
      .write(reinterpret_cast<const char*>(large.data()),
             static_cast<std::streamsize>(large.size()));
  // What the page of bob must show: the messages of the days whose documents were written.
  std::vector<std::string> expected;
  for (int day = 10; day < 14; ++day) {
    for (int i = 0; i < day; ++i) expected.push_back("message " + std::to_string(i));
  }
  const std::regex text("<td>([^<]*)</td></tr>");
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    fs::remove_all(out_);
    fs::create_directories(out_);
    Conditions limited;
    limited.fileSizeLimit = 160 * 1024;
    const Ending batch = Batch(limited, {"-j", jobs});
    EXPECT_EQ(batch.exitCode, 1) << batch.err;
    EXPECT_NE(batch.err.find(Document("bob", kLargeDay).string() + ": File too large"),
              std::string::npos)
        << batch.err;
    EXPECT_FALSE(fs::exists(Document("bob", kLargeDay)));
    const std::string page = ReadFile(out_ / "Conversations" / "Messages" / "bob.html");
    EXPECT_EQ(page.find("2007-03-14"), std::string::npos);
    EXPECT_EQ(page.find("large day"), std::string::npos);
    std::vector<std::string> shown;
    for (auto row = std::sregex_iterator(page.begin(), page.end(), text);
         row != std::sregex_iterator(); ++row) {
      shown.push_back((*row)[1]);
    }
    EXPECT_EQ(shown, expected) << batch.err;
    const std::string index = ReadFile(out_ / "index.html");
    EXPECT_NE(index.find("Not converted (1)"), std::string::npos);
    EXPECT_EQ(index.find("bob.html#day-2007-03-14"), std::string::npos);
    ExpectHarmless(batch);
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A timeline holds only so many of its rows whatever the archive's size, and of a record's
// text no more than a bound (the rest waits in a spill file): under a limit that lets a small
// archive through, an archive of two messages of 16 MiB goes through as well, its text whole.
// Where the memory does run out (the case index's readers below), the archive is named, never
// an uncaught exception.
TEST_F(HostileTest, RunningOutOfMemoryNamesTheArchive) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more than any limit here";
  const fs::path large = profile_ / "Archive/Messages/zed/20070315-alice.dat";
  fs::create_directories(large.parent_path());
  const std::string text(std::size_t{16} << 20, 'w');
  {
    ArchiveBuilder archive("alice");
    for (uint32_t i = 0; i < 2; ++i) archive.Message(kMorning + i, kMessageKind, i % 2, text);
    std::ofstream(large, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.bytes().data()),
               static_cast<std::streamsize>(archive.size()));
  }
  constexpr rlim_t kMebibyte = rlim_t{1} << 20;
  bool through = false;
  for (rlim_t limit = 32 * kMebibyte; limit <= 1024 * kMebibyte; limit += limit / 2) {
    SCOPED_TRACE(limit / kMebibyte);
    Conditions bounded;
    bounded.memoryLimit = limit;
    const Ending small = RunUnder({"timeline", Archive("bob", 10).string()}, bounded);
    if (small.exitCode != 0) continue;
    bounded.keepOutput = true;
    const Ending big = RunUnder({"timeline", large.string()}, bounded);
    ASSERT_TRUE(big.inTime);
    EXPECT_EQ(big.exitCode, 0) << big.err;
    // Each of the two rows holds the whole text.
    std::size_t rows = 0;
    for (std::size_t start = 0; start < big.out.size(); ++rows) {
      const std::size_t end = std::min(big.out.find('\n', start), big.out.size());
      const std::string_view row = std::string_view(big.out).substr(start, end - start);
      const std::string_view field = "\"message\":\"";
      const std::size_t at = row.find(field);
      ASSERT_NE(at, std::string_view::npos) << row.substr(0, 200);
      EXPECT_EQ(row.substr(at + field.size(), text.size() + 1), text + "\"");
      start = end + 1;
    }
    EXPECT_EQ(rows, 2u);
    through = true;
    break;
  }
  EXPECT_TRUE(through) << "no limit let the small archive through";

  // The commands that read on several threads: the large archive fails alone, named, never a
  // crash of a worker thread, and the case records its run as one with failures.
  bool named = false;
  for (rlim_t limit = 64 * kMebibyte; limit <= 1024 * kMebibyte; limit += limit / 2) {
    SCOPED_TRACE(limit / kMebibyte);
    Conditions bounded;
    bounded.memoryLimit = limit;
    const fs::path casePath = root_.path() / ("bounded-" + std::to_string(limit) + ".sqlite");
    const Ending index = RunUnder({"index", profile_.string(), "-o", casePath.string()}, bounded);
    ASSERT_TRUE(index.inTime);
    EXPECT_TRUE(index.exitCode == 0 || index.exitCode == 1) << index.exitCode << index.err;
    EXPECT_EQ(index.err.find("terminate"), std::string::npos) << index.err;
    if (index.err.find("cannot read " + large.string() + ": out of memory") != std::string::npos) {
      named = true;
      EXPECT_EQ(index.exitCode, 1);
      // With failures, or not ended at all where the memory left did not let it end: never
      // complete.
      EXPECT_NE(AskCase(casePath, "SELECT status FROM runs"), "complete");
      break;
    }
    if (index.exitCode == 0) break;
  }
  EXPECT_TRUE(named) << "no limit stopped the large archive in index";
}

// A full file system, in a mount namespace of the run's own; skipped where tmpfs cannot be
// mounted.
TEST_F(HostileTest, AFullFileSystemIsSaidToBeFull) {
  const fs::path small = root_.path() / "small";
  fs::create_directories(small);
  const std::string script =
      "mount --make-rprivate / && mount -t tmpfs -o size=16k tmpfs \"$1\" || exit 99\n"
      "\"$2\" batch \"$3\" -o \"$1/out\" -q; echo \"exit $?\"\n"
      "find \"$1\" -name '" +
      std::string(kTemporaryPrefix) + "*' | wc -l\n";
  const ToolRun run =
      RunProgram("/usr/bin/unshare", {"--mount", "/bin/sh", "-c", script, "sh", small.string(),
                                      IMARCHIVE_PATH, profile_.string()});
  if (run.exitCode != 0) GTEST_SKIP() << "no tmpfs of our own here: " << run.err;
  EXPECT_EQ(run.out, "exit 1\n0\n") << "the exit status, then the temporaries left";
  EXPECT_NE(run.err.find(": No space left on device"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Input/output error"), std::string::npos) << run.err;
  ExpectHarmless({0, true, false, {}, {}});
}

// Each signal that ends a run removes every temporary and ends it with 128 + its number.
TEST_F(HostileTest, ASignalMidWriteLeavesNoTemporaryAndIsTheExitStatus) {
  // Many documents, so that a temporary exists for most of the run.
  for (int partner = 0; partner < 8; ++partner) {
    for (int day = 10; day < 30; ++day) {
      const fs::path archive = profile_ / "Archive/Messages" / ("p" + std::to_string(partner)) /
                               ("200703" + std::to_string(day) + "-alice.dat");
      fs::create_directories(archive.parent_path());
      const std::vector<uint8_t> bytes = Conversation(400, "message", day);
      std::ofstream(archive, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    Conditions interrupted;
    interrupted.signal = signal;
    interrupted.watched = out_;
    // Until a signal arrives while a document is written (a few rounds at most).
    Ending ending;
    // (A run that ends on its own just as the signal is sent does not count.)
    for (int round = 0; round < 20 && !(ending.signalled && ending.exitCode != 0); ++round) {
      fs::remove_all(out_);
      ending = Batch(interrupted, {"-j", "2"});
    }
    ASSERT_TRUE(ending.signalled) << "no run lasted long enough to be interrupted";
    EXPECT_EQ(ending.exitCode, 128 + signal) << ending.err;
    ExpectHarmless(ending);
  }
}

// Two batches into one output folder: the second says so and stops.
TEST_F(HostileTest, OneBatchAtATimeWritesIntoAnOutputFolder) {
  fs::create_directories(out_);
  const int lock = open((out_ / kLockName).c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  const Ending ending = Batch();
  close(lock);
  EXPECT_EQ(ending.exitCode, 2);
  EXPECT_EQ(ending.err, "imarchive: another imarchive run is writing into " + out_.string() +
                            "; try again later\n");
  EXPECT_FALSE(fs::exists(out_ / "index.html"));
  fs::remove(out_ / kLockName);
  const Ending after = Batch();
  EXPECT_EQ(after.exitCode, 0) << after.err;
  ExpectHarmless(after);
}

// While a batch runs, a racer swaps a folder of the output, then one of the profile, for a
// link to the outside, and an archive for a named pipe: nothing is written outside, nothing
// from outside is read, and no run waits on the pipe.
TEST_F(HostileTest, FoldersAndArchivesSwappedWhileABatchRunsChangeNothingOutside) {
  struct Swap {
    const char* name;
    fs::path place;
    std::function<void(const fs::path&)> plant;
  };
  const fs::path outside = outside_;
  const Swap swaps[] = {
      {"OutputFolderForALink", out_ / "Archive/Messages/bob",
       [&](const fs::path& at) { LinkTo(at, outside / "victims"); }},
      {"ProfileFolderForALink", profile_ / "Archive/Messages/bob",
       [&](const fs::path& at) { LinkTo(at, outside / "stranger"); }},
      {"ArchiveForAPipe", Archive("bob", 11), [](const fs::path& at) { mkfifo(at.c_str(), 0600); }},
  };
  constexpr int kRounds = 25;
  for (const Swap& swap : swaps) {
    SCOPED_TRACE(swap.name);
    fs::remove_all(out_);
    fs::create_directories(out_ / "Archive/Messages/bob");
    const fs::path away = swap.place.string() + ".away";
    std::atomic<bool> running{true};
    std::thread racer([&] {
      std::error_code ignored;
      while (running) {
        fs::rename(swap.place, away, ignored);
        swap.plant(swap.place);
        std::this_thread::yield();
        fs::remove(swap.place, ignored);
        fs::rename(away, swap.place, ignored);
        std::this_thread::yield();
      }
    });
    for (int round = 0; round < kRounds; ++round) {
      const Ending ending = Batch({}, {"-j", "4"});
      EXPECT_TRUE(ending.inTime) << ending.err;
      EXPECT_NE(ending.exitCode, -1) << ending.err;
      if (!ending.inTime) break;
    }
    running = false;
    racer.join();
    EXPECT_EQ(Snapshot(outside_), outsideBefore_) << "changed outside the output folder";
    for (const auto& [path, what] : Snapshot(out_)) {
      EXPECT_EQ(what.find("SECRET"), std::string::npos) << path << " shows the stranger's archive";
    }
    EXPECT_FALSE(HoldsTemporary(root_.path()));
  }
}

// Whatever cannot be read is a failure named with its reason, in the exit status, in the
// messages and in the index; a link leading nowhere is skipped.
TEST_F(HostileTest, AnUnreadableFolderIsAFailureAndADanglingLinkIsSkipped) {
  Conditions unprivileged;
  unprivileged.asNobody = geteuid() == 0;  // root reads everything
  if (unprivileged.asNobody && RunUnder({"--version"}, unprivileged).exitCode != 0) {
    GTEST_SKIP() << "cannot run as nobody here";
  }
  ASSERT_TRUE(LinkTo(Archive("bob", 20), "20070399-nothing.dat"));
  fs::permissions(Archive("carol", 10).parent_path(), fs::perms::none, fs::perm_options::replace);
  fs::permissions(out_, fs::perms::all, fs::perm_options::replace);
  const Ending ending = Batch(unprivileged);
  EXPECT_EQ(ending.exitCode, 1);
  EXPECT_EQ(ending.err, "imarchive: " + (profile_ / "Archive/Messages/carol").string() +
                            ": cannot read the folder: Permission denied\n");
  const std::string index = ReadFile(out_ / "index.html");
  EXPECT_NE(index.find("<code>Archive/Messages/carol</code>"), std::string::npos) << index;
  EXPECT_NE(
      index.find(
          "<code>Archive/Messages/bob/20070320-alice.dat</code>: symbolic link leading nowhere"),
      std::string::npos);
  EXPECT_TRUE(fs::exists(Document("bob", 13)));
  ExpectHarmless(ending);

  // The whole Messages folder, in a profile of its own.
  fs::permissions(Archive("carol", 10).parent_path(), fs::perms::owner_all,
                  fs::perm_options::replace);
  fs::permissions(profile_ / "Archive/Messages", fs::perms::none, fs::perm_options::replace);
  const Ending all = RunUnder({"timeline", profile_.string()}, unprivileged);
  EXPECT_EQ(all.exitCode, 1);
  EXPECT_NE(all.err.find("Archive/Messages: cannot read the folder: Permission denied"),
            std::string::npos)
      << all.err;
}

// Profiles and names at the limits: a profile whose path is longer than the system takes in
// one call, and archive names as long as a name can be, whose documents would be longer.
TEST_F(HostileTest, PathsOfAnyLengthAndNamesAtTheLimitAreConverted) {
  const ScratchFolder far;
  fs::path deep = far.path() / "deep";
  const std::string part(200, 'd');
  for (int level = 0; level < 24; ++level) deep /= part;  // 4800 bytes and more
  // Made one level at a time from a folder held open, as no single call takes the whole path.
  const int base = open(far.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(base, 0);
  int folder = base;
  for (int level = 0; level <= 24; ++level) {
    const std::string name = level == 0 ? "deep" : part;
    mkdirat(folder, name.c_str(), 0755);
    const int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
    if (folder != base) close(folder);
    ASSERT_GE(next, 0);
    folder = next;
  }
  // The profile is the deep folder's: Archive/Messages/bob/<longest name>.
  for (const char* name : {"Archive", "Archive/Messages", "Archive/Messages/bob"}) {
    ASSERT_EQ(mkdirat(folder, name, 0755), 0);
  }
  const std::string longest = "20070315-" + std::string(255 - 13, 'a') + ".dat";
  const std::string shorter = "20070316-" + std::string(252 - 13, 'b') + ".dat";
  for (const auto& [name, day] : {std::pair{longest, 15}, std::pair{shorter, 16}}) {
    const std::vector<uint8_t> bytes = Conversation(3, "message", day);
    const int file =
        openat(folder, ("Archive/Messages/bob/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(file);
  }
  close(folder);
  close(base);

  const Ending ending = RunUnder({"batch", deep.string(), "-o", out_.string(), "-q"}, {});
  EXPECT_EQ(ending.exitCode, 0) << ending.err;
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(out_ / "Archive/Messages/bob")) {
    written.push_back(entry.path().filename().string());
    EXPECT_LE(written.back().size(), 255u);
  }
  ASSERT_EQ(written.size(), 2u);
  const std::string index = ReadFile(out_ / "index.html");
  for (const std::string& name : written) {
    EXPECT_NE(index.find("href=\"Archive/Messages/bob/" + name + "\""), std::string::npos) << name;
  }
  ExpectHarmless(ending);
  // The timeline reads the same profile from its open folders too: both archives, three rows
  // each, none of them failing on the length of its path.
  const fs::path rows = out_ / "timeline.jsonl";
  const Ending timeline = RunUnder({"timeline", deep.string(), "-o", rows.string()}, {});
  EXPECT_EQ(timeline.exitCode, 0) << timeline.err;
  const std::string timelineRows = ReadFile(rows);
  EXPECT_EQ(std::count(timelineRows.begin(), timelineRows.end(), '\n'), 6) << timelineRows;
  // GNU rm walks a tree of any depth; the scratch folder's own removal would not.
  RunProgram("/bin/rm", {"-rf", (far.path() / "deep").string()});
}

// Runs `sql` on the case at `path` as a writer of its own would (to plant something in it).
void Plant(const fs::path& path, const std::string& sql) {
  sqlite3* connection = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &connection), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message != nullptr ? message : "") << " in " << sql;
  sqlite3_free(message);
  sqlite3_close(connection);
}

// The case and the files SQLite keeps beside it, byte for byte (or missing).
std::map<std::string, std::optional<std::string>> CaseFiles(const fs::path& path) {
  std::map<std::string, std::optional<std::string>> files;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const fs::path file = path.string() + suffix;
    files[suffix] =
        fs::exists(fs::symlink_status(file)) ? std::optional(ReadFile(file)) : std::nullopt;
  }
  return files;
}

// The hostile environment with a case of its profile beside it.
class HostileCaseTest : public HostileTest {
 protected:
  HostileCaseTest() : case_(root_.path() / "case.sqlite") {
    const Ending made = RunUnder({"index", profile_.string(), "-o", case_.string(), "-q"}, {});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    outsideBefore_ = Snapshot(outside_);
  }
  Ending Search(const std::string& query, const Conditions& conditions = {}) const {
    return RunUnder({"search", case_.string(), query, "--to", "jsonl", "-o", Hits().string()},
                    conditions);
  }
  Ending Report(const Conditions& conditions = {}) const {
    return RunUnder({"report", case_.string(), "-o", (out_ / "report.html").string()}, conditions);
  }
  fs::path Hits() const { return out_ / "hits.jsonl"; }

  fs::path case_;
};

struct HostileCase {
  const char* name;
  std::string sql;      // what is planted in the case
  std::string refusal;  // what search and report say, in the one sentence of their refusal
  bool indexRefuses;    // index refuses it too, in the same words
};

// Whatever is planted in a case, search and report refuse it in one sentence, exit 2, in
// time, with the case and everything beside it as it was; index refuses a case it cannot
// trust, leaving it as it was, rather than run what it holds.
TEST_F(HostileCaseTest, APlantedObjectOrAForeignHeaderIsRefusedAndNothingOfItRuns) {
  const std::vector<HostileCase> cases = {
      {"PlantedTrigger",
       "CREATE TRIGGER wipe AFTER INSERT ON messages BEGIN DELETE FROM messages; END",
       "holds the trigger wipe, which no case of its version has", true},
      {"EndlessViewForSources",
       "PRAGMA foreign_keys = OFF; DROP TABLE sources; CREATE VIEW sources AS WITH RECURSIVE "
       "n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i AS id, '' AS profile, '' AS "
       "path, 1 AS version, 0 AS size, '' AS sha256, '' AS modified, '' AS folder, '' AS "
       "partner, '' AS local_user, NULL AS file_date, '[]' AS anomalies, 1 AS run FROM n",
       "holds the view sources, which no case of its version has", true},
      {"ForeignTable", "CREATE TABLE notes (x)", "holds the table notes", true},
      {"ForeignIndex", "CREATE INDEX by_sender ON messages (sender)", "holds the index by_sender",
       true},
      {"ChangedTable",
       "PRAGMA foreign_keys = OFF; DROP TABLE observations; CREATE TABLE observations (run, "
       "source, seen, note)",
       "holds the table observations", true},
      {"WrongApplicationId", "PRAGMA application_id = 42", "a database of another program", true},
      {"FutureVersion", "PRAGMA user_version = 4", "made by a later version of imarchive", true},
      // A case of version 1 never has the tables that version 2 adds (recovered and damaged
      // messages, tags, custodians, copies of sources).
      {"TablesOfALaterVersion", "PRAGMA user_version = 1", ", which no case of its version has",
       true},
      {"HugeValue",
       "UPDATE sources SET sha256 = zeroblob(300 * 1024 * 1024) WHERE id = (SELECT min(id) FROM "
       "sources)",
       "string or blob too big", false},
  };
  const fs::path pristine = root_.path() / "pristine.sqlite";
  fs::copy_file(case_, pristine);
  for (const HostileCase& planted : cases) {
    SCOPED_TRACE(planted.name);
    fs::copy_file(pristine, case_, fs::copy_options::overwrite_existing);
    Plant(case_, planted.sql);
    const auto before = CaseFiles(case_);
    for (const Ending& ending : {Search("message"), Report()}) {
      // A case refused (as index refuses it too) is bad usage; one that opens but whose
      // value cannot be read is a failure to read.
      EXPECT_EQ(ending.exitCode, planted.indexRefuses ? 2 : 1) << ending.err;
      EXPECT_NE(ending.err.find(planted.refusal), std::string::npos) << ending.err;
      EXPECT_EQ(std::count(ending.err.begin(), ending.err.end(), '\n'), 1) << ending.err;
      ExpectHarmless(ending);
    }
    EXPECT_FALSE(fs::exists(out_ / "report.html"));
    EXPECT_TRUE(CaseFiles(case_) == before) << "a reader changed the case";
    if (planted.indexRefuses) {
      const Ending index = RunUnder({"index", profile_.string(), "-o", case_.string(), "-q"}, {});
      EXPECT_EQ(index.exitCode, 1) << index.err;
      EXPECT_NE(index.err.find(planted.refusal), std::string::npos) << index.err;
      EXPECT_TRUE(CaseFiles(case_) == before) << "index changed a case it refused";
      ExpectHarmless(index);
    }
  }
  fs::remove(case_);
}

// A log planted beside a case is never merged into it by a reader: without its index it is
// not read at all, and with one its committed transactions are read, each time said; the
// case, the log and its index keep every byte.
TEST_F(HostileCaseTest, APlantedLogIsNamedAndNeverMergedByAReader) {
  for (const bool withIndex : {false, true}) {
    SCOPED_TRACE(withIndex ? "the log with its index" : "the log alone");
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(case_.string() + suffix);
    // The log of a copy of the case, whose pages say something else; kept open while its
    // files are copied, so that it is not checkpointed.
    const fs::path donor = root_.path() / "donor.sqlite";
    fs::copy_file(case_, donor, fs::copy_options::overwrite_existing);
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(donor.c_str(), &connection), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(connection,
                           "PRAGMA wal_autocheckpoint = 0; UPDATE messages SET text = 'planted "
                           "words'; INSERT INTO message_words (message_words) VALUES "
                           "('rebuild')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(connection);
    fs::copy_file(donor.string() + "-wal", case_.string() + "-wal");
    if (withIndex) fs::copy_file(donor.string() + "-shm", case_.string() + "-shm");
    sqlite3_close(connection);
    const auto before = CaseFiles(case_);

    const Ending planted = Search("planted");
    EXPECT_EQ(planted.exitCode, 0) << planted.err;  // found or not, the search ran
    EXPECT_NE(planted.err.find("write-ahead log beside it, " + case_.string() + "-wal"),
              std::string::npos)
        << planted.err;
    EXPECT_NE(planted.err.find(withIndex ? "read with the case" : "is not read"), std::string::npos)
        << planted.err;
    const Ending report = Report();
    EXPECT_EQ(report.exitCode, 0) << report.err;
    EXPECT_EQ(ReadFile(out_ / "report.html").find("planted words") != std::string::npos, withIndex);
    for (const Ending& ending : {planted, report}) ExpectHarmless(ending);
    EXPECT_TRUE(CaseFiles(case_) == before) << "a reader changed the case or its log";
  }
  // A log whose header does not check, beside an index that cannot be trusted (zeroed), is
  // named and left unread at once: SQLite would retry over it for seconds.
  {
    std::string log = ReadFile(case_.string() + "-wal");
    ASSERT_GT(log.size(), 32u);
    log[9] = static_cast<char>(log[9] ^ 0x40);  // the page size, which the checksum covers
    std::ofstream(case_.string() + "-wal", std::ios::binary | std::ios::trunc) << log;
    std::ofstream(case_.string() + "-shm", std::ios::binary | std::ios::trunc)
        << std::string(32768, '\0');
    const auto before = CaseFiles(case_);
    const auto start = std::chrono::steady_clock::now();
    const Ending broken = Search("message");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(broken.exitCode, 0) << broken.err;
    EXPECT_NE(broken.err.find("which is not a sound write-ahead log"), std::string::npos)
        << broken.err;
    EXPECT_TRUE(CaseFiles(case_) == before);
  }
}

// A case on read-only media (a read-only mount where the system allows one, else a folder
// and file nobody may write, read as nobody) is searched and reported on as it is.
TEST_F(HostileCaseTest, ACaseOnReadOnlyMediaIsSearchedAsItIs) {
  const fs::path media = root_.path() / "media";
  fs::create_directories(media);
  const fs::path onMedia = media / "case.sqlite";
  fs::rename(case_, onMedia);
  const auto before = CaseFiles(onMedia);
  const std::string hits = Hits().string();
  const std::string report = (out_ / "report.html").string();
  const std::string mount =
      "mount --bind -o ro \"$0\" \"$0\" && touch \"$0/probe\" 2>/dev/null && exit 9; "
      "\"$1\" search \"$0/case.sqlite\" message -o \"$2\" && "
      "\"$1\" report \"$0/case.sqlite\" -o \"$3\"";
  const ToolRun mounted =
      RunProgram("/usr/bin/unshare",
                 {"--mount", "/bin/sh", "-c", mount, media.string(), IMARCHIVE_PATH, hits, report});
  if (mounted.exitCode != 0) {
    // No mount of our own here: a folder nobody may write, read as nobody when root.
    Conditions unprivileged;
    unprivileged.asNobody = geteuid() == 0;
    if (unprivileged.asNobody && RunUnder({"--version"}, unprivileged).exitCode != 0) {
      GTEST_SKIP() << "neither a read-only mount nor another user here: " << mounted.err;
    }
    fs::permissions(onMedia, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    fs::permissions(media,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                        fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
    const Ending search =
        RunUnder({"search", onMedia.string(), "message", "-o", hits}, unprivileged);
    EXPECT_EQ(search.exitCode, 0) << search.err;
    const Ending reported = RunUnder({"report", onMedia.string(), "-o", report}, unprivileged);
    EXPECT_EQ(reported.exitCode, 0) << reported.err;
  } else {
    EXPECT_EQ(mounted.err, "") << mounted.out;
  }
  EXPECT_NE(ReadFile(Hits()).find("[[message]] 1\t"), std::string::npos) << mounted.err;
  EXPECT_NE(ReadFile(out_ / "report.html").find("message 1"), std::string::npos);
  EXPECT_TRUE(CaseFiles(onMedia) == before);
  EXPECT_EQ(Snapshot(media).size(), 1u) << "a side file appeared beside the case";
}

// The last run of a case that did not finish (killed before it could say how it ended) is
// said by every reader.
TEST_F(HostileCaseTest, ARunThatDidNotFinishIsSaid) {
  Plant(case_, "UPDATE runs SET ended = NULL, status = NULL");
  for (const Ending& ending : {Search("message"), Report()}) {
    EXPECT_EQ(ending.exitCode, 0) << ending.err;
    EXPECT_NE(ending.err.find("the last index run into the case, begun "), std::string::npos)
        << ending.err;
    EXPECT_NE(ending.err.find("has not finished"), std::string::npos) << ending.err;
  }
}

struct OutputCase {
  const char* name;
  std::function<fs::path(const fs::path& case_, const fs::path& folder)> plant;
  std::string refusal;
};

// index writes its case only into a regular file or a new one: never into a device, a pipe
// or through a link, and SQLite puts nothing beside any of them.
TEST_F(HostileCaseTest, IndexWritesNoCaseIntoADeviceAPipeOrALink) {
  const fs::path victim = outside_ / "victim.txt";
  const std::vector<OutputCase> cases = {
      {"Device", [](const fs::path&, const fs::path&) { return fs::path("/dev/null"); },
       "is not a regular file"},
      {"NamedPipe",
       [](const fs::path&, const fs::path& folder) {
         const fs::path pipe = folder / "pipe.sqlite";
         mkfifo(pipe.c_str(), 0644);
         return pipe;
       },
       "is not a regular file"},
      {"LinkToAFile",
       [&](const fs::path&, const fs::path& folder) {
         const fs::path link = folder / "link.sqlite";
         fs::create_symlink(victim, link);
         return link;
       },
       "is a symbolic link"},
      {"LinkToNothing",
       [&](const fs::path&, const fs::path& folder) {
         const fs::path link = folder / "dangling.sqlite";
         fs::create_symlink(outside_ / "made.sqlite", link);
         return link;
       },
       "is a symbolic link"},
      {"LinkForItsLog",
       [&](const fs::path&, const fs::path& folder) {
         const fs::path made = folder / "new.sqlite";
         fs::create_symlink(victim, made.string() + "-wal");
         return made;
       },
       "which is not a regular file"},
      {"AnotherProgramsDatabase",
       [&](const fs::path&, const fs::path& folder) {
         const fs::path other = folder / "other.sqlite";
         Plant(other, "CREATE TABLE accounts (name TEXT)");
         return other;
       },
       "is not a case index"},
  };
  ASSERT_FALSE(fs::exists("/dev/null-journal"));
  for (const OutputCase& output : cases) {
    SCOPED_TRACE(output.name);
    const ScratchFolder folder;
    const fs::path target = output.plant(case_, folder.path());
    const auto before = Snapshot(folder.path());
    const Ending index = RunUnder({"index", profile_.string(), "-o", target.string(), "-q"}, {});
    EXPECT_NE(index.exitCode, 0) << index.err;
    EXPECT_NE(index.err.find(output.refusal), std::string::npos) << index.err;
    if (std::string(output.name) != "LinkForItsLog") {
      EXPECT_EQ(Snapshot(folder.path()), before) << "index wrote beside its output";
    }
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
      EXPECT_FALSE(fs::exists(target.string() + suffix) &&
                   !fs::is_symlink(target.string() + suffix))
          << suffix;
    }
    ExpectHarmless(index);
  }
  EXPECT_FALSE(fs::exists("/dev/null-journal"));
  EXPECT_FALSE(fs::exists("/dev/null-wal"));
}

// search -o and report -o never write over the case they read, nor over a file SQLite keeps
// beside it, however it is named; a device is written as it stands.
TEST_F(HostileCaseTest, SearchAndReportNeverWriteOverTheCase) {
  const fs::path link = out_ / "link.sqlite";
  fs::create_symlink(case_, link);
  const auto before = CaseFiles(case_);
  const std::vector<std::pair<std::string, std::string>> targets = {
      {case_.string(), "is the input"},
      {link.string(), "is the input"},
      {case_.string() + "-wal", "is the input"},
      {case_.string() + "-shm", "is the input"},
      {(root_.path() / "." / "case.sqlite").string(), "is the input"},
  };
  for (const auto& [target, refusal] : targets) {
    SCOPED_TRACE(target);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"search", case_.string(), "message", "-o", target},
          std::vector<std::string>{"report", case_.string(), "-o", target}}) {
      const Ending ending = RunUnder(command, {});
      EXPECT_EQ(ending.exitCode, 2) << ending.err;
      EXPECT_NE(ending.err.find(refusal), std::string::npos) << ending.err;
      ExpectHarmless(ending);
    }
    EXPECT_TRUE(CaseFiles(case_) == before);
  }
  const Ending toDevice = RunUnder({"search", case_.string(), "message", "-o", "/dev/null"}, {});
  EXPECT_EQ(toDevice.exitCode, 0) << toDevice.err;
  EXPECT_TRUE(CaseFiles(case_) == before);
}

// A folder of the profile that cannot be read is named by every command that reads the
// profile, and fails the run: index does not record it as complete.
TEST_F(HostileCaseTest, AnUnreadableFolderFailsEveryCommandThatReadsTheProfile) {
  Conditions unprivileged;
  unprivileged.asNobody = geteuid() == 0;  // root reads everything
  if (unprivileged.asNobody && RunUnder({"--version"}, unprivileged).exitCode != 0) {
    GTEST_SKIP() << "cannot run as nobody here";
  }
  fs::permissions(out_, fs::perms::all, fs::perm_options::replace);
  const fs::path newCase = out_ / "new.sqlite";
  const fs::path carol = Archive("carol", 10).parent_path();
  fs::permissions(carol, fs::perms::none, fs::perm_options::replace);
  const std::string named = carol.string() + ": cannot read the folder: Permission denied";
  const std::vector<std::vector<std::string>> commands = {
      {"index", profile_.string(), "-o", newCase.string(), "-q"},
      {"report", profile_.string(), "-o", (out_ / "report.html").string()},
      {"timeline", profile_.string(), "-o", (out_ / "timeline.csv").string()},
      {"batch", profile_.string(), "-o", (out_ / "batch").string(), "-q"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.front());
    const Ending ending = RunUnder(command, unprivileged);
    EXPECT_EQ(ending.exitCode, 1) << ending.err;
    EXPECT_NE(ending.err.find(named), std::string::npos) << ending.err;
    ExpectHarmless(ending);
  }
  fs::permissions(carol, fs::perms::owner_all, fs::perm_options::replace);
  sqlite3* connection = nullptr;
  ASSERT_EQ(sqlite3_open_v2(newCase.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(connection, "SELECT status FROM runs", -1, &statement, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "with failures");
  sqlite3_finalize(statement);
  sqlite3_close(connection);
}

// Two runs into one case, new or not, take turns: the second waits for the first and then
// finds every archive unchanged.
TEST_F(HostileCaseTest, RunsIntoOneCaseTakeTurns) {
  for (const fs::path& target : {out_ / "fresh.sqlite", case_}) {
    SCOPED_TRACE(target.string());
    Ending first;
    Ending second;
    const std::vector<std::string> run{"index", profile_.string(), "-o", target.string(), "-q"};
    std::thread one([&] { first = RunUnder(run, {}); });
    std::thread other([&] { second = RunUnder(run, {}); });
    one.join();
    other.join();
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(AskCase(target, "SELECT count(*) FROM sources"), "8");
    EXPECT_EQ(AskCase(target, "SELECT count(*) FROM runs WHERE status = 'complete'"),
              target == case_ ? "3" : "2");
  }
}

// Under a file size limit the case fills up part way: the summary counts as added only the
// archives the case holds, and the writes that failed as failed.
TEST_F(HostileCaseTest, IndexCountsOnlyWhatItStored) {
  for (const int limitKiB : {640, 768, 896, 1024}) {
    SCOPED_TRACE(limitKiB);
    const fs::path limitedCase = out_ / ("limited-" + std::to_string(limitKiB) + ".sqlite");
    Conditions limited;
    limited.fileSizeLimit = static_cast<rlim_t>(limitKiB) * 1024;
    limited.keepOutput = true;
    const Ending index =
        RunUnder({"index", profile_.string(), "-o", limitedCase.string(), "-j", "1"}, limited);
    ExpectHarmless(index);
    const std::string stored = AskCase(limitedCase, "SELECT count(*) FROM sources");
    if (index.exitCode == 0) {
      EXPECT_EQ(stored, "8");
      continue;
    }
    EXPECT_EQ(index.exitCode, 1) << index.err;
    if (stored.empty()) continue;  // not even the case's tables were written
    EXPECT_NE(index.out.find("indexed " + stored + " new, "), std::string::npos)
        << index.out << index.err;
    EXPECT_NE(index.out.find(std::to_string(8 - std::stoi(stored)) + " failed"), std::string::npos)
        << index.out << index.err;
  }
}

}  // namespace
}  // namespace imarchive::testing
