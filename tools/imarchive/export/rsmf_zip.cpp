// SPDX-License-Identifier: Apache-2.0
#include "export/rsmf_zip.h"

#include <zip.h>

#include <cstdio>
#include <memory>
#include <string>

namespace imarchive {
namespace {

// Deleter for the memory source: it drops this code's one reference, which zip_source_keep in
// RsmfZip leaves standing after the archive has dropped its own.
struct SourceRelease {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourceHandle = std::unique_ptr<zip_source_t, SourceRelease>;

// A zip_error_t can own message text, so it is released on every return path; a copy would release
// it twice, so copying is off.
struct ErrorText {
  zip_error_t error;
  ErrorText() { zip_error_init(&error); }
  ~ErrorText() { zip_error_fini(&error); }
  ErrorText(const ErrorText&) = delete;
  ErrorText& operator=(const ErrorText&) = delete;
};

Failure ZipFailure(const char* doing, const char* reason) {
  return Failure(std::string("cannot ") + doing + " " + kRsmfZipName + ": " + reason);
}

// The bytes `source` holds once its archive is closed.
Expected<std::string> BytesOf(zip_source_t* source) {
  if (zip_source_open(source) < 0) {
    return ZipFailure("read back", zip_error_strerror(zip_source_error(source)));
  }
  std::string bytes;
  char chunk[1 << 14];
  for (;;) {
    const zip_int64_t read = zip_source_read(source, chunk, sizeof chunk);
    if (read < 0) {
      zip_source_close(source);
      return ZipFailure("read back", zip_error_strerror(zip_source_error(source)));
    }
    // Zero is the end of the data; a read may give fewer bytes than the chunk holds, so only
    // `read` bytes are appended.
    if (read == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(read));
  }
  zip_source_close(source);
  return bytes;
}

}  // namespace

Expected<std::string> RsmfZip(const std::string& manifest, uint32_t modified) {
  ErrorText error;
  const SourceHandle memory(zip_source_buffer_create(nullptr, 0, 0, &error.error));
  if (!memory) return ZipFailure("make", zip_error_strerror(&error.error));
  zip_t* archive = zip_open_from_source(memory.get(), ZIP_TRUNCATE, &error.error);
  if (archive == nullptr) return ZipFailure("make", zip_error_strerror(&error.error));
  // The archive takes the memory source and frees it when it closes; it is kept to read.
  zip_source_keep(memory.get());
  // The last argument 0 leaves the manifest's bytes with the caller: libzip reads them in
  // zip_close, so `manifest` must stay unchanged until then.
  zip_source_t* entry = zip_source_buffer(archive, manifest.data(), manifest.size(), 0);
  const zip_int64_t index =
      entry == nullptr ? -1 : zip_file_add(archive, kRsmfManifestName, entry, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // Only a successful zip_file_add hands the entry to the archive; until then it is freed here.
    if (entry != nullptr) zip_source_free(entry);
    // The text of zip_strerror belongs to the archive, so it is copied before zip_discard frees
    // it.
    const Failure failure = ZipFailure("write", zip_strerror(archive));
    zip_discard(archive);
    return failure;
  }
  if (zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), modified, 0) < 0 ||
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) < 0) {
    const Failure failure = ZipFailure("write", zip_strerror(archive));
    zip_discard(archive);
    return failure;
  }
  // Compression and writing happen here; a failed close leaves the archive open, hence the
  // discard.
  if (zip_close(archive) < 0) {
    const Failure failure = ZipFailure("write", zip_strerror(archive));
    zip_discard(archive);
    return failure;
  }
  return BytesOf(memory.get());
}

}  // namespace imarchive
