// SPDX-License-Identifier: Apache-2.0
#include <tsk/libtsk.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "evidence/sha256.h"
#include "image/disk_image.h"
#include "image/ewf_verification.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

// One MiB, the largest piece Hash asks for and so the largest step it reports to `advanced`.
constexpr std::size_t kReadBytes = std::size_t{1} << 20;  // per read of the medium
constexpr const char* kArchiveFolder = "Archive";
constexpr std::string_view kExpertWitnessFormat = "ewf";  // as TSK names the image type

// What TSK said last in this thread, as the end of a sentence.
std::string TskReason() {
  // The text lies in TSK's own error state, so it is copied into `reason` before the reset. The
  // reset keeps an old message from being given as the reason of a later failure.
  const char* text = tsk_error_get();
  std::string reason = text != nullptr && *text != '\0' ? text : "the image layer gave no reason";
  tsk_error_reset();
  // TSK's messages end in a newline or a period of their own at times.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  return reason;
}

// These deleters let unique_ptr close TSK's C handles on every path; unique_ptr does not call them
// for a null pointer, so a failed open needs no special case.
struct ImageCloser {
  void operator()(TSK_IMG_INFO* image) const { tsk_img_close(image); }
};
struct VolumesCloser {
  void operator()(TSK_VS_INFO* volumes) const { tsk_vs_close(volumes); }
};
struct FileSystemCloser {
  void operator()(TSK_FS_INFO* system) const { tsk_fs_close(system); }
};
struct FileCloser {
  void operator()(TSK_FS_FILE* file) const { tsk_fs_file_close(file); }
};
using FileOf = std::unique_ptr<TSK_FS_FILE, FileCloser>;

// One file system of the image.
struct OpenFileSystem {
  // It reads through the image's TSK_IMG_INFO, so it must be closed before that handle is.
  std::unique_ptr<TSK_FS_INFO, FileSystemCloser> info;
  // Empty when the image has no partition table and one file system fills it; `prefix` is empty
  // then too.
  std::optional<uint32_t> volume;
  std::string prefix;  // of the relative paths of its files: "volume-2/" or empty
  std::string type;
};

std::optional<FileTime> TimeOf(time_t seconds, uint32_t nanoseconds) {
  // Both parts must be zero to count as absent: 0 s with 5 ns is kept, while exactly 1970-01-01
  // 00:00:00 is taken as no time.
  if (seconds == 0 && nanoseconds == 0) return std::nullopt;  // not kept
  return FileTime{static_cast<int64_t>(seconds), nanoseconds};
}

FileSystemTimes TimesOf(const TSK_FS_META& meta) {
  FileSystemTimes times;
  times.modified = TimeOf(meta.mtime, meta.mtime_nano);
  times.accessed = TimeOf(meta.atime, meta.atime_nano);
  times.changed = TimeOf(meta.ctime, meta.ctime_nano);
  times.created = TimeOf(meta.crtime, meta.crtime_nano);
  return times;
}

// The bytes of a file system, as its blocks give them.
uint64_t BytesOf(const OpenFileSystem& system) {
  // For example, 1,000 blocks of 4,096 bytes give 4,096,000. SizeOfWalk adds up the same figure
  // that FindArchives reports per file system, so progress ends exactly at the total.
  return static_cast<uint64_t>(system.info->block_count) * system.info->block_size;
}

// The comparison is exact, case included.
bool IsKindName(const std::string& name) {
  return std::ranges::find(kArchiveFolderKinds, name) != std::end(kArchiveFolderKinds);
}

// The walk of one file system: every regular file whose folder is
// .../Archive/<kind>/<partner>/.
class ArchiveWalk {
 public:
  ArchiveWalk(const OpenFileSystem& system, const std::shared_ptr<const ImageFacts>& image,
              ImageArchives& found)
      : system_(system), image_(image), found_(found) {}

  void Run() {
    // Deleted names are asked for as well as live ones, and the walk goes down from the root into
    // every folder.
    const auto flags = static_cast<TSK_FS_DIR_WALK_FLAG_ENUM>(
        TSK_FS_DIR_WALK_FLAG_ALLOC | TSK_FS_DIR_WALK_FLAG_UNALLOC | TSK_FS_DIR_WALK_FLAG_RECURSE);
    if (tsk_fs_dir_walk(system_.info.get(), system_.info->root_inum, flags, &Visit, this) != 0) {
      // What was found before the failure stays in `found_`; the file system is listed as
      // unreadable beside it. Without a prefix the entry is named "/".
      found_.unreadable.push_back(
          {system_.prefix.empty() ? fs::path("/") : fs::path(system_.prefix),
           "cannot walk the " + system_.type + " file system: " + TskReason()});
    }
  }

 private:
  // TSK takes a plain C callback, so the object travels as the `self` pointer. It continues
  // whatever Consider decides, so that one unsuitable entry does not end the walk.
  static TSK_WALK_RET_ENUM Visit(TSK_FS_FILE* file, const char* path, void* self) {
    static_cast<ArchiveWalk*>(self)->Consider(*file, path != nullptr ? path : "");
    return TSK_WALK_CONT;
  }

  void Consider(TSK_FS_FILE& file, const std::string& folderPath) {
    if (file.name == nullptr || file.name->name == nullptr) return;
    const std::string name = file.name->name;
    if (name == "." || name == "..") return;
    // Either the name or the metadata may say that the file is regular: a deleted entry can have
    // lost one of them, and `meta` may be null.
    const bool regular = file.name->type == TSK_FS_NAME_TYPE_REG ||
                         (file.meta != nullptr && file.meta->type == TSK_FS_META_TYPE_REG);
    if (!regular) return;
    const fs::path folder(folderPath);
    std::vector<std::string> parts;
    for (const fs::path& part : folder) {
      // Empty parts, such as the one a trailing slash makes, are dropped, so that the folders can
      // be counted from the end.
      if (!part.empty()) parts.push_back(part.string());
    }
    // For "Users/a/Archive/Messages/bob/" the last three parts are Archive, Messages and bob, and
    // the file is considered. A file directly in Archive/Messages/, or in a folder below bob/,
    // does not match.
    if (parts.size() < 3 || parts[parts.size() - 3] != kArchiveFolder ||
        !IsKindName(parts[parts.size() - 2])) {
      return;
    }
    const fs::path inFileSystem = fs::path("/") / folder / name;
    // The prefix goes in front as text: "volume-2/" and "Archive/Messages/bob/" give
    // volume-2/Archive/Messages/bob/<name>. `inFileSystem` leaves the volume out, as the path
    // within that file system alone.
    const fs::path relative = fs::path(system_.prefix + folder.string()) / name;
    // A deleted name can be listed twice (NTFS keeps old index entries): once is enough.
    if (!seen_.insert({file.name->meta_addr, relative.string()}).second) return;
    auto origin = std::make_shared<ImageOrigin>();
    origin->image = image_;
    origin->volume = system_.volume;
    // ArchiveBytes finds the file system again by this byte offset and opens the file by `entry`,
    // so both must stay as TSK gave them.
    origin->volumeStart = static_cast<uint64_t>(system_.info->offset);
    origin->fileSystem = system_.type;
    origin->pathInFileSystem = inFileSystem.generic_string();
    origin->entry = file.name->meta_addr;
    // An unallocated name or unallocated metadata is enough to call the file deleted. This is set
    // before AddBlockFacts, which counts reused blocks only for deleted files.
    origin->deleted = (file.name->flags & TSK_FS_NAME_FLAG_UNALLOC) != 0 ||
                      (file.meta != nullptr && (file.meta->flags & TSK_FS_META_FLAG_UNALLOC) != 0);
    FoundArchive archive;
    archive.relative = relative;
    archive.opened = relative;
    archive.folderKind = FolderKindOf(relative);
    // Without metadata the archive is still listed, but with no times, size or block facts from
    // here.
    if (file.meta != nullptr) {
      origin->times = TimesOf(*file.meta);
      archive.size = file.meta->size > 0 ? static_cast<std::uintmax_t>(file.meta->size) : 0;
      AddBlockFacts(file, *origin);
    }
    archive.origin = std::move(origin);
    // A file whose name is not an archive's is one all the same when its content is records,
    // which is seen once the image's archives (and their ids) are known.
    if (!IsArchiveName(name)) {
      // The candidate carries its complete origin and size, so it can be opened like the archives
      // below.
      found_.candidates.push_back({std::move(archive), kNotAnArchiveName});
      return;
    }
    found_.archives.push_back(std::move(archive));
  }

  // Where the file's content starts in the image when its blocks follow one another, and for
  // a deleted file how many of its blocks the file system has given out again since.
  void AddBlockFacts(TSK_FS_FILE& file, ImageOrigin& origin) const {
    // State shared with the callback: `next` is the address that would continue the run, `count`
    // the blocks with an address of their own, `allocated` those now marked in use.
    struct Blocks {
      std::optional<TSK_DADDR_T> first;
      TSK_DADDR_T next = 0;
      bool contiguous = true;
      uint64_t count = 0;
      uint64_t allocated = 0;
    } blocks;
    const auto walk = [](TSK_FS_FILE*, TSK_OFF_T, TSK_DADDR_T address, char*, size_t,
                         TSK_FS_BLOCK_FLAG_ENUM flags, void* state) -> TSK_WALK_RET_ENUM {
      auto& seen = *static_cast<Blocks*>(state);
      // Resident content lies in the metadata and a sparse block has no place on the medium, so
      // neither has an address to follow; one of them rules out a single offset for the whole
      // file.
      if ((flags & TSK_FS_BLOCK_FLAG_RES) != 0 || (flags & TSK_FS_BLOCK_FLAG_SPARSE) != 0) {
        seen.contiguous = false;
        return TSK_WALK_CONT;
      }
      // Blocks 100, 101, 102 keep the run; 100, 101, 105 break it, since 102 was expected. The
      // first block has nothing to compare with.
      if (seen.first && address != seen.next) seen.contiguous = false;
      if (!seen.first) seen.first = address;
      seen.next = address + 1;
      ++seen.count;
      if ((flags & TSK_FS_BLOCK_FLAG_ALLOC) != 0) ++seen.allocated;
      return TSK_WALK_CONT;
    };
    // Addresses only: the content is not read for this.
    const auto flags = static_cast<TSK_FS_FILE_WALK_FLAG_ENUM>(TSK_FS_FILE_WALK_FLAG_AONLY);
    // The facts are extra, so a failed walk leaves them unset and the archive still counts; the
    // reset keeps its message out of later failures.
    if (tsk_fs_file_walk(&file, flags, walk, &blocks) != 0) {
      tsk_error_reset();
      return;
    }
    // A file with no blocks has no `first` and gets no offset. Otherwise, a file system at byte
    // 1,048,576 with 4,096-byte blocks and first block 100 gives 1,048,576 + 409,600 = 1,458,176.
    if (blocks.contiguous && blocks.first) {
      origin.contiguousOffset = static_cast<uint64_t>(system_.info->offset) +
                                *blocks.first * static_cast<uint64_t>(system_.info->block_size);
    }
    if (origin.deleted) {
      origin.blocks = blocks.count;
      origin.reusedBlocks = blocks.allocated;
    }
  }

  // The references belong to the caller, so a walk must not outlive the FindArchives call that
  // makes it.
  const OpenFileSystem& system_;
  const std::shared_ptr<const ImageFacts>& image_;
  ImageArchives& found_;
  std::set<std::pair<TSK_INUM_T, std::string>> seen_;
};

// The slack of every allocated regular file of `system`: from the end of its content to the
// end of its last block, where that block is one of the file system's own (not resident).
class SlackWalk {
 public:
  SlackWalk(const OpenFileSystem& system, std::vector<ImageExtent>& extents)
      : system_(system), extents_(extents) {}

  void Run() {
    // Live names only: the blocks of deleted files are reached through the unallocated blocks
    // instead.
    const auto flags = static_cast<TSK_FS_DIR_WALK_FLAG_ENUM>(TSK_FS_DIR_WALK_FLAG_ALLOC |
                                                              TSK_FS_DIR_WALK_FLAG_RECURSE);
    if (tsk_fs_dir_walk(system_.info.get(), system_.info->root_inum, flags, &Visit, this) != 0) {
      tsk_error_reset();  // what was walked is carved; the rest is unallocated or lost
    }
  }

 private:
  static TSK_WALK_RET_ENUM Visit(TSK_FS_FILE* file, const char* path, void* self) {
    static_cast<SlackWalk*>(self)->Consider(*file, path != nullptr ? path : "");
    return TSK_WALK_CONT;
  }

  void Consider(TSK_FS_FILE& file, const std::string& folder) {
    // The size must be above zero: an empty file has no last block, and a negative size would turn
    // into a huge number in the cast below.
    if (file.meta == nullptr || file.meta->type != TSK_FS_META_TYPE_REG || file.name == nullptr ||
        (file.meta->flags & TSK_FS_META_FLAG_ALLOC) == 0 || file.meta->size <= 0) {
      return;
    }
    if (!seen_.insert(file.meta->addr).second) return;  // one file, several names
    const uint64_t blockSize = system_.info->block_size;
    // Bytes used in the last block: a file of 10,000 bytes in 4,096-byte blocks uses 1,808 of its
    // third block, leaving 2,288 of slack. A remainder of zero means the block is full.
    const uint64_t used = static_cast<uint64_t>(file.meta->size) % blockSize;
    if (used == 0) return;
    struct Last {
      std::optional<TSK_DADDR_T> block;
      bool resident = false;
    } last;
    const auto walk = [](TSK_FS_FILE*, TSK_OFF_T, TSK_DADDR_T address, char*, size_t,
                         TSK_FS_BLOCK_FLAG_ENUM flags, void* state) -> TSK_WALK_RET_ENUM {
      auto& seen = *static_cast<Last*>(state);
      if ((flags & TSK_FS_BLOCK_FLAG_RES) != 0) {
        seen.resident = true;
        // Resident content has no block of its own, so there is nothing further to look for.
        return TSK_WALK_STOP;
      }
      // Each block overwrites the one before, so the last address on the medium remains when the
      // walk ends.
      if ((flags & TSK_FS_BLOCK_FLAG_SPARSE) == 0) seen.block = address;
      return TSK_WALK_CONT;
    };
    if (tsk_fs_file_walk(&file, TSK_FS_FILE_WALK_FLAG_AONLY, walk, &last) != 0) {
      tsk_error_reset();
      return;
    }
    if (last.resident || !last.block) return;
    // The slack begins `used` bytes into the last block; the file system's own offset turns this
    // into a position in the image.
    const uint64_t start =
        static_cast<uint64_t>(system_.info->offset) + *last.block * blockSize + used;
    const std::string name = file.name->name != nullptr ? file.name->name : "";
    extents_.push_back({start, blockSize - used, system_.volume,
                        static_cast<uint64_t>(system_.info->offset), system_.type, *last.block,
                        static_cast<uint32_t>(blockSize), "slack of /" + folder + name});
  }

  const OpenFileSystem& system_;
  std::vector<ImageExtent>& extents_;
  std::set<TSK_INUM_T> seen_;
};

// Calls into TSK without locking, so the caller must hold the image's lock, as CarveExtents does.
void AddSlack(const OpenFileSystem& system, std::vector<ImageExtent>& extents) {
  SlackWalk(system, extents).Run();
}

}  // namespace

// The order of the members matters: they are destroyed from last to first, so the file systems
// close before the volumes and the volumes before the image they read through.
struct DiskImage::State {
  std::unique_ptr<TSK_IMG_INFO, ImageCloser> image;
  std::unique_ptr<TSK_VS_INFO, VolumesCloser> volumes;
  std::vector<OpenFileSystem> systems;
  std::vector<SkippedEntry> unreadable;  // volumes whose file system could not be opened
  // Volumes TSK does not read as a file system, and gaps between volumes: carved whole.
  std::vector<ImageExtent> outside;
  // Mutable, so that const methods can take it. It is not recursive: a method that holds it must
  // not call another that locks, such as Read.
  mutable std::mutex lock;

  // Compares starts in bytes and gives null when none matches. The pointer goes into `systems`,
  // which is not changed after Open.
  const OpenFileSystem* SystemAt(uint64_t start) const {
    for (const OpenFileSystem& system : systems) {
      if (static_cast<uint64_t>(system.info->offset) == start) return &system;
    }
    return nullptr;
  }
};

bool DiskImagesSupported() { return true; }

DiskImage::DiskImage(std::unique_ptr<State> state) : state_(std::move(state)) {}
DiskImage::~DiskImage() = default;

Expected<std::shared_ptr<DiskImage>> DiskImage::Open(const fs::path& path, bool rawOnly) {
  auto state = std::make_unique<State>();
  const std::lock_guard<std::mutex> held(state->lock);
  // A sector size of 0 leaves the choice to TSK.
  state->image.reset(
      tsk_img_open_utf8_sing(path.c_str(), rawOnly ? TSK_IMG_TYPE_RAW : TSK_IMG_TYPE_DETECT, 0));
  if (!state->image) {
    return Failure("cannot read " + path.string() + " as a disk image: " + TskReason());
  }
  TSK_IMG_INFO& image = *state->image;
  auto facts = std::make_shared<ImageFacts>();
  facts->path = path;
  facts->format =
      tsk_img_type_toname(image.itype) != nullptr ? tsk_img_type_toname(image.itype) : "unknown";
  facts->size = image.size > 0 ? static_cast<uint64_t>(image.size) : 0;

  state->volumes.reset(tsk_vs_open(&image, 0, TSK_VS_TYPE_DETECT));
  if (!state->volumes) {
    // A missing partition table is an ordinary case, so its error is cleared before the file
    // system is tried; a failure below then gives its own reason.
    tsk_error_reset();
    // No partition table: a file system filling the image, or nothing TSK reads.
    OpenFileSystem system;
    system.info.reset(tsk_fs_open_img(&image, 0, TSK_FS_TYPE_DETECT));
    if (!system.info) {
      return Failure(path.string() +
                     " is not a folder, and no partition table or file system was found in it "
                     "as a disk image (" +
                     TskReason() + ")");
    }
    system.type = tsk_fs_type_toname(system.info->ftype);
    state->systems.push_back(std::move(system));
  } else {
    const TSK_VS_INFO& volumes = *state->volumes;
    for (TSK_PNUM_T index = 0; index < volumes.part_count; ++index) {
      const TSK_VS_PART_INFO* part = tsk_vs_part_get(&volumes, index);
      if (part == nullptr) continue;
      // The table counts in its own blocks: a start of 2,048 with 512-byte blocks is byte
      // 1,048,576.
      const uint64_t start = static_cast<uint64_t>(part->start) * volumes.block_size;
      const uint64_t length = static_cast<uint64_t>(part->len) * volumes.block_size;
      if ((part->flags & TSK_VS_PART_FLAG_ALLOC) == 0) {
        // Unallocated space of the table (a gap), and the table itself: carved whole.
        if ((part->flags & TSK_VS_PART_FLAG_UNALLOC) != 0 && length > 0) {
          state->outside.push_back(
              {start, length, std::nullopt, 0, {}, std::nullopt, 0, "outside any volume"});
        }
        continue;
      }
      OpenFileSystem system;
      // The number is the section's address in TSK's list, which also holds gaps and tables, so
      // the volume numbers in paths need not start at 0 or follow one another.
      system.volume = part->addr;
      system.prefix = "volume-" + std::to_string(part->addr) + "/";
      system.info.reset(tsk_fs_open_vol(part, TSK_FS_TYPE_DETECT));
      // One unreadable volume does not fail the image: it is noted for FindArchives, its whole
      // range is kept for CarveExtents, and the loop goes on.
      if (!system.info) {
        const std::string description = part->desc != nullptr ? part->desc : "unknown";
        state->unreadable.push_back(
            {fs::path(system.prefix), "no file system that can be read in volume " +
                                          std::to_string(part->addr) + " (" + description + ", " +
                                          TskReason() + "); its space is carved whole"});
        state->outside.push_back({start,
                                  length,
                                  part->addr,
                                  start,
                                  {},
                                  std::nullopt,
                                  0,
                                  "volume without a readable file system"});
        continue;
      }
      system.type = tsk_fs_type_toname(system.info->ftype);
      state->systems.push_back(std::move(system));
    }
  }
  // The constructor is private, so make_shared cannot reach it. The move passes on only the
  // pointer: the State and its locked mutex stay where they are, and `held` can still unlock it on
  // return.
  auto opened = std::shared_ptr<DiskImage>(new DiskImage(std::move(state)));
  opened->facts_ = std::move(facts);
  return opened;
}

Status DiskImage::Hash(bool verify, const std::function<void(uint64_t bytes)>& advanced) {
  // Both conditions are needed: without `verify`, an Expert Witness image is hashed through Read
  // like any other format.
  if (verify && facts_->format == kExpertWitnessFormat) {
    // Read through libewf, which verifies every chunk and keeps the acquisition's digests.
    Expected<EwfVerification> verified = VerifyExpertWitness(facts_->path, advanced);
    if (!verified) return verified.TakeFailure();
    // The facts are copied and the pointer replaced, not edited in place, because the origins of
    // archives already found share the old object. Archives found before Hash therefore keep facts
    // without the digest.
    auto facts = std::make_shared<ImageFacts>(*facts_);
    facts->sha256 = verified->sha256;
    facts->verified = std::move(verified->checks);
    facts->anomalies = std::move(verified->anomalies);
    facts_ = std::move(facts);
    return {};
  }
  Sha256 digest;
  std::vector<uint8_t> buffer(kReadBytes);
  const uint64_t size = facts_->size;
  // Read takes the lock for each piece, so other readers get their turn during a long pass; Hash
  // itself must not hold it. An image of 2.5 MiB is asked for as 1, 1 and 0.5 MiB when every read
  // is full.
  for (uint64_t at = 0; at < size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kReadBytes, size - at));
    const Expected<std::size_t> got = Read(at, buffer.data(), want);
    if (!got) return Failure(got.Error());
    // Zero bytes before the stated size would repeat this loop forever, and a digest of the
    // shorter data would pass for that of the whole image.
    if (*got == 0) {
      return Failure("cannot read " + facts_->path.string() + " at byte " + std::to_string(at) +
                     ": the image ends before its stated size");
    }
    digest.Update(std::span<const uint8_t>(buffer.data(), *got));
    at += *got;
    if (advanced) advanced(*got);
  }
  // Reached only after the last byte, so a failed pass leaves facts_ as it was.
  auto facts = std::make_shared<ImageFacts>(*facts_);
  facts->sha256 = digest.Finish();
  facts_ = std::move(facts);
  return {};
}

Expected<std::size_t> DiskImage::Read(uint64_t offset, void* buffer, std::size_t length) const {
  const std::lock_guard<std::mutex> held(state_->lock);
  // The count can be below `length`, and callers must go by it. The reason of a failure is fetched
  // while the lock is still held.
  const ssize_t got = tsk_img_read(state_->image.get(), static_cast<TSK_OFF_T>(offset),
                                   static_cast<char*>(buffer), length);
  if (got < 0) {
    return Failure("cannot read " + facts_->path.string() + " at byte " + std::to_string(offset) +
                   ": " + TskReason());
  }
  return static_cast<std::size_t>(got);
}

// No lock is needed: nothing here calls TSK, and the list of systems is fixed once Open returns.
DiskImage::WalkSize DiskImage::SizeOfWalk() const {
  WalkSize size;
  for (const OpenFileSystem& system : state_->systems) {
    ++size.fileSystems;
    size.bytes += BytesOf(system);
  }
  return size;
}

ImageArchives DiskImage::FindArchives(const std::function<void(uint64_t bytes)>& walked) const {
  const std::lock_guard<std::mutex> held(state_->lock);
  ImageArchives found;
  // Starts from the volumes that Open could not read; the walks add their own failures.
  found.unreadable = state_->unreadable;
  for (const OpenFileSystem& system : state_->systems) {
    ArchiveWalk(system, facts_, found).Run();
    // Called with the image's lock held, so `walked` must not call Read, ArchiveBytes or anything
    // else that takes it. It is told the bytes even when the walk failed, so progress still
    // reaches the total.
    if (walked) walked(BytesOf(system));
  }
  const auto byPath = [](const auto& a, const auto& b) { return a.relative < b.relative; };
  std::ranges::sort(found.archives, byPath);
  std::ranges::sort(found.skipped, byPath);
  std::ranges::sort(found.unreadable, byPath);
  return found;
}

namespace {

// A file of a file system of the image, read through TSK at the offsets asked for. Every call
// into TSK, its closing too, is made under the image's lock; the image stays open while the
// file is.
class FileInImage final : public ByteSource {
 public:
  FileInImage(std::shared_ptr<const DiskImage> image, std::mutex& lock, FileOf file, uint64_t size,
              std::string name)
      : image_(std::move(image)),
        lock_(lock),
        file_(std::move(file)),
        size_(size),
        name_(std::move(name)) {}
  ~FileInImage() override {
    // The file is closed explicitly because the members are destroyed only after this body, when
    // the lock has been released.
    const std::lock_guard<std::mutex> held(lock_);
    file_.reset();
  }
  FileInImage(const FileInImage&) = delete;
  FileInImage& operator=(const FileInImage&) = delete;

  Expected<std::size_t> ReadAt(uint64_t offset, char* data, std::size_t size) const override {
    // A read at or past the end gives zero bytes, not a failure, and keeps the subtraction below
    // from wrapping around.
    if (offset >= size_) return std::size_t{0};
    // For a file of 10,000 bytes, 4,096 bytes asked for at 8,192 become 1,808.
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(size, size_ - offset));
    const std::lock_guard<std::mutex> held(lock_);
    const ssize_t got = tsk_fs_file_read(file_.get(), static_cast<TSK_OFF_T>(offset), data, want,
                                         TSK_FS_FILE_READ_FLAG_NONE);
    // The offset is below the size here, so zero bytes also means that content is missing, not
    // that the file has ended.
    if (got <= 0) {
      return Failure("cannot read " + name_ + " at byte " + std::to_string(offset) +
                     " in its file system: " + TskReason());
    }
    return static_cast<std::size_t>(got);
  }
  uint64_t size() const override { return size_; }

 private:
  // Declared first and so destroyed last: it keeps alive the State that holds the mutex behind
  // `lock_` and the file system behind `file_`.
  std::shared_ptr<const DiskImage> image_;
  std::mutex& lock_;
  FileOf file_;
  uint64_t size_;
  std::string name_;
};

}  // namespace

Expected<std::unique_ptr<const ByteSource>> DiskImage::ArchiveBytes(
    const FoundArchive& archive) const {
  const std::string name = (facts_->path / archive.relative).string();
  if (!archive.origin) return Failure("cannot open " + name + ": it lies in no file system");
  const ImageOrigin& origin = *archive.origin;
  const std::lock_guard<std::mutex> held(state_->lock);
  const OpenFileSystem* system = state_->SystemAt(origin.volumeStart);
  // Opened by its metadata entry and not by path, so a deleted file is reached as well. `file` is
  // declared after `held`, so on a failure it is closed while the lock is still held.
  FileOf file(system != nullptr ? tsk_fs_file_open_meta(system->info.get(), nullptr, origin.entry)
                                : nullptr);
  if (!file || file->meta == nullptr) {
    return Failure("cannot open " + name + ": entry " + std::to_string(origin.entry) +
                   " of its file system cannot be read (" + TskReason() + ")");
  }
  const TSK_OFF_T size = file->meta->size;
  // No archive holds more than its medium: a size beyond that is a damaged entry's, and
  // would be read on for gigabytes.
  if (size < 0 || static_cast<uint64_t>(size) > facts_->size) {
    return Failure("cannot open " + name + ": its file system gives it " + std::to_string(size) +
                   " bytes, more than the whole image holds");
  }
  // The source shares ownership of the image through shared_from_this, which needs the DiskImage
  // to be held by a shared_ptr, as Open provides.
  return std::unique_ptr<const ByteSource>(std::make_unique<FileInImage>(
      shared_from_this(), state_->lock, std::move(file), static_cast<uint64_t>(size), name));
}

Expected<std::vector<ImageExtent>> DiskImage::CarveExtents(bool slack) const {
  const std::lock_guard<std::mutex> held(state_->lock);
  // A copy, so every call starts again from the space that Open recorded.
  std::vector<ImageExtent> extents = state_->outside;
  for (const OpenFileSystem& system : state_->systems) {
    TSK_FS_INFO& info = *system.info;
    struct Walk {
      const OpenFileSystem* system;
      std::vector<ImageExtent>* extents;
    } walk{&system, &extents};
    const auto visit = [](const TSK_FS_BLOCK* block, void* state) -> TSK_WALK_RET_ENUM {
      auto& into = *static_cast<Walk*>(state);
      const TSK_FS_INFO& fs = *into.system->info;
      const uint64_t offset =
          static_cast<uint64_t>(fs.offset) + block->addr * static_cast<uint64_t>(fs.block_size);
      std::vector<ImageExtent>& list = *into.extents;
      // The walk gives one block at a time; a block that begins where the last extent ends extends
      // it. Blocks 10 and 11 of 4,096 bytes become one extent of 8,192 bytes whose `block` stays
      // 10.
      if (!list.empty() && list.back().fileSystem == into.system->type &&
          list.back().what == "unallocated" && list.back().offset + list.back().length == offset) {
        list.back().length += fs.block_size;
        return TSK_WALK_CONT;
      }
      list.push_back({offset, fs.block_size, into.system->volume, static_cast<uint64_t>(fs.offset),
                      into.system->type, block->addr, fs.block_size, "unallocated"});
      return TSK_WALK_CONT;
    };
    // Only unallocated blocks, and only their addresses: the content is read later, when the
    // extents are carved.
    const auto flags = static_cast<TSK_FS_BLOCK_WALK_FLAG_ENUM>(TSK_FS_BLOCK_WALK_FLAG_UNALLOC |
                                                                TSK_FS_BLOCK_WALK_FLAG_AONLY);
    // Unlike a failed slack walk, this fails the whole call, so a caller never takes a partial
    // list of unallocated space for a full one.
    if (tsk_fs_block_walk(&info, info.first_block, info.last_block, flags, visit, &walk) != 0) {
      return Failure("cannot list the unallocated blocks of the " + system.type +
                     " file system at byte " + std::to_string(info.offset) + " of " +
                     facts_->path.string() + ": " + TskReason());
    }
    // Added after the block walk of this file system, so that slack extents do not come between
    // blocks that should be joined.
    if (slack) AddSlack(system, extents);
  }
  // Gaps, unallocated runs and slack were appended group by group; sorting by offset puts them in
  // image order.
  std::ranges::sort(extents,
                    [](const ImageExtent& a, const ImageExtent& b) { return a.offset < b.offset; });
  return extents;
}

namespace {

// Holds the image by shared_ptr, so the image stays open as long as the opener does, even after
// the caller has let go of it.
class ImageOpener final : public ArchiveOpener {
 public:
  explicit ImageOpener(std::shared_ptr<const DiskImage> image) : image_(std::move(image)) {}
  Expected<std::unique_ptr<const ByteSource>> Bytes(const FoundArchive& archive) const override {
    return image_->ArchiveBytes(archive);
  }

 private:
  std::shared_ptr<const DiskImage> image_;
};

}  // namespace

std::shared_ptr<const ArchiveOpener> OpenerOf(std::shared_ptr<const DiskImage> image) {
  return std::make_shared<ImageOpener>(std::move(image));
}

}  // namespace imarchive
