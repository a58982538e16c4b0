// SPDX-License-Identifier: Apache-2.0
#include "evidence/image_origin.h"

#include <limits>

namespace imarchive {

std::vector<FileSystemTimeRow> TimeRowsOf(const FileSystemTimes& times) {
  std::vector<FileSystemTimeRow> rows;
  const auto add = [&](const std::optional<FileTime>& time, const char* description,
                       const char* field) {
    if (time) rows.push_back({description, field, *time});
  };
  add(times.modified, "File Modified", "modified");
  add(times.accessed, "File Accessed", "accessed");
  add(times.changed, "File Changed", "changed");
  add(times.created, "File Created", "created");
  return rows;
}

std::string VolumeText(const ImageOrigin& origin) {
  const std::string start = "at byte " + std::to_string(origin.volumeStart);
  if (!origin.volume) return "the file system " + start + " (no partition table)";
  return "volume " + std::to_string(*origin.volume) + " " + start;
}

std::string OriginSentence(const ImageOrigin& origin) {
  std::string sentence = origin.deleted ? "Deleted file " : "Allocated file ";
  sentence += origin.pathInFileSystem + ", entry " + std::to_string(origin.entry) + " of the " +
              origin.fileSystem + " file system";
  sentence += origin.volume ? " on volume " + std::to_string(*origin.volume) : std::string();
  sentence += " at byte " + std::to_string(origin.volumeStart);
  if (origin.image) sentence += " of " + origin.image->path.string();
  sentence += ".";
  if (origin.reusedBlocks > 0) {
    sentence += " " + std::to_string(origin.reusedBlocks) + " of its " +
                std::to_string(origin.blocks) +
                " blocks belong to other files since: what is read there is theirs.";
  }
  return sentence;
}

const char* AllocationText(const ImageOrigin& origin) {
  return origin.deleted ? "deleted" : "allocated";
}

std::vector<ProvenanceField> ProvenanceOf(const ImageOrigin& origin) {
  std::vector<ProvenanceField> fields;
  if (origin.image) {
    fields.push_back({"image", origin.image->path.string(), std::nullopt});
    fields.push_back({"image_format", origin.image->format, std::nullopt});
    fields.push_back({"image_size", std::to_string(origin.image->size), origin.image->size});
    fields.push_back({"image_sha256", origin.image->sha256, std::nullopt});
  }
  if (origin.volume) fields.push_back({"volume", std::to_string(*origin.volume), *origin.volume});
  fields.push_back({"volume_start", std::to_string(origin.volumeStart), origin.volumeStart});
  fields.push_back({"file_system", origin.fileSystem, std::nullopt});
  fields.push_back({"path_in_file_system", origin.pathInFileSystem, std::nullopt});
  fields.push_back({"entry", std::to_string(origin.entry), origin.entry});
  fields.push_back({"allocation", AllocationText(origin), std::nullopt});
  for (const FileSystemTimeRow& row : TimeRowsOf(origin.times)) {
    fields.push_back({row.field, IsoUtcTimestamp(row.time), std::nullopt});
  }
  if (origin.deleted) {
    fields.push_back({"blocks", std::to_string(origin.blocks), origin.blocks});
    fields.push_back({"reused_blocks", std::to_string(origin.reusedBlocks), origin.reusedBlocks});
  }
  if (origin.contiguousOffset) {
    fields.push_back(
        {kImageOffsetName, std::to_string(*origin.contiguousOffset), *origin.contiguousOffset});
  }
  return fields;
}

std::optional<uint64_t> ImageOffsetOf(std::optional<uint64_t> content, uint64_t offset) {
  if (!content || offset > std::numeric_limits<uint64_t>::max() - *content) return std::nullopt;
  return *content + offset;
}

}  // namespace imarchive
