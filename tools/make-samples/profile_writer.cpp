// SPDX-License-Identifier: Apache-2.0
#include "profile_writer.h"

#include <fstream>
#include <stdexcept>

#include "archive_builder.h"

namespace make_samples {
namespace {

using imfilter::kKindJoinEvent;
using imfilter::kKindLeaveEvent;

// Turns each described archive into the bytes of a .dat file and writes it below the output
// folder. The records go in the order of the description through a builder made with the user id,
// join and leave events by a call that takes no direction or trailer, and each file's path is
// added to the result once it is written.
std::vector<uint8_t> ArchiveBytes(const SampleArchive& archive, const std::string& user) {
  imfilter::fixtures::ArchiveBuilder builder(user);
  for (const SampleRecord& record : archive.records) {
    if (record.kind == kKindJoinEvent || record.kind == kKindLeaveEvent) {
      builder.Event(record.time, record.kind, record.text);
    } else {
      builder.Message(record.time, record.kind, record.direction, record.text, record.trailer);
    }
  }
  return builder.bytes();
}

}  // namespace

std::vector<std::filesystem::path> WriteProfile(const ProfileDescription& profile,
                                                const std::filesystem::path& out) {
  std::vector<std::filesystem::path> written;
  for (const SampleArchive& archive : profile.archives) {
    const std::filesystem::path folder = out / profile.user / "Archive" / archive.folder;
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / (archive.date + "-" + profile.user + ".dat");
    const std::vector<uint8_t> bytes = ArchiveBytes(archive, profile.user);
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so the check below also catches a write that fails
    // only now. The throw leaves the files of earlier archives on disk.
    stream.close();
    if (!stream) throw std::runtime_error("cannot write " + file.string());
    written.push_back(file);
  }
  return written;
}

}  // namespace make_samples
