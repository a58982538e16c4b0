// SPDX-License-Identifier: Apache-2.0
// imarchive batch as evidence: over a profile of damaged archives, the index names each
// archive's hash and anomalies with links into the documents, manifest.json names every input
// and output with the hash of its bytes, SHA256SUMS verifies the profile with sha256sum
// itself, and the exit status says anomalies were found. An output folder that would lie
// inside the profile (or hold it) is refused before anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>

#include "archive_builder.h"
#include "base/path_text.h"
#include "host_test_support.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::fixtures::ArchiveBuilder;
using imfilter::fixtures::kMessageKind;
using imfilter::host::testing::ScratchFolder;
using json = nlohmann::json;

constexpr uint32_t kUndefinedKind = 77;
constexpr uint32_t kMorning = 1173949925;  // 2007-03-15 09:12:05 UTC
constexpr uint32_t kDaySeconds = 24 * 60 * 60;
constexpr const char* kShell = "/bin/sh";

// `messages` messages on the day `dayAfter` days after 2007-03-15.
ArchiveBuilder Conversation(int messages, uint32_t dayAfter = 0) {
  ArchiveBuilder archive("alice");
  for (int i = 0; i < messages; ++i) {
    // One message a minute with the direction alternating: Conversation(3) has messages at
    // 09:12:05, 09:13:05 and 09:14:05 with directions 0, 1 and 0.
    archive.Message(kMorning + dayAfter * kDaySeconds + static_cast<uint32_t>(i) * 60, kMessageKind,
                    static_cast<uint32_t>(i % 2), "message " + std::to_string(i));
  }
  return archive;
}

// The tail is copied by its length, so a string of NUL bytes arrives whole.
std::vector<uint8_t> WithTail(std::vector<uint8_t> bytes, std::string_view tail) {
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// sha256sum's digest of the file at `path`, read from its standard input.
std::string Sha256Sum(const fs::path& path) {
  // Reading standard input keeps the file's name out of the output. Given a name with a backslash
  // or a newline, sha256sum would put a backslash before the digest, and the text up to the first
  // space would no longer be the digest alone. The path travels as $1, so the shell does not
  // interpret its characters.
  const ToolRun run = RunProgram(kShell, {"-c", "exec sha256sum < \"$1\"", "sh", path.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out.substr(0, run.out.find(' '));
}

// `sha256sum -c SUMS` run in `folder`.
ToolRun CheckSums(const fs::path& folder, const fs::path& sums) {
  // The names in the sums file are relative to the profile, hence the change of folder first.
  // `sums` has to be an absolute path, as it is opened after that change.
  return RunProgram(kShell, {"-c", "cd \"$1\" && exec sha256sum -c \"$2\"", "sh", folder.string(),
                             sums.string()});
}

// The modification time of `path` in UTC as ISO 8601, with nanoseconds when it has them.
std::string ModifiedUtc(const fs::path& path) {
  struct stat facts {};
  EXPECT_EQ(stat(path.c_str(), &facts), 0);
  std::tm utc{};
  gmtime_r(&facts.st_mtim.tv_sec, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::string iso = text;
  // The fraction has nine digits with leading zeros, so 5 nanoseconds give ".000000005"; a whole
  // second gets no fraction at all.
  if (facts.st_mtim.tv_nsec != 0) {
    std::snprintf(text, sizeof text, ".%09ld", static_cast<long>(facts.st_mtim.tv_nsec));
    iso += text;
  }
  return iso + "Z";
}

// HTML text with the references the index writes turned back into their characters.
std::string HtmlText(std::string html) {
  // The ampersand must come last. "&amp;lt;" stands for the text "&lt;"; with the ampersand turned
  // back first, the later pass for "&lt;" would make it "<".
  const std::pair<std::string, std::string> references[] = {
      {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [reference, character] : references) {
    // The search goes on behind the character just put in, so a replacement is not itself read as
    // part of a reference.
    for (std::size_t at = html.find(reference); at != std::string::npos;
         at = html.find(reference, at + character.size())) {
      html.replace(at, reference.size(), character);
    }
  }
  return html;
}

// Paths relative to `root`, directories included. Symbolic links are listed but not followed,
// which is the iterator's default, so a link to a folder does not list that folder's files again.
std::set<fs::path> FilesBelow(const fs::path& root) {
  std::set<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    files.insert(entry.path().lexically_relative(root));
  }
  return files;
}

// A profile with one sound archive and one of each kind of damage, plus sound archives whose
// folder names are no UTF-8 or hold what sha256sum's format must escape.
class BatchEvidenceTest : public ::testing::Test {
 protected:
  BatchEvidenceTest() {
    Write("bob", "20070315", Conversation(3).bytes());
    Write("junk", "20070315", WithTail(Conversation(2).bytes(), "JUNKJUNKJUNKJUNKJUNKJUNK"));
    Write("zeros", "20070315", WithTail(Conversation(2).bytes(), std::string(32, '\0')));
    std::vector<uint8_t> cut = Conversation(3).bytes();
    // The last text, "message 2", has nine bytes, so taking six off the end leaves the record's
    // header whole and cuts into its body.
    cut.resize(cut.size() - 6);
    Write("cut", "20070315", cut);
    // The name says 1 April while the record is of 15 March, which puts the record out of the
    // file's day.
    Write("late", "20070401", Conversation(1).bytes());
    Write("kinds", "20070315",
          ArchiveBuilder("alice").Message(kMorning, kUndefinedKind, 0, "what is this").bytes());
    Write("badname", "20071399", Conversation(1).bytes());
    // The byte E9 on its own is not valid UTF-8, so this name cannot stand in JSON or HTML as it
    // is.
    Write("caf\xe9", "20070315", Conversation(1).bytes());
    Write("back\\slash", "20070315", Conversation(1).bytes());
    Write("new\nline", "20070315", Conversation(1).bytes());
    // The output goes to a second scratch folder because one inside the profile is refused. The
    // folder "out" itself does not exist yet when batch starts.
    out_ = outside_.path() / "out";
  }

  void Write(const std::string& partner, const std::string& date,
             const std::vector<uint8_t>& bytes) {
    archives_.push_back(profile_.WriteArchive(bytes, partner, "alice", date));
  }

  // Also the expected value for the manifest's command_line, so the run and that check must both
  // take their arguments from here.
  std::vector<std::string> Arguments() const {
    return {"batch", profile_.path().string(), "-o", out_.string(), "-j", "3"};
  }

  ScratchFolder profile_;
  ScratchFolder outside_;
  // The paths in the order written; the first is bob's sound archive, which the SHA256SUMS test
  // changes.
  std::vector<fs::path> archives_;
  fs::path out_;
};

TEST_F(BatchEvidenceTest, ManifestNamesEveryInputOutputAndAnomalyWithItsHash) {
  const ToolRun run = RunImarchive(Arguments());
  // Status 3 says that the run went through and found anomalies.
  EXPECT_EQ(run.exitCode, 3) << run.err;
  const json manifest = json::parse(ReadFile(out_ / "manifest.json"));

  EXPECT_EQ(manifest.at("tool").at("name"), "imarchive");
  EXPECT_EQ(manifest.at("tool").at("version"), IMARCHIVE_VERSION);
  EXPECT_TRUE(manifest.at("filter").contains("format_id"));
  std::vector<std::string> commandLine{IMARCHIVE_PATH};
  for (const std::string& argument : Arguments()) commandLine.push_back(argument);
  EXPECT_EQ(manifest.at("command_line"), commandLine);
  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{9})?Z)");
  EXPECT_TRUE(std::regex_match(manifest.at("started").get<std::string>(), iso));
  EXPECT_TRUE(std::regex_match(manifest.at("finished").get<std::string>(), iso));
  EXPECT_LE(manifest.at("started"), manifest.at("finished"));
  // The manifest holds the resolved path, so the scratch folder's path is resolved too before the
  // two are compared.
  EXPECT_EQ(manifest.at("profile"), fs::canonical(profile_.path()).string());

  // Every input, its name in the reversible form that leads back to its bytes.
  std::set<fs::path> read;
  for (const json& input : manifest.at("inputs")) {
    const std::string path = input.at("path");
    // The path in the manifest is text and not always the name's own bytes, so it has to be turned
    // back before the file can be opened.
    const std::optional<std::string> bytes = OriginalBytes(path);
    ASSERT_TRUE(bytes) << path;
    const fs::path archive = profile_.path() / *bytes;
    read.insert(archive);
    EXPECT_EQ(input.at("size"), fs::file_size(archive)) << path;
    EXPECT_EQ(input.at("sha256"), Sha256Sum(archive)) << path;
    EXPECT_EQ(input.at("modified"), ModifiedUtc(archive)) << path;
  }
  // Equal sets mean that no archive of the profile is left out and that nothing else is named as
  // an input.
  EXPECT_EQ(read, std::set<fs::path>(archives_.begin(), archives_.end()));

  // Every output, with the hash of exactly the bytes on disk.
  std::set<fs::path> listed;
  for (const json& output : manifest.at("outputs")) {
    const std::string path = output.at("path");
    const std::optional<std::string> bytes = OriginalBytes(path);
    ASSERT_TRUE(bytes) << path;
    const fs::path file = out_ / *bytes;
    listed.insert(*bytes);
    EXPECT_EQ(output.at("size"), fs::file_size(file)) << path;
    EXPECT_EQ(output.at("sha256"), Sha256Sum(file)) << path;
    if (path == "Archive/Messages/bob/20070315-alice.html") {
      // Bob's archive is Conversation(3), so its document has three paragraphs, one for each
      // message.
      EXPECT_EQ(output.at("source"), "Archive/Messages/bob/20070315-alice.dat");
      EXPECT_EQ(output.at("paragraphs"), 3);
    }
  }
  std::set<fs::path> written;
  for (const fs::path& file : FilesBelow(out_)) {
    // FilesBelow gives paths relative to the output folder, so they are joined to it again before
    // asking what they are.
    if (!fs::is_directory(out_ / file)) written.insert(file);
  }
  // The manifest cannot list itself, since writing its own hash into it would change that hash.
  written.erase("manifest.json");
  EXPECT_EQ(listed, written);
  EXPECT_TRUE(listed.contains("index.html"));
  EXPECT_TRUE(listed.contains("SHA256SUMS"));

  // One anomaly of each kind of damage, each in its archive.
  std::set<std::pair<std::string, std::string>> anomalies;
  for (const json& anomaly : manifest.at("anomalies")) {
    const std::string archive = anomaly.at("archive");
    // The folder above the file is the partner's name, which identifies the damage:
    // "Archive/Messages/junk/20070315-alice.dat" gives "junk".
    anomalies.emplace(fs::path(archive).parent_path().filename().string(), anomaly.at("kind"));
    EXPECT_FALSE(anomaly.at("sentence").get<std::string>().empty());
    EXPECT_TRUE(anomaly.at("offset").is_number_unsigned());
    EXPECT_TRUE(anomaly.at("length").is_number_unsigned());
  }
  const std::set<std::pair<std::string, std::string>> expected{
      {"junk", "trailing-bytes"}, {"zeros", "zero-tail"},    {"cut", "body-cut"},
      {"late", "out-of-day"},     {"kinds", "unknown-kind"}, {"badname", "bad-file-date"},
  };
  EXPECT_EQ(anomalies, expected);
  EXPECT_TRUE(manifest.at("failures").empty());
  EXPECT_TRUE(manifest.at("skipped").empty());
}

TEST_F(BatchEvidenceTest, IndexLinksEachAnomalyToItsDocumentAndKeepsNamesBytes) {
  RunImarchive(Arguments());
  const std::string index = ReadFile(out_ / "index.html");
  const json manifest = json::parse(ReadFile(out_ / "manifest.json"));

  // Each anomaly of the manifest is a link in the index to its document, at the line of the
  // document that says the same sentence.
  const std::regex link("<li><a href=\"([^\"#]*)#([^\"]*)\">([^<]*)</a></li>");
  // A multiset, so a link that appears twice or is missing once shows up as a difference.
  std::multiset<std::pair<std::string, std::string>> linked;
  for (auto found = std::sregex_iterator(index.begin(), index.end(), link);
       found != std::sregex_iterator(); ++found) {
    const std::string document = (*found)[1];
    const std::string id = (*found)[2];
    const std::string sentence = (*found)[3];
    // The link's target can be used directly as a path because the damaged archives all have plain
    // folder names that need no escaping.
    const std::string html = ReadFile(out_ / document);
    const std::size_t line = html.find(" id=\"" + id + "\">");
    ASSERT_NE(line, std::string::npos) << document << "#" << id;
    // From the id to the end of that paragraph, so the sentence must stand on the linked line
    // itself and not just somewhere in the document.
    const std::string said = html.substr(line, html.find("</p>", line) - line);
    EXPECT_NE(said.find(sentence), std::string::npos)
        << document << "#" << id << " does not say " << sentence;
    // The document is searched for the sentence as written in HTML, but the manifest holds plain
    // text, so the references are turned back for this comparison.
    linked.emplace(fs::path(document).parent_path().filename().string(), HtmlText(sentence));
  }
  std::multiset<std::pair<std::string, std::string>> anomalies;
  for (const json& anomaly : manifest.at("anomalies")) {
    const std::string archive = anomaly.at("archive");
    anomalies.emplace(fs::path(archive).parent_path().filename().string(), anomaly.at("sentence"));
  }
  EXPECT_EQ(linked, anomalies);

  // Each archive's hash stands in its row.
  for (const json& input : manifest.at("inputs")) {
    EXPECT_NE(index.find("<code>" + input.at("sha256").get<std::string>() + "</code>"),
              std::string::npos);
  }
  EXPECT_NE(index.find(">caf%E9<"), std::string::npos);
  // These three bytes are U+FFFD in UTF-8, the character that commonly replaces invalid input;
  // with it the byte E9 could not be recovered from the name.
  EXPECT_EQ(index.find("\xEF\xBF\xBD"), std::string::npos) << "a name replaced by U+FFFD";
  // One anomaly for each of the six damaged archives.
  EXPECT_NE(index.find(", 6 anomalies."), std::string::npos);
}

TEST_F(BatchEvidenceTest, Sha256SumsVerifiesTheProfileWithSha256sumItself) {
  RunImarchive(Arguments());
  const fs::path sums = out_ / "SHA256SUMS";
  const std::string text = ReadFile(sums);
  // For a name with a backslash, sha256sum's format starts the line with a backslash and doubles
  // the one in the name: back\slash is written as back\\slash.
  EXPECT_NE(text.find("\\" +
                      Sha256Sum(profile_.path() / "Archive/Messages/back\\slash/"
                                                  "20070315-alice.dat") +
                      "  Archive/Messages/back\\\\slash/20070315-alice.dat\n"),
            std::string::npos)
      << text;

  const ToolRun verified = CheckSums(profile_.path(), sums);
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
  // sha256sum warns on standard error about lines it cannot parse and may still exit with 0, so
  // the exit status alone would not show a malformed line.
  EXPECT_EQ(verified.err, "");

  // The stream is a temporary, closed at the end of this statement, so the added text is on disk
  // before the sums are checked again.
  std::ofstream(archives_.front(), std::ios::app) << "changed";
  const ToolRun changed = CheckSums(profile_.path(), sums);
  EXPECT_EQ(changed.exitCode, 1);
  EXPECT_NE(changed.out.find("Archive/Messages/bob/20070315-alice.dat: FAILED"), std::string::npos)
      << changed.out;
}

TEST(BatchEvidence, ExitStatusSaysCleanAnomaliesOrFailure) {
  // The last case has an anomaly and a failure together and expects 1, so a failure takes
  // precedence over the 3 for anomalies.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> archives;  // date, bytes
    bool withPipe;
    int exitCode;
  } cases[] = {
      {"clean", {{"20070315", Conversation(2).bytes()}}, false, 0},
      {"anomalies",
       {{"20070315", Conversation(2).bytes()}, {"20070401", Conversation(1).bytes()}},
       false,
       3},
      {"anomalies and a failure", {{"20070401", Conversation(1).bytes()}}, true, 1},
  };
  for (const auto& c : cases) {
    const ScratchFolder profile;
    for (const auto& [date, bytes] : c.archives) profile.WriteArchive(bytes, "bob", "alice", date);
    if (c.withPipe) {
      // The pipe has a valid archive name, so it is taken for an archive and fails for not being a
      // regular file. Its folder exists because the case also writes an archive for bob.
      const fs::path pipe = profile.path() / "Archive/Messages/bob/20070316-alice.dat";
      ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    }
    const ScratchFolder out;
    const ToolRun run = RunImarchive({"batch", profile.path().string(), "-o", out.path().string()});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.err;
  }
}

TEST(BatchEvidence, RefusesAnOutputFolderInsideTheProfileOrAroundIt) {
  // The profile, the links and the refused output folders all lie below this folder, so one
  // listing of it shows anything a run would leave behind.
  const ScratchFolder outside;
  const fs::path profile = outside.path() / "profile";
  fs::create_directories(profile / "Archive/Messages/bob");
  std::ofstream(profile / "Archive/Messages/bob/20070315-alice.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(Conversation(1).bytes().data()),
             static_cast<std::streamsize>(Conversation(1).bytes().size()));
  fs::create_symlink(profile, outside.path() / "link");
  // Its target does not exist, yet creating an output folder through it would create one inside
  // the profile.
  fs::create_symlink(profile / "not-yet", outside.path() / "dangling");
  const std::set<fs::path> before = FilesBelow(outside.path());

  // The paths have to be judged by where they lead, not by how they are spelled. In the last case
  // the two ".." climb from Archive to the folder around the profile, and "link" leads back into
  // it, so x would be created in the profile.
  const struct {
    fs::path output;
    const char* says;
  } cases[] = {
      {profile, "is the profile"},
      {profile / "sub", "lies inside the profile"},
      {profile / "Archive" / "deeper" / "still", "lies inside the profile"},
      {outside.path(), "holds the profile"},
      {outside.path() / "link", "is the profile"},
      {outside.path() / "link" / "sub", "lies inside the profile"},
      {outside.path() / "dangling", "lies inside the profile"},
      {profile / "Archive" / ".." / ".." / "link" / "x", "lies inside the profile"},
  };
  for (const auto& c : cases) {
    for (const char* command : {"batch", "timeline"}) {
      // Both commands write an output folder, so both must refuse the same places with status 2.
      const ToolRun run = RunImarchive({command, profile.string(), "-o", c.output.string()});
      EXPECT_EQ(run.exitCode, 2) << command << " -o " << c.output;
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      // Exactly one line of explanation, with nothing on standard output.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      // Compared after each run, so the command that left something behind is named in the
      // failure.
      EXPECT_EQ(FilesBelow(outside.path()), before) << command << " -o " << c.output;
    }
  }
}

}  // namespace
}  // namespace imarchive::testing
