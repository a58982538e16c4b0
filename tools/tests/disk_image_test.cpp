// SPDX-License-Identifier: Apache-2.0
// batch, timeline, index and report over disk images built here with the system's own tools
// (no mount, no root): FAT with mtools, ext4 with mke2fs -d and debugfs, both behind a DOS and
// a GPT partition table made with sfdisk, and the ext4 image as an Expert Witness file, split
// in pieces, as VHD and VMDK (qemu-img) and as AFF (affconvert), NTFS with mkntfs and wimlib,
// and ISO 9660 with xorriso. The sample profile is placed in each image and, where a tool can,
// one archive deleted there. Each run is checked against the profile folder itself: the
// archives' bytes read through the image have the folder's SHA-256, their messages are the
// folder's, the deleted one is marked so everywhere, every row names its file system and the
// times it keeps, the medium holds each archive's bytes where its origin says they lie, and
// the image's bytes are the same after. carve finds only what lies where no file
// is (and in slack with --slack), and an E01 is verified.
#include "image/disk_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "archive_builder.h"
#include "csv_rows.h"
#include "evidence/sha256.h"
#include "generated_words.h"
#include "host_test_support.h"
#include "json_lines.h"
#include "platform/file_system.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::fixtures::ArchiveBuilder;
using imfilter::host::testing::ScratchFolder;
using nlohmann::json;

constexpr const char* kDeleted = "Archive/Messages/bob/20070316-alice.dat";
constexpr const char* kProfileIn = "Users/alice";  // where each image holds the profile
constexpr uint64_t kSector = 512;
constexpr uint64_t kFirstStart = 2048;    // sectors: the first partition (ext4)
constexpr uint64_t kSecondStart = 10240;  // the second (FAT)
constexpr const char* kFileSystemBytes = "4M";
constexpr std::uintmax_t kFileSystemSize = 4 * 1024 * 1024;

// The program `name` from the usual folders, or empty when none is there.
std::string Tool(const std::string& name) {
  for (const char* folder : {"/usr/bin", "/usr/sbin", "/bin", "/sbin"}) {
    const fs::path path = fs::path(folder) / name;
    if (fs::exists(path)) return path.string();
  }
  return {};
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs `command` through the shell; fails the test with what it printed when it fails.
bool Shell(const std::string& command) {
  const ToolRun run = RunProgram("/bin/sh", {"-c", command});
  EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.out << run.err;
  return run.exitCode == 0;
}

std::string HashOf(const fs::path& path) {
  const Expected<std::string> hash = Sha256OfFile(path);
  return hash ? *hash : "cannot read " + path.string() + ": " + hash.Error();
}

// The archives of the sample profile, by their path below the profile.
std::map<std::string, std::string> SampleArchives() {
  std::map<std::string, std::string> archives;
  const fs::path profile = SamplesFolder() / "alice";
  for (const auto& entry : fs::recursive_directory_iterator(profile)) {
    if (entry.is_regular_file()) {
      archives[fs::relative(entry.path(), profile).generic_string()] = HashOf(entry.path());
    }
  }
  return archives;
}

fs::path FatImage(const fs::path& folder) {
  const fs::path image = folder / "fat.img";
  std::ofstream(image, std::ios::binary).close();
  fs::resize_file(image, kFileSystemSize);
  const std::string i = " -i " + Quoted(image);
  Shell("mkfs.fat " + Quoted(image) + " >/dev/null && mmd" + i + " ::/Users && mcopy -s" + i + " " +
        Quoted(SamplesFolder() / "alice") + " ::/Users/ && mdel" + i + " ::/" + kProfileIn + "/" +
        kDeleted);
  return image;
}

// A folder of `folder` that holds `profile` where an image holds it (Users/alice).
fs::path ProfileTree(const fs::path& folder, const fs::path& profile) {
  const fs::path root = folder / "profile-tree";
  fs::create_directories(root / "Users");
  fs::copy(profile, root / kProfileIn, fs::copy_options::recursive);
  return root;
}

fs::path Ext4Image(const fs::path& folder) {
  const fs::path root = ProfileTree(folder, SamplesFolder() / "alice");
  const fs::path image = folder / "ext4.img";
  Shell("mke2fs -q -t ext4 -d " + Quoted(root) + " " + Quoted(image) + " " + kFileSystemBytes +
        " && debugfs -w -R 'rm /" + kProfileIn + "/" + kDeleted + "' " + Quoted(image) +
        " >/dev/null 2>&1");
  return image;
}

// NTFS made by mkntfs with `profile` placed by wimlib, which writes into the volume in the file
// itself through libntfs-3g, nothing mounted. No tool deletes a file on NTFS without mounting
// it, so no archive here is deleted.
fs::path NtfsImageOf(const fs::path& folder, const fs::path& profile) {
  const fs::path image = folder / "ntfs.img";
  std::ofstream(image, std::ios::binary).close();
  fs::resize_file(image, kFileSystemSize);
  const fs::path wim = folder / "profile.wim";
  Shell("mkntfs -F -Q " + Quoted(image) + " >/dev/null && wimcapture " +
        Quoted(ProfileTree(folder, profile)) + " " + Quoted(wim) + " >/dev/null && wimapply " +
        Quoted(wim) + " 1 " + Quoted(image) + " >/dev/null");
  return image;
}

fs::path NtfsImage(const fs::path& folder) {
  return NtfsImageOf(folder, SamplesFolder() / "alice");
}

// ISO 9660 with Rock Ridge and Joliet names, as a disc is written: nothing on it is deleted.
fs::path IsoImage(const fs::path& folder) {
  const fs::path image = folder / "disc.iso";
  Shell("xorriso -as mkisofs -quiet -R -J -o " + Quoted(image) + " " +
        Quoted(ProfileTree(folder, SamplesFolder() / "alice")));
  return image;
}

// `part` written into `image` at sector `start`.
void Splice(const fs::path& image, const fs::path& part, uint64_t start) {
  std::ifstream in(part, std::ios::binary);
  std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(start * kSector));
  out << in.rdbuf();
  ASSERT_TRUE(out.good()) << image;
}

// The ext4 and the FAT image as the two partitions of a table of `label` (dos, gpt), with
// room behind them for a GPT's backup.
fs::path PartitionedImage(const fs::path& folder, const std::string& label,
                          const std::string& ext4Type, const std::string& fatType) {
  const fs::path ext4 = Ext4Image(folder);
  const fs::path fat = FatImage(folder);
  const fs::path image = folder / "disk.img";
  std::ofstream(image, std::ios::binary).close();
  fs::resize_file(image, (kSecondStart * kSector) + 2 * kFileSystemSize);
  const uint64_t sectors = kFileSystemSize / kSector;
  Shell("printf 'label: " + label + "\\nstart=" + std::to_string(kFirstStart) +
        ", size=" + std::to_string(sectors) + ", type=" + ext4Type +
        "\\nstart=" + std::to_string(kSecondStart) + ", size=" + std::to_string(sectors) +
        ", type=" + fatType + "\\n' | sfdisk -q " + Quoted(image));
  Splice(image, ext4, kFirstStart);
  Splice(image, fat, kSecondStart);
  return image;
}

fs::path DosImage(const fs::path& folder) { return PartitionedImage(folder, "dos", "83", "c"); }
fs::path GptImage(const fs::path& folder) { return PartitionedImage(folder, "gpt", "L", "L"); }

fs::path ExpertWitnessImage(const fs::path& folder) {
  const fs::path raw = Ext4Image(folder);
  Shell("ewfacquire -u -q -t " + Quoted(folder / "evidence") + " -f encase6 -d sha1 " +
        Quoted(raw) + " >/dev/null");
  return folder / "evidence.E01";
}

fs::path SplitImage(const fs::path& folder) {
  const fs::path raw = Ext4Image(folder);
  Shell("split -b 1M --numeric-suffixes=1 -a 3 " + Quoted(raw) + " " + Quoted(folder / "split."));
  return folder / "split.001";
}

fs::path VhdImage(const fs::path& folder) {
  const fs::path raw = Ext4Image(folder);
  Shell("qemu-img convert -q -f raw -O vpc " + Quoted(raw) + " " + Quoted(folder / "disk.vhd"));
  return folder / "disk.vhd";
}

fs::path VmdkImage(const fs::path& folder) {
  const fs::path raw = Ext4Image(folder);
  Shell("qemu-img convert -q -f raw -O vmdk " + Quoted(raw) + " " + Quoted(folder / "disk.vmdk"));
  return folder / "disk.vmdk";
}

fs::path AffImage(const fs::path& folder) {
  const fs::path raw = Ext4Image(folder);
  // affconvert writes NAME.aff beside NAME.raw.
  fs::copy_file(raw, folder / "disk.raw");
  Shell("cd " + Quoted(folder) + " && affconvert disk.raw >/dev/null");
  return folder / "disk.aff";
}

// Where the medium's own bytes are, for its hash: the raw image a container (E01, split, VHD,
// VMDK, AFF) was made from, the image itself otherwise.
fs::path MediumOf(const fs::path& image) {
  const std::string name = image.filename().string();
  const bool container = name == "evidence.E01" || name == "split.001" || name == "disk.vhd" ||
                         name == "disk.vmdk" || name == "disk.aff";
  return container ? image.parent_path() / "ext4.img" : image;
}

// The SHA-256 of the `length` bytes of the medium at `raw` from `offset` on.
std::string MediumBytesHash(const fs::path& raw, uint64_t offset, uint64_t length) {
  std::vector<uint8_t> bytes(length, 0);
  std::ifstream in(raw, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
  if (in.gcount() != static_cast<std::streamsize>(length)) return "beyond the end of the medium";
  Sha256 hash;
  hash.Update(bytes);
  return hash.Finish();
}

// The SHA-256 of the medium at `raw` as a container of `size` bytes holds it: its bytes, then
// zeros up to that size (a VHD rounds the disk up to its geometry).
std::string MediumHash(const fs::path& raw, uint64_t size) {
  std::vector<uint8_t> bytes(size, 0);
  std::ifstream in(raw, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()),
          static_cast<std::streamsize>(std::min<uint64_t>(size, fs::file_size(raw))));
  Sha256 hash;
  hash.Update(bytes);
  return hash.Finish();
}

// The archive of `profile` (the sample's by default) a row names: its path after where the
// image holds the profile.
fs::path SampleOf(const std::string& source, const fs::path& profile = SamplesFolder() / "alice") {
  const std::string at = std::string(kProfileIn) + "/";
  const std::size_t found = source.find(at);
  return profile / (found == std::string::npos ? source : source.substr(found + at.size()));
}

// Up to `count` bytes of `file` at `offset`.
std::string BytesAt(const fs::path& file, uint64_t offset, std::size_t count) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(in ? count : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

// The bytes of a record (or what a row names) compared where an output says it lies.
constexpr std::size_t kComparedBytes = 32;

// Whether `medium` holds at `imageOffset` the bytes of `archive` at `offset`.
bool LiesThere(const fs::path& medium, uint64_t imageOffset, const fs::path& archive,
               uint64_t offset) {
  const std::string expected = BytesAt(archive, offset, kComparedBytes);
  return !expected.empty() && BytesAt(medium, imageOffset, expected.size()) == expected;
}

// Every (offset, image offset) pair a report shows lies in the medium where it says, in one of
// the sample's archives (a report's row names no archive); how many there were.
std::size_t ExpectReportInImage(const std::string& report, const fs::path& medium) {
  static const std::regex kCell(
      R"(<td class="number">(\d+)<br><span class="image">image (\d+)</span></td>)");
  std::size_t cells = 0;
  for (std::sregex_iterator cell(report.begin(), report.end(), kCell), end; cell != end;
       ++cell, ++cells) {
    const uint64_t offset = std::stoull((*cell)[1]);
    const uint64_t imageOffset = std::stoull((*cell)[2]);
    bool found = false;
    for (const auto& entry : fs::recursive_directory_iterator(SamplesFolder() / "alice")) {
      found = found ||
              (entry.is_regular_file() && LiesThere(medium, imageOffset, entry.path(), offset));
    }
    EXPECT_TRUE(found) << cell->str();
  }
  return cells;
}

// The inputs of a batch's manifest in `out` by their path, less `prefix` (where the profile
// stands in an image), without what the file system keeps: the origin, and the time (FAT's to
// two seconds).
std::map<std::string, json> InputsOf(const fs::path& out, const std::string& prefix) {
  std::map<std::string, json> inputs;
  const json manifest = json::parse(ReadFile(out / "manifest.json"));
  for (json input : manifest["inputs"]) {
    std::string path = input["path"];
    if (path.starts_with(prefix)) path.erase(0, prefix.size());
    for (const char* local : {"path", "origin", "deleted", "modified"}) input.erase(local);
    inputs[path] = input;
  }
  return inputs;
}

// What each file system, as these tools make it, gives the archives: the times it keeps (as the
// origin names them), whether every archive's content lies in one run with its offset given
// (NTFS keeps files this small resident in their MFT record, in no cluster of their own), and
// whether one archive is deleted there.
struct FileSystemFacts {
  std::set<std::string> times;
  bool contiguous;
  bool deleted;
};
const FileSystemFacts& FactsOf(const std::string& fileSystem) {
  static const std::map<std::string, FileSystemFacts> kFacts = {
      {"fat12", {{"modified", "accessed", "created"}, true, true}},
      {"ext4", {{"modified", "accessed", "changed", "created"}, true, true}},
      {"ntfs", {{"modified", "accessed", "changed", "created"}, false, false}},
      // A directory record keeps one time, its recording's.
      {"iso9660", {{"created"}, true, false}},
  };
  return kFacts.at(fileSystem);
}

// The timeline's name of the file system time the origin names `time`.
std::string TimeRowName(std::string time) {
  time[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(time[0])));
  return "File " + time;
}

struct ImageCase {
  const char* name;
  std::vector<std::string> tools;
  fs::path (*build)(const fs::path& folder);
  // The file systems, each with the prefix its archives' paths get and its volume's start.
  struct Volume {
    std::string prefix;
    std::string fileSystem;
    std::optional<uint64_t> volume;
    uint64_t start = 0;
  };
  std::vector<Volume> volumes;
};

void PrintTo(const ImageCase& kind, std::ostream* out) { *out << kind.name; }

const std::vector<ImageCase>& Cases() {
  static const std::vector<ImageCase> kCases = {
      {"fat", {"mkfs.fat", "mmd", "mcopy", "mdel"}, FatImage, {{"", "fat12", std::nullopt, 0}}},
      {"ext4", {"mke2fs", "debugfs"}, Ext4Image, {{"", "ext4", std::nullopt, 0}}},
      {"dos-partitions",
       {"mkfs.fat", "mmd", "mcopy", "mdel", "mke2fs", "debugfs", "sfdisk"},
       DosImage,
       {{"volume-2/", "ext4", 2, kFirstStart * kSector},
        {"volume-3/", "fat12", 3, kSecondStart * kSector}}},
      // A GPT's volumes are numbered after its protective MBR, its header and its table.
      {"gpt-partitions",
       {"mkfs.fat", "mmd", "mcopy", "mdel", "mke2fs", "debugfs", "sfdisk"},
       GptImage,
       {{"volume-4/", "ext4", 4, kFirstStart * kSector},
        {"volume-5/", "fat12", 5, kSecondStart * kSector}}},
      {"e01",
       {"mke2fs", "debugfs", "ewfacquire"},
       ExpertWitnessImage,
       {{"", "ext4", std::nullopt, 0}}},
      {"split-raw", {"mke2fs", "debugfs", "split"}, SplitImage, {{"", "ext4", std::nullopt, 0}}},
      {"vhd", {"mke2fs", "debugfs", "qemu-img"}, VhdImage, {{"", "ext4", std::nullopt, 0}}},
      {"vmdk", {"mke2fs", "debugfs", "qemu-img"}, VmdkImage, {{"", "ext4", std::nullopt, 0}}},
      {"aff", {"mke2fs", "debugfs", "affconvert"}, AffImage, {{"", "ext4", std::nullopt, 0}}},
      {"ntfs", {"mkntfs", "wimcapture", "wimapply"}, NtfsImage, {{"", "ntfs", std::nullopt, 0}}},
      {"iso9660", {"xorriso"}, IsoImage, {{"", "iso9660", std::nullopt, 0}}},
  };
  return kCases;
}

// What a timeline row says of a message, whatever holds its archive.
using MessageRow = std::tuple<std::string, std::string, std::string, std::string, std::string,
                              uint64_t, std::string>;
std::multiset<MessageRow> MessageRows(const std::vector<json>& rows) {
  std::multiset<MessageRow> messages;
  for (const json& row : rows) {
    if (row["direction"].get<std::string>().empty()) continue;
    messages.emplace(row["datetime"], row["timestamp_desc"], row["message"], row["sender"],
                     row["partner"], row["offset"].get<uint64_t>(), row["sha256"]);
  }
  return messages;
}

class DiskImageTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(DiskImageTest, EveryCommandReadsTheProfileOutOfTheImage) {
  const ImageCase& kind = GetParam();
  for (const std::string& tool : kind.tools) {
    if (Tool(tool).empty()) GTEST_SKIP() << tool << " is not installed (scripts/packages/tests)";
  }
  const ScratchFolder folder;
  const fs::path image = kind.build(folder.path());
  if (HasFailure()) return;
  const std::string before = HashOf(image);
  const std::map<std::string, std::string> samples = SampleArchives();

  // batch: every archive, its bytes, its deleted mark and its origin in the manifest.
  const fs::path out = folder.path() / "out";
  const ToolRun batch = RunImarchive({"batch", image.string(), "-o", out.string(), "-q"});
  ASSERT_EQ(batch.exitCode, 0) << batch.err;
  const json manifest = json::parse(ReadFile(out / "manifest.json"));
  const uint64_t mediumSize = manifest["image"]["size"];
  EXPECT_GE(mediumSize, fs::file_size(MediumOf(image)));
  EXPECT_EQ(manifest["image"]["sha256"], MediumHash(MediumOf(image), mediumSize));
  std::map<std::string, json> inputs;
  for (const json& input : manifest["inputs"]) inputs[input["path"]] = input;
  ASSERT_EQ(inputs.size(), samples.size() * kind.volumes.size());
  std::size_t deletedArchives = 0;
  for (const ImageCase::Volume& volume : kind.volumes) {
    const FileSystemFacts& facts = FactsOf(volume.fileSystem);
    if (facts.deleted) ++deletedArchives;
    for (const auto& [relative, sha256] : samples) {
      const std::string path = volume.prefix + kProfileIn + "/" + relative;
      ASSERT_TRUE(inputs.contains(path)) << path;
      const json& input = inputs[path];
      const json& origin = input["origin"];
      const bool deleted = facts.deleted && relative == kDeleted;
      EXPECT_EQ(input["sha256"], sha256) << path;
      EXPECT_EQ(input["deleted"], deleted) << path;
      EXPECT_EQ(origin["allocation"], deleted ? "deleted" : "allocated");
      if (deleted) {
        EXPECT_GT(origin["blocks"].get<uint64_t>(), 0u) << path;
        EXPECT_EQ(origin["reused_blocks"], 0) << path;
      }
      EXPECT_EQ(origin["file_system"], volume.fileSystem) << path;
      EXPECT_EQ(origin["path_in_file_system"], "/" + std::string(kProfileIn) + "/" + relative);
      EXPECT_EQ(origin["volume_start"], volume.start) << path;
      EXPECT_EQ(origin.contains("volume"), volume.volume.has_value()) << path;
      if (volume.volume) {
        EXPECT_EQ(origin["volume"], *volume.volume) << path;
      }
      EXPECT_GT(origin["entry"].get<uint64_t>(), 0u) << path;
      for (const char* time : {"modified", "accessed", "changed", "created"}) {
        EXPECT_EQ(origin.contains(time), facts.times.contains(time)) << path << ": " << time;
      }
      // Where the content is said to lie in one run, the medium holds its bytes there.
      EXPECT_EQ(origin.contains("image_offset"), facts.contiguous) << path;
      if (origin.contains("image_offset")) {
        EXPECT_EQ(MediumBytesHash(MediumOf(image), origin["image_offset"], input["size"]), sha256)
            << path << " is not where its origin says";
      }
      EXPECT_EQ(origin["image_sha256"], manifest["image"]["sha256"]);
    }
  }
  // Each document's title block says where its archive lay, the deleted one first of all.
  for (const ImageCase::Volume& volume : kind.volumes) {
    if (!FactsOf(volume.fileSystem).deleted) continue;
    const fs::path document =
        out / (volume.prefix + kProfileIn) / fs::path(kDeleted).replace_extension(".html");
    EXPECT_NE(ReadFile(document).find("Deleted file /" + std::string(kProfileIn) + "/" + kDeleted),
              std::string::npos)
        << document;
  }
  const std::string index = ReadFile(out / "index.html");
  EXPECT_EQ(
      index.find("Deleted file /" + std::string(kProfileIn) + "/" + kDeleted) != std::string::npos,
      deletedArchives > 0);

  // timeline: the folder's messages, the file system's times as rows, the deleted one marked.
  const ToolRun timeline = RunImarchive({"timeline", image.string()});
  ASSERT_EQ(timeline.exitCode, 0) << timeline.err;
  const ToolRun folderTimeline = RunImarchive({"timeline", (SamplesFolder() / "alice").string()});
  ASSERT_EQ(folderTimeline.exitCode, 0) << folderTimeline.err;
  const std::vector<json> rows = JsonLines(timeline.out);
  std::multiset<MessageRow> expected;
  for (std::size_t copy = 0; copy < kind.volumes.size(); ++copy) {
    for (const MessageRow& row : MessageRows(JsonLines(folderTimeline.out))) expected.insert(row);
  }
  EXPECT_EQ(MessageRows(rows), expected);
  // A row for each time each file system keeps of each archive.
  std::map<std::string, std::size_t> timeRows;
  std::map<std::string, std::size_t> expectedTimeRows;
  for (const ImageCase::Volume& volume : kind.volumes) {
    for (const std::string& time : FactsOf(volume.fileSystem).times) {
      expectedTimeRows[TimeRowName(time)] += samples.size();
    }
  }
  // Where a row gives its offset in the image, the medium holds there the bytes of its archive
  // at its offset; it is given where the file system keeps the content in one run, and only
  // there.
  const fs::path medium = MediumOf(image);
  bool contiguous = true;
  for (const ImageCase::Volume& volume : kind.volumes) {
    contiguous = contiguous && FactsOf(volume.fileSystem).contiguous;
  }
  for (const json& row : rows) {
    const std::string fileSystem = row["file_system"];
    ASSERT_FALSE(fileSystem.empty()) << row.dump();
    const bool deleted =
        FactsOf(fileSystem).deleted && row["source_file"].get<std::string>().ends_with(kDeleted);
    EXPECT_EQ(row["allocation"], deleted ? "deleted" : "allocated") << row.dump();
    const std::string what = row["timestamp_desc"];
    if (what.starts_with("File ")) ++timeRows[what];
    EXPECT_EQ(row["image_offset"].is_number(), FactsOf(fileSystem).contiguous) << row.dump();
    if (row["image_offset"].is_number()) {
      EXPECT_TRUE(
          LiesThere(medium, row["image_offset"], SampleOf(row["source_file"]), row["offset"]))
          << row.dump();
    }
  }
  EXPECT_EQ(timeRows, expectedTimeRows);

  // index and report: each source's origin, the deleted ones marked.
  const fs::path casePath = folder.path() / "case.sqlite";
  const ToolRun indexed = RunImarchive({"index", image.string(), "-o", casePath.string()});
  ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
  EXPECT_EQ(AskCase(casePath, "SELECT count(*) FROM source_origins WHERE allocation = 'deleted'"),
            std::to_string(deletedArchives));
  EXPECT_EQ(AskCase(casePath, "SELECT count(*) FROM sources"), std::to_string(inputs.size()));
  // search: every hit in every format at its place in the image; the report of the case and of
  // the image likewise.
  const ToolRun hits = RunImarchive({"search", casePath.string(), "the", "--to", "jsonl"});
  ASSERT_EQ(hits.exitCode, 0) << hits.err;
  std::multiset<std::tuple<std::string, uint64_t, uint64_t>> placed;
  const std::vector<json> hitLines = JsonLines(hits.out);
  ASSERT_FALSE(hitLines.empty());
  for (const json& hit : hitLines) {
    ASSERT_EQ(hit.contains("image_offset"), contiguous) << hit.dump();
    if (!contiguous) continue;
    EXPECT_TRUE(LiesThere(medium, hit["image_offset"], SampleOf(hit["source_file"]), hit["offset"]))
        << hit.dump();
    placed.emplace(hit["source_file"], hit["offset"], hit["image_offset"]);
  }
  const auto asText = [](const std::string& cell) { return std::stoull(cell); };
  std::multiset<std::tuple<std::string, uint64_t, uint64_t>> csvPlaced;
  const ToolRun csv = RunImarchive({"search", casePath.string(), "the", "--to", "csv"});
  const std::vector<std::vector<std::string>> csvRows = ParseCsv(csv.out);
  ASSERT_FALSE(csvRows.empty());
  const auto column = [&](const char* name) {
    return std::ranges::find(csvRows[0], name) - csvRows[0].begin();
  };
  for (std::size_t i = 1; i < csvRows.size(); ++i) {
    const std::vector<std::string>& row = csvRows[i];
    const std::string& inImage = row.at(column("image_offset"));
    if (!inImage.empty()) {
      csvPlaced.emplace(row.at(column("source_file")), asText(row.at(column("offset"))),
                        asText(inImage));
    }
  }
  EXPECT_EQ(csvPlaced, placed);
  // The text's columns: ..., source, offset, offset in the image (where some hit has one),
  // SHA-256.
  std::multiset<std::tuple<std::string, uint64_t, uint64_t>> textPlaced;
  std::istringstream text(RunImarchive({"search", casePath.string(), "the"}).out);
  for (std::string line; contiguous && std::getline(text, line);) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    ASSERT_GE(cells.size(), 4u) << line;
    const std::size_t n = cells.size();
    textPlaced.emplace(cells[n - 4], asText(cells[n - 3]), asText(cells[n - 2]));
  }
  EXPECT_EQ(textPlaced, placed);
  const std::string page = RunImarchive({"search", casePath.string(), "the", "--to", "html"}).out;
  std::multiset<std::pair<uint64_t, uint64_t>> htmlPlaced;
  static const std::regex kHtmlPlace(R"(<br>offset (\d+), at byte (\d+) of the image)");
  for (std::sregex_iterator at(page.begin(), page.end(), kHtmlPlace), end; at != end; ++at) {
    htmlPlaced.emplace(std::stoull((*at)[1]), std::stoull((*at)[2]));
  }
  std::multiset<std::pair<uint64_t, uint64_t>> expectedHtml;
  for (const auto& [source, offset, imageOffset] : placed)
    expectedHtml.emplace(offset, imageOffset);
  EXPECT_EQ(htmlPlaced, expectedHtml);
  const fs::path caseReport = folder.path() / "case-report.html";
  ASSERT_EQ(RunImarchive({"report", casePath.string(), "-o", caseReport.string()}).exitCode, 0);
  const std::string caseReportText = ReadFile(caseReport);
  EXPECT_EQ(ExpectReportInImage(caseReportText, medium),
            contiguous ? std::stoull(AskCase(casePath, "SELECT count(*) FROM messages")) : 0);
  // Another image of the same profile holds the same archives: each is listed under it, as a
  // copy of the first, with where it lies in that image.
  const fs::path again = folder.path() / "again";
  fs::create_directories(again);
  const fs::path copy = kind.build(again);
  const ToolRun copied = RunImarchive({"index", copy.string(), "-o", casePath.string()});
  ASSERT_EQ(copied.exitCode, 0) << copied.err;
  EXPECT_EQ(AskCase(casePath, "SELECT count(*) FROM sources"), std::to_string(2 * inputs.size()));
  EXPECT_EQ(AskCase(casePath, "SELECT count(*) FROM source_origins"),
            std::to_string(2 * inputs.size()));
  const fs::path report = folder.path() / "report.html";
  const ToolRun reported = RunImarchive({"report", image.string(), "-o", report.string()});
  ASSERT_EQ(reported.exitCode, 0) << reported.err;
  EXPECT_EQ(ReadFile(report).find("Deleted file") != std::string::npos, deletedArchives > 0);
  EXPECT_EQ(ExpectReportInImage(ReadFile(report), medium),
            ExpectReportInImage(caseReportText, medium));

  // carve: only where no file is, so exactly the deleted archive's records (none where nothing
  // is deleted), at their offsets
  // in the image (the deleted archive's contiguous start there plus the timeline's offset in
  // it), each naming its file system and block.
  const ToolRun carved = RunImarchive({"carve", image.string(), "--user", "alice", "-q"});
  ASSERT_EQ(carved.exitCode, 0) << carved.err;
  std::multiset<std::pair<uint64_t, std::string>> expectedCarved;
  for (const json& row : rows) {
    if (row["allocation"] != "deleted" || row["direction"].get<std::string>().empty()) continue;
    ASSERT_TRUE(row["image_offset"].is_number()) << row.dump();
    expectedCarved.emplace(row["image_offset"].get<uint64_t>(), row["message"]);
  }
  std::multiset<std::pair<uint64_t, std::string>> carvedRows;
  for (const json& row : JsonLines(carved.out)) {
    carvedRows.emplace(row["offset"].get<uint64_t>(), row["message"]);
    EXPECT_EQ(row["extent"], "unallocated") << row.dump();
    EXPECT_TRUE(row.contains("block")) << row.dump();
    const auto volume = std::ranges::find_if(kind.volumes, [&](const ImageCase::Volume& v) {
      return v.fileSystem == row["file_system"];
    });
    EXPECT_NE(volume, kind.volumes.end()) << row.dump();
  }
  EXPECT_EQ(carvedRows, expectedCarved);

  EXPECT_EQ(HashOf(image), before) << "the image changed";
}

// A deleted archive whose clusters a file copied in since has taken is still read, as damage
// (the archive check's anomalies, exit status 3), and named as such: how many of its blocks
// are another file's now.
TEST(DiskImage, ClustersReusedSinceTheDeletionAreNamed) {
  for (const char* tool : {"mkfs.fat", "mmd", "mcopy", "mdel"}) {
    if (Tool(tool).empty()) GTEST_SKIP() << tool << " is not installed (scripts/packages/tests)";
  }
  const ScratchFolder folder;
  const fs::path image = FatImage(folder.path());
  const fs::path filler = folder.path() / "filler.bin";
  std::ofstream(filler, std::ios::binary) << std::string(3000, '\x5a');
  Shell("mcopy -i " + Quoted(image) + " " + Quoted(filler) + " ::/filler.bin");
  const fs::path out = folder.path() / "out";
  const ToolRun batch = RunImarchive({"batch", image.string(), "-o", out.string(), "-q"});
  EXPECT_EQ(batch.exitCode, 3) << batch.err;
  std::optional<json> deleted;
  const json manifest = json::parse(ReadFile(out / "manifest.json"));
  for (const json& input : manifest["inputs"]) {
    if (input["deleted"].get<bool>()) deleted = input;
  }
  ASSERT_TRUE(deleted);
  const json& origin = (*deleted)["origin"];
  EXPECT_GT(origin["reused_blocks"].get<uint64_t>(), 0u) << origin.dump();
  EXPECT_LE(origin["reused_blocks"].get<uint64_t>(), origin["blocks"].get<uint64_t>());
  EXPECT_NE((*deleted)["sha256"], SampleArchives().at(kDeleted)) << "the filler is read there";
  EXPECT_NE(ReadFile(out / "index.html").find("belong to other files since"), std::string::npos);
}

// On NTFS an archive is read whether its content is resident in its MFT record, in one run of
// clusters or in two, and only the one run's offset is given: the medium holds its bytes
// there. The two-run archive is placed short and grown by ntfscp once its neighbour holds the
// clusters behind it.
TEST(DiskImage, NtfsGivesTheOffsetOfOneRunOnly) {
  for (const char* tool : {"mkntfs", "wimcapture", "wimapply", "ntfscp"}) {
    if (Tool(tool).empty()) GTEST_SKIP() << tool << " is not installed (scripts/packages/tests)";
  }
  constexpr uint32_t kDay = 1173916800;   // 2007-03-15 00:00:00 UTC
  constexpr std::size_t kCluster = 4096;  // mkntfs's for a volume this small
  uint32_t words = 20070315;
  const auto archiveOf = [&](uint32_t day, std::size_t atLeast) {
    ArchiveBuilder archive("alice");
    for (uint32_t second = 0; archive.size() < atLeast; second += 60) {
      archive.Message(day + second, 6, (second / 60) % 2, WordsOf(300, words));
    }
    return archive;
  };
  const ScratchFolder profile;
  const fs::path grown =
      profile.WriteArchive(archiveOf(kDay, 5 * kCluster).bytes(), "bob", "alice", "20070315");
  const fs::path oneRun = profile.WriteArchive(archiveOf(kDay + 86400, 2 * kCluster).bytes(), "bob",
                                               "alice", "20070316");
  const fs::path resident =
      profile.WriteArchive(archiveOf(kDay + 172800, 200).bytes(), "carol", "alice", "20070317");
  ASSERT_LT(fs::file_size(resident), 700u) << "small enough for its MFT record";

  const ScratchFolder folder;
  const fs::path placed = folder.path() / "placed";
  fs::copy(profile.path(), placed, fs::copy_options::recursive);
  fs::resize_file(placed / fs::relative(grown, profile.path()), kCluster + 100);
  const fs::path image = NtfsImageOf(folder.path(), placed);
  ASSERT_TRUE(Shell("ntfscp " + Quoted(image) + " " + Quoted(grown) + " /" + kProfileIn + "/" +
                    fs::relative(grown, profile.path()).generic_string()));
  const std::string before = HashOf(image);

  const fs::path imageOut = folder.path() / "image-out";
  const fs::path folderOut = folder.path() / "folder-out";
  const ToolRun fromImage = RunImarchive({"batch", image.string(), "-o", imageOut.string(), "-q"});
  ASSERT_EQ(fromImage.exitCode, 0) << fromImage.err;
  const ToolRun fromFolder =
      RunImarchive({"batch", profile.path().string(), "-o", folderOut.string(), "-q"});
  ASSERT_EQ(fromFolder.exitCode, 0) << fromFolder.err;
  EXPECT_EQ(InputsOf(imageOut, std::string(kProfileIn) + "/"), InputsOf(folderOut, ""));
  std::map<std::string, json> origins;
  const json manifest = json::parse(ReadFile(imageOut / "manifest.json"));
  for (const json& input : manifest["inputs"]) {
    origins[input["path"]] = input["origin"];
  }
  const auto originOf = [&](const fs::path& file) {
    return origins[std::string(kProfileIn) + "/" +
                   fs::relative(file, profile.path()).generic_string()];
  };
  EXPECT_FALSE(originOf(grown).contains("image_offset")) << originOf(grown).dump();
  EXPECT_FALSE(originOf(resident).contains("image_offset")) << originOf(resident).dump();
  const json one = originOf(oneRun);
  ASSERT_TRUE(one.contains("image_offset")) << one.dump();
  EXPECT_EQ(MediumBytesHash(image, one["image_offset"], fs::file_size(oneRun)), HashOf(oneRun));

  const ToolRun imageRows = RunImarchive({"timeline", image.string()});
  ASSERT_EQ(imageRows.exitCode, 0) << imageRows.err;
  const ToolRun folderRows = RunImarchive({"timeline", profile.path().string()});
  ASSERT_EQ(folderRows.exitCode, 0) << folderRows.err;
  EXPECT_EQ(MessageRows(JsonLines(imageRows.out)), MessageRows(JsonLines(folderRows.out)));
  // Each row and each hit of the archive in one run gives its offset in the image, where the
  // medium holds its bytes; those of the others give none.
  const fs::path casePath = folder.path() / "case.sqlite";
  ASSERT_EQ(RunImarchive({"index", image.string(), "-o", casePath.string()}).exitCode, 0);
  std::vector<json> entries = JsonLines(imageRows.out);
  std::string query;  // the first word of every message, any of them
  for (const json& row : entries) {
    const std::string message = row["message"];
    if (row["direction"].get<std::string>().empty()) continue;
    query += (query.empty() ? "" : " OR ") + message.substr(0, message.find(' '));
  }
  const ToolRun hits = RunImarchive({"search", casePath.string(), query, "--to", "jsonl"});
  ASSERT_EQ(hits.exitCode, 0) << hits.err;
  const std::size_t rowCount = entries.size();
  for (const json& hit : JsonLines(hits.out)) entries.push_back(hit);
  EXPECT_GT(entries.size(), rowCount);
  std::set<fs::path> placedArchives;
  for (const json& entry : entries) {
    const fs::path archive = SampleOf(entry["source_file"], profile.path());
    const bool given = entry.contains("image_offset") && entry["image_offset"].is_number();
    EXPECT_EQ(given, archive == oneRun) << entry.dump();
    if (given) {
      EXPECT_TRUE(LiesThere(image, entry["image_offset"], archive, entry["offset"]))
          << entry.dump();
      placedArchives.insert(archive);
    }
  }
  EXPECT_EQ(placedArchives, std::set<fs::path>{oneRun});
  EXPECT_EQ(HashOf(image), before) << "the image changed";
}

// A short archive written into the slack of an allocated archive (behind its end, inside its
// last block) is carved with --slack, and only then.
TEST(DiskImage, SlackIsCarvedOnlyWhenAsked) {
  for (const char* tool : {"mke2fs", "debugfs"}) {
    if (Tool(tool).empty()) GTEST_SKIP() << tool << " is not installed (scripts/packages/tests)";
  }
  const ScratchFolder folder;
  const fs::path image = Ext4Image(folder.path());
  const fs::path out = folder.path() / "out";
  ASSERT_EQ(RunImarchive({"batch", image.string(), "-o", out.string(), "-q"}).exitCode, 0);
  ArchiveBuilder hidden("alice");
  hidden.Message(1173963909, 6, 0, "hidden in the slack").Message(1173963969, 6, 1, "and here");
  const std::vector<uint8_t>& bytes = hidden.bytes();
  constexpr uint64_t kBlock = 1024;  // mke2fs's block for a file system this small
  std::optional<uint64_t> at;
  const json manifest = json::parse(ReadFile(out / "manifest.json"));
  for (const json& input : manifest["inputs"]) {
    const uint64_t size = input["size"];
    if (input["deleted"].get<bool>() || !input["origin"].contains("image_offset") ||
        size % kBlock == 0 || size % kBlock + bytes.size() > kBlock) {
      continue;
    }
    at = input["origin"]["image_offset"].get<uint64_t>() + size;
    break;
  }
  ASSERT_TRUE(at) << "no archive of the image ends with room for the fragment in its block";
  {
    std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(*at));
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good());
  }
  const auto hiddenRows = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> arguments{"carve", image.string(), "--user", "alice", "-q"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ToolRun run = RunImarchive(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<json> found;
    for (const json& row : JsonLines(run.out)) {
      if (row["offset"].get<uint64_t>() >= *at && row["offset"].get<uint64_t>() < *at + kBlock) {
        found.push_back(row);
      }
    }
    return found;
  };
  EXPECT_TRUE(hiddenRows({}).empty());
  const std::vector<json> inSlack = hiddenRows({"--slack"});
  ASSERT_EQ(inSlack.size(), 2u);
  EXPECT_EQ(inSlack[0]["offset"], *at);
  EXPECT_EQ(inSlack[0]["message"], "hidden in the slack");
  EXPECT_TRUE(inSlack[0]["extent"].get<std::string>().starts_with("slack of /Users/alice/"))
      << inSlack[0].dump();
}

// Runs imarchive with `arguments` with its temporary folder at `temporary` and, where strace
// is installed, under strace, each of its files opened and memory files made written to
// `trace` (left empty without strace).
ToolRun RunImarchiveTraced(const std::vector<std::string>& arguments, const fs::path& temporary,
                           const fs::path& trace) {
  std::vector<std::string> command = {"TMPDIR=" + temporary.string()};
  if (const std::string strace = Tool("strace"); !strace.empty()) {
    // The leak checker of a sanitized build cannot run under a tracer; the untraced runs of
    // the other tests look for leaks.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    command.push_back("ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") +
                      ":detect_leaks=0");
    command.insert(command.end(), {strace, "-f", "-qq", "-e", "trace=memfd_create,openat,creat",
                                   "-o", trace.string()});
  }
  command.push_back(IMARCHIVE_PATH);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram("/usr/bin/env", command);
}

// An archive in an image, however large (this one larger than the 8 MiB a copy used to be
// held in memory up to), is read where it lies, through the file system's reads: no memory
// file is made for it and nothing is written to the temporary folder, and every command's
// output is the folder's.
TEST(DiskImage, AnArchiveIsReadWhereItLiesWithNothingCopied) {
  for (const char* tool : {"mkfs.fat", "mmd", "mcopy"}) {
    if (Tool(tool).empty()) GTEST_SKIP() << tool << " is not installed (scripts/packages/tests)";
  }
  constexpr std::size_t kLargeArchiveBytes = std::size_t{9} << 20;
  const ScratchFolder profile;
  constexpr uint32_t kDay = 1173916800;  // 2007-03-15 00:00:00 UTC
  constexpr std::size_t kMessageBytes = 2000;
  ArchiveBuilder large("alice");
  uint32_t state = 20070315;
  for (uint32_t second = 0; large.size() <= kLargeArchiveBytes; second += 10) {
    large.Message(kDay + 3600 + second, 6, second % 20 == 0 ? 0 : 1, WordsOf(kMessageBytes, state));
  }
  ArchiveBuilder small("alice");
  small.Message(kDay + 7200, 6, 0, "a short one").Message(kDay + 7260, 6, 1, "and its answer");
  const fs::path largePath = profile.WriteArchive(large, "bob");
  const fs::path smallPath = profile.WriteArchive(small, "carol");

  const ScratchFolder folder;
  const fs::path image = folder.path() / "large.img";
  std::ofstream(image, std::ios::binary).close();
  fs::resize_file(image, kLargeArchiveBytes * 2);
  const std::string i = " -i " + Quoted(image);
  ASSERT_TRUE(Shell("mkfs.fat " + Quoted(image) + " >/dev/null && mmd" + i + " ::/Users ::/" +
                    kProfileIn + " && mcopy -s" + i + " " + Quoted(profile.path() / "Archive") +
                    " ::/" + kProfileIn + "/"));

  Expected<std::shared_ptr<DiskImage>> opened = DiskImage::Open(image);
  ASSERT_TRUE(opened) << opened.Error();
  const std::shared_ptr<DiskImage> disk = std::move(*opened);
  const ImageArchives found = disk->FindArchives();
  ASSERT_EQ(found.archives.size(), 2u);
  const std::map<std::string, fs::path> inFolder = {
      {"Users/alice/Archive/Messages/bob/20070315-alice.dat", largePath},
      {"Users/alice/Archive/Messages/carol/20070315-alice.dat", smallPath}};

  // Read where it lies, through the file system's reads at each offset: the folder's bytes
  // wherever a piece starts and however long it is, and nothing from the end on.
  for (const FoundArchive& archive : found.archives) {
    const std::string relative = archive.relative.generic_string();
    Expected<std::unique_ptr<const ByteSource>> bytes = disk->ArchiveBytes(archive);
    ASSERT_TRUE(bytes) << bytes.Error();
    const std::string expected = ReadFile(inFolder.at(relative));
    ASSERT_EQ((*bytes)->size(), expected.size()) << relative;
    uint32_t draw = 7;
    for (int piece = 0; piece < 64; ++piece) {
      draw = draw * 1664525u + 1013904223u;
      const uint64_t at = piece == 0 ? 0 : draw % (expected.size() + 100);
      const std::size_t length = 1 + (draw >> 8) % 70000;
      std::string got(length, '\0');
      const Expected<std::size_t> read = (*bytes)->ReadAt(at, got.data(), length);
      ASSERT_TRUE(read) << read.Error();
      got.resize(*read);
      const std::string want = at < expected.size() ? expected.substr(at, length) : "";
      ASSERT_EQ(got, want) << relative << " at " << at << ", " << length << " bytes";
    }
  }

  // Each command reads the image as the folder: with no memory file, and with as many unnamed
  // files in the temporary folder as over the folder (its own spill files), none for a copy.
  // The temporary folder is left empty. One job each, as the count of a run's own spill files
  // depends on how many threads take an archive.
  const fs::path temporary = folder.path() / "temporary";
  fs::create_directory(temporary);
  const fs::path trace = folder.path() / "trace";
  struct Traced {
    ToolRun run;
    std::size_t memoryFiles = 0;
    std::size_t unnamedFiles = 0;
  };
  const auto traced = [&](const std::vector<std::string>& arguments) {
    Traced result{RunImarchiveTraced(arguments, temporary, trace)};
    EXPECT_EQ(result.run.exitCode, 0) << arguments[0] << ": " << result.run.err;
    EXPECT_TRUE(fs::is_empty(temporary)) << arguments[0] << " left files in the temporary folder";
    if (!fs::exists(trace)) return result;
    const std::string calls = ReadFile(trace);
    fs::remove(trace);
    const auto count = [&](std::string_view what) {
      std::size_t times = 0;
      for (std::size_t at = calls.find(what); at != std::string::npos;
           at = calls.find(what, at + 1)) {
        ++times;
      }
      return times;
    };
    EXPECT_GT(count("openat("), 0u) << arguments[0] << ": nothing traced";
    result.memoryFiles = count("memfd_create(");
    result.unnamedFiles = count("O_TMPFILE");
    return result;
  };
  const auto readAlike = [](const Traced& ofImage, const Traced& ofFolder, const char* command) {
    EXPECT_EQ(ofImage.memoryFiles, 0u) << command;
    EXPECT_EQ(ofImage.unnamedFiles, ofFolder.unnamedFiles) << command;
  };

  // batch and timeline: the image's inputs and rows are the folder's.
  const fs::path imageOut = folder.path() / "image-out";
  const fs::path folderOut = folder.path() / "folder-out";
  const Traced fromImage =
      traced({"batch", image.string(), "-o", imageOut.string(), "-q", "-j", "1"});
  const Traced fromFolder =
      traced({"batch", profile.path().string(), "-o", folderOut.string(), "-q", "-j", "1"});
  readAlike(fromImage, fromFolder, "batch");
  const std::map<std::string, json> imageInputs = InputsOf(imageOut, std::string(kProfileIn) + "/");
  EXPECT_EQ(imageInputs, InputsOf(folderOut, ""));
  const std::string largeInput = "Archive/Messages/bob/20070315-alice.dat";
  ASSERT_TRUE(imageInputs.contains(largeInput)) << json(imageInputs).dump();
  EXPECT_EQ(imageInputs.at(largeInput)["sha256"], HashOf(largePath));
  const Traced imageRows = traced({"timeline", image.string()});
  const Traced folderRows = traced({"timeline", profile.path().string()});
  readAlike(imageRows, folderRows, "timeline");
  const std::multiset<MessageRow> rows = MessageRows(JsonLines(imageRows.run.out));
  EXPECT_EQ(rows, MessageRows(JsonLines(folderRows.run.out)));
  EXPECT_GT(rows.size(), (kLargeArchiveBytes - (std::size_t{1} << 20)) / kMessageBytes);

  // index: the sources' sizes, hashes and anomalies are the folder's.
  const auto sourcesOf = [&](const fs::path& given, const std::string& name, Traced& indexed) {
    const fs::path casePath = folder.path() / name;
    indexed = traced({"index", given.string(), "-o", casePath.string(), "-j", "1"});
    return AskCase(casePath,
                   "SELECT group_concat(size || ' ' || sha256 || ' ' || anomalies, ', ') FROM "
                   "(SELECT * FROM sources ORDER BY sha256)");
  };
  Traced imageIndex;
  Traced folderIndex;
  const std::string imageSources = sourcesOf(image, "image.sqlite", imageIndex);
  EXPECT_EQ(imageSources, sourcesOf(profile.path(), "folder.sqlite", folderIndex));
  readAlike(imageIndex, folderIndex, "index");
  EXPECT_NE(imageSources.find(HashOf(largePath)), std::string::npos) << imageSources;
}

// A file of a partner's folder whose name is not an archive's but whose content is records
// (a backup's name) is read out of an image as out of the folder: as the archive its name's part
// gives, with the same `misnamed` anomaly in batch and in timeline. A file of other content
// there is skipped in both.
TEST(DiskImage, AMisnamedArchiveIsReadAsInTheFolder) {
  for (const char* tool : {"mkfs.fat", "mmd", "mcopy"}) {
    if (Tool(tool).empty()) GTEST_SKIP() << tool << " is not installed (scripts/packages/tests)";
  }
  constexpr uint32_t kDay = 1173916800;    // 2007-03-15 00:00:00 UTC
  constexpr uint32_t kLater = 1174608000;  // 2007-03-23
  const ScratchFolder profile;
  ArchiveBuilder named("alice");
  named.Message(kDay + 3600, 6, 0, "the archive of the fifteenth")
      .Message(kDay + 3660, 6, 1, "yes");
  profile.WriteArchive(named, "bob");
  ArchiveBuilder backup("alice");
  backup.Message(kLater + 3600, 6, 0, "kept only in a backup").Message(kLater + 3700, 6, 1, "so");
  const fs::path partner = profile.path() / "Archive/Messages/bob";
  const std::vector<uint8_t>& bytes = backup.bytes();
  std::ofstream(partner / "20070323-alice.dat.bak", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  std::ofstream(partner / "notes.txt") << "plain notes, no records\n";

  const ScratchFolder folder;
  const fs::path image = folder.path() / "misnamed.img";
  std::ofstream(image, std::ios::binary).close();
  fs::resize_file(image, kFileSystemSize);
  const std::string i = " -i " + Quoted(image);
  ASSERT_TRUE(Shell("mkfs.fat " + Quoted(image) + " >/dev/null && mmd" + i + " ::/Users ::/" +
                    kProfileIn + " && mcopy -s" + i + " " + Quoted(profile.path() / "Archive") +
                    " ::/" + kProfileIn + "/"));
  const std::string before = HashOf(image);

  // batch: the same inputs, the backup's with its anomaly; the notes skipped.
  const fs::path imageOut = folder.path() / "image-out";
  const fs::path folderOut = folder.path() / "folder-out";
  const ToolRun fromImage = RunImarchive({"batch", image.string(), "-o", imageOut.string()});
  const ToolRun fromFolder =
      RunImarchive({"batch", profile.path().string(), "-o", folderOut.string()});
  EXPECT_EQ(fromImage.exitCode, 3) << fromImage.err;
  EXPECT_EQ(fromFolder.exitCode, 3) << fromFolder.err;
  const std::map<std::string, json> imageInputs = InputsOf(imageOut, std::string(kProfileIn) + "/");
  EXPECT_EQ(imageInputs, InputsOf(folderOut, ""));
  const std::string misnamed = "Archive/Messages/bob/20070323-alice.dat.bak";
  EXPECT_TRUE(imageInputs.contains(misnamed)) << json(imageInputs).dump();
  const auto anomaliesOf = [](const fs::path& out, const std::string& prefix) {
    json anomalies = json::parse(ReadFile(out / "manifest.json"))["anomalies"];
    for (json& anomaly : anomalies) {
      std::string archive = anomaly["archive"];
      if (archive.starts_with(prefix)) anomaly["archive"] = archive.substr(prefix.size());
    }
    return anomalies;
  };
  json anomalies = anomaliesOf(imageOut, std::string(kProfileIn) + "/");
  // Out of the image, each anomaly also says where its offset lies there (the archive is one
  // run of clusters): the image's bytes there are the archive's.
  for (json& anomaly : anomalies) {
    ASSERT_TRUE(anomaly["image_offset"].is_number()) << anomaly.dump();
    EXPECT_TRUE(LiesThere(image, anomaly["image_offset"],
                          profile.path() / anomaly["archive"].get<std::string>(),
                          anomaly["offset"]))
        << anomaly.dump();
    anomaly.erase("image_offset");
  }
  EXPECT_EQ(anomalies, anomaliesOf(folderOut, ""));
  ASSERT_EQ(anomalies.size(), 1u) << anomalies.dump();
  EXPECT_EQ(anomalies[0]["kind"], "misnamed");
  EXPECT_EQ(anomalies[0]["archive"], misnamed);
  EXPECT_FALSE(imageInputs.contains("Archive/Messages/bob/notes.txt"));
  EXPECT_NE(fromImage.out.find("notes.txt"), std::string::npos) << fromImage.out;

  // timeline: the same message rows, and the anomaly's row with the same sentence.
  const ToolRun imageRows = RunImarchive({"timeline", image.string()});
  const ToolRun folderRows = RunImarchive({"timeline", profile.path().string()});
  EXPECT_EQ(imageRows.exitCode, 3) << imageRows.err;
  EXPECT_EQ(folderRows.exitCode, 3) << folderRows.err;
  const std::multiset<MessageRow> rows = MessageRows(JsonLines(imageRows.out));
  EXPECT_EQ(rows, MessageRows(JsonLines(folderRows.out)));
  EXPECT_EQ(rows.size(), 4u);
  const std::string sentence =
      "it is read as 20070323-alice.dat, with the user id and the date "
      "of its name's part 20070323-alice.";
  EXPECT_NE(imageRows.out.find(sentence), std::string::npos) << imageRows.out;
  EXPECT_NE(folderRows.out.find(sentence), std::string::npos) << folderRows.out;
  EXPECT_EQ(HashOf(image), before);
}

// On a terminal, every command that reads an image draws its bar over the pass that hashes it
// (a mebibyte a step: 3 of a 3 MiB image) and over the walk of its file systems (one here),
// before the bar of the archives; into a pipe, none.
TEST(DiskImage, TheBarCoversTheHashAndTheWalk) {
  for (const char* tool : {"mkfs.fat", "mmd", "mcopy"}) {
    if (Tool(tool).empty()) GTEST_SKIP() << tool << " is not installed (scripts/packages/tests)";
  }
  const ScratchFolder folder;
  const fs::path image = folder.path() / "small.img";
  std::ofstream(image, std::ios::binary).close();
  fs::resize_file(image, 3 * 1024 * 1024);
  const std::string i = " -i " + Quoted(image);
  ASSERT_TRUE(Shell("mkfs.fat " + Quoted(image) + " >/dev/null && mmd" + i +
                    " ::/Users && mcopy -s" + i + " " + Quoted(SamplesFolder() / "alice") +
                    " ::/Users/"));
  const std::string out = (folder.path() / "out").string();
  const std::vector<std::vector<std::string>> commands = {
      {"batch", image.string(), "-o", out + "/batch"},
      {"index", image.string(), "-o", out + "/case.sqlite"},
      {"timeline", image.string(), "-o", out + "/timeline.jsonl"},
      {"report", image.string(), "-o", out + "/report.html"}};
  for (const std::vector<std::string>& command : commands) {
    fs::remove_all(out);
    fs::create_directories(out);
    const ToolRun shown = RunImarchiveInTerminal(command);
    EXPECT_NE(shown.out.find("] 3/3 files"), std::string::npos) << command[0] << shown.out;
    EXPECT_NE(shown.out.find("] 1/1 files"), std::string::npos) << command[0] << shown.out;
    fs::remove_all(out);
    fs::create_directories(out);
    const ToolRun piped = RunImarchive(command);
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << command[0] << piped.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Images, DiskImageTest, ::testing::ValuesIn(Cases()), [](const auto& test) {
  std::string name = test.param.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

// Every command that reads an image opens it once in a run, to hash it, walk it and read its
// archives (a report too, with --verify too, which used to open it to see what it was before
// reading it), as counted from outside: the opens of the image's path that strace sees. One
// opening is several opens (the image layer tries each container format in turn), the same
// number for every command; a report of the case opens no image at all.
TEST(DiskImage, EveryCommandOpensTheImageOnce) {
  for (const char* tool : {"mkfs.fat", "mmd", "mcopy", "mdel", "strace"}) {
    if (Tool(tool).empty()) GTEST_SKIP() << tool << " is not installed (scripts/packages/tests)";
  }
  const ScratchFolder folder;
  const fs::path image = FatImage(folder.path());
  if (HasFailure()) return;
  const fs::path trace = folder.path() / "opens.log";
  const auto opensOf = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-f", "-qq", "-e", "trace=open,openat,openat2", "-o",
                                         trace.string(), IMARCHIVE_PATH});
    const ToolRun run = RunProgram(Tool("strace"), arguments);
    EXPECT_NE(run.exitCode, -1) << run.err;
    std::size_t opens = 0;
    std::istringstream lines(ReadFile(trace));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("\"" + image.string() + "\"") != std::string::npos &&
          line.find("= -1") == std::string::npos) {
        ++opens;
      }
    }
    return opens;
  };
  const fs::path out = folder.path() / "out";
  const fs::path casePath = folder.path() / "case.sqlite";
  const std::size_t once = opensOf({"batch", image.string(), "-o", out.string(), "-q"});
  EXPECT_GT(once, 0u);
  const std::vector<std::vector<std::string>> commands = {
      {"index", image.string(), "-o", casePath.string()},
      {"timeline", image.string()},
      {"timeline", image.string(), "--verify"},
      {"report", image.string(), "-o", (folder.path() / "a.html").string()},
      {"report", image.string(), "-o", (folder.path() / "b.html").string(), "--verify"},
      {"carve", image.string(), "-q"}};
  for (const std::vector<std::string>& command : commands) {
    EXPECT_EQ(opensOf(command), once) << command[0] << " " << command.back();
  }
  EXPECT_EQ(opensOf({"report", casePath.string(), "-o", (folder.path() / "c.html").string()}), 0u);
}

TEST(DiskImage, AFileThatHoldsNoFileSystemIsNamed) {
  const ScratchFolder folder;
  const fs::path file = folder.path() / "blank.img";
  std::ofstream(file, std::ios::binary) << std::string(kSector * 8, '\0');
  const ToolRun run = RunImarchive({"batch", file.string(), "-o", (folder.path() / "o").string()});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find(file.string() + " is not a folder, and no partition table or file "
                                         "system was found in it"),
            std::string::npos)
      << run.err;
}

// An E01 is verified as it is read: the MD5 and SHA-1 of its acquisition match the medium, and
// a chunk damaged since fails its checksum, which batch and index name and say in their exit
// status.
TEST(DiskImage, ExpertWitnessFilesAreVerified) {
  for (const char* tool : {"mke2fs", "debugfs", "ewfacquire"}) {
    if (Tool(tool).empty()) GTEST_SKIP() << tool << " is not installed (scripts/packages/tests)";
  }
  const ScratchFolder folder;
  const fs::path image = ExpertWitnessImage(folder.path());
  const fs::path out = folder.path() / "out";
  ASSERT_EQ(RunImarchive({"batch", image.string(), "-o", out.string(), "-q"}).exitCode, 0);
  const json intact = json::parse(ReadFile(out / "manifest.json"))["image"];
  EXPECT_EQ(intact["format"], "ewf");
  std::set<std::string> algorithms;
  for (const json& check : intact["verified"]) {
    algorithms.insert(check["algorithm"]);
    EXPECT_TRUE(check["matches"].get<bool>()) << check.dump();
    EXPECT_EQ(check["stored"], check["computed"]);
  }
  EXPECT_EQ(algorithms, (std::set<std::string>{"md5", "sha1"}));
  EXPECT_TRUE(intact["anomalies"].empty());

  // Bytes in the middle of the segment, inside a chunk's stored data, turned over.
  {
    const uint64_t middle = fs::file_size(image) / 2;
    std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(static_cast<std::streamoff>(middle));
    std::string bytes(16, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    for (char& byte : bytes) byte = static_cast<char>(~byte);
    file.seekp(static_cast<std::streamoff>(middle));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good());
  }
  const fs::path damagedOut = folder.path() / "damaged";
  const ToolRun batch = RunImarchive({"batch", image.string(), "-o", damagedOut.string(), "-q"});
  EXPECT_EQ(batch.exitCode, 3) << batch.err;
  EXPECT_NE(batch.err.find("fail their checksum (a damaged segment)"), std::string::npos)
      << batch.err;
  EXPECT_FALSE(json::parse(ReadFile(damagedOut / "manifest.json"))["image"]["anomalies"].empty());
  const ToolRun index =
      RunImarchive({"index", image.string(), "-o", (folder.path() / "c.sqlite").string()});
  EXPECT_EQ(index.exitCode, 3) << index.err;
  EXPECT_NE(index.err.find("fail their checksum"), std::string::npos) << index.err;

  // Without verification (asked for in batch and index, the default elsewhere), the damage is
  // not looked for: no anomaly, and the medium's SHA-256 all the same.
  const fs::path unverifiedOut = folder.path() / "unverified";
  const ToolRun unverified =
      RunImarchive({"batch", image.string(), "-o", unverifiedOut.string(), "-q", "--no-verify"});
  EXPECT_EQ(unverified.exitCode, 0) << unverified.err;
  const json unchecked = json::parse(ReadFile(unverifiedOut / "manifest.json"))["image"];
  EXPECT_TRUE(unchecked["anomalies"].empty()) << unchecked.dump();
  EXPECT_TRUE(unchecked["verified"].empty()) << unchecked.dump();
  EXPECT_EQ(unchecked["sha256"],
            json::parse(ReadFile(damagedOut / "manifest.json"))["image"]["sha256"]);
  const ToolRun unverifiedIndex = RunImarchive(
      {"index", image.string(), "-o", (folder.path() / "u.sqlite").string(), "--no-verify"});
  EXPECT_EQ(unverifiedIndex.exitCode, 0) << unverifiedIndex.err;
  // timeline and report do not look for it unless asked; with --verify they find it, in the one
  // reading of the image they make.
  for (const std::string command : {"timeline", "report"}) {
    for (const bool verify : {false, true}) {
      std::vector<std::string> arguments = {command, image.string()};
      if (command == "report") {
        const std::string name = verify ? "verified.html" : "unverified.html";
        arguments.insert(arguments.end(), {"-o", (folder.path() / name).string()});
      }
      if (verify) arguments.push_back("--verify");
      const ToolRun run = RunImarchive(arguments);
      EXPECT_EQ(run.exitCode, verify ? 3 : 0) << command << run.err;
      EXPECT_EQ(run.err.find("fail their checksum") != std::string::npos, verify) << run.err;
    }
  }
  EXPECT_EQ(RunImarchive(
                {"batch", image.string(), "-o", unverifiedOut.string(), "--verify", "--no-verify"})
                .exitCode,
            2);
}

}  // namespace
}  // namespace imarchive::testing
