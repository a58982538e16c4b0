// SPDX-License-Identifier: Apache-2.0
#include "evidence/sha256.h"

#include <gcrypt.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace imarchive {
namespace {

// Computes SHA-256 digests as lower-case hex through libgcrypt, and for a medium also MD5 and
// SHA-1 in the same pass over the bytes. Each hasher opens its context when constructed, takes
// bytes through Update and gives the result in Finish. The functions at the end feed a hasher
// block by block, from a ByteSource or a file, so that memory use does not grow with the input.
constexpr std::size_t kReadBlockBytes = 64 * 1024;
constexpr char kHexDigits[] = "0123456789abcdef";

// libgcrypt must be initialised once before its first use; a program that uses no secure
// memory says so, and then declares the initialisation finished.
void InitialiseOnce() {
  // A local static is initialised by one thread while others wait; if the check throws, the next
  // call tries again.
  static const bool initialised = [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
      throw std::runtime_error("libgcrypt is older than the version imarchive was built with");
    }
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)initialised;
}

std::string HexOf(gcry_md_hd_t md, int algorithm) {
  const unsigned digestBytes = gcry_md_get_algo_dlen(algorithm);
  // Reading finalises the context, so no bytes may be added afterwards. The digest's memory
  // belongs to the context, hence the copy into hex.
  const unsigned char* digest = gcry_md_read(md, algorithm);
  std::string hex;
  hex.reserve(2 * digestBytes);
  for (unsigned i = 0; i < digestBytes; ++i) {
    hex += kHexDigits[digest[i] >> 4];
    hex += kHexDigits[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace

struct Sha256::Handle {
  gcry_md_hd_t md = nullptr;
};

Sha256::Sha256() : handle_(new Handle) {
  InitialiseOnce();
  if (gcry_md_open(&handle_->md, GCRY_MD_SHA256, 0) != 0) {
    // No destructor runs for an object whose constructor throws, so the handle is freed here.
    delete handle_;
    throw std::runtime_error("libgcrypt offers no SHA-256");
  }
}

Sha256::~Sha256() {
  gcry_md_close(handle_->md);
  delete handle_;
}

void Sha256::Update(std::span<const uint8_t> bytes) {
  if (!bytes.empty()) gcry_md_write(handle_->md, bytes.data(), bytes.size());
}

std::string Sha256::Finish() { return HexOf(handle_->md, GCRY_MD_SHA256); }

struct MediumDigests::Handle {
  gcry_md_hd_t md = nullptr;
};

MediumDigests::MediumDigests() : handle_(new Handle) {
  InitialiseOnce();
  if (gcry_md_open(&handle_->md, GCRY_MD_SHA256, 0) != 0 ||
      gcry_md_enable(handle_->md, GCRY_MD_MD5) != 0 ||
      gcry_md_enable(handle_->md, GCRY_MD_SHA1) != 0) {
    // Also reached when the open failed and md is null, which gcry_md_close accepts.
    gcry_md_close(handle_->md);
    delete handle_;
    throw std::runtime_error("libgcrypt offers no SHA-256, MD5 or SHA-1");
  }
}

MediumDigests::~MediumDigests() {
  gcry_md_close(handle_->md);
  delete handle_;
}

void MediumDigests::Update(std::span<const uint8_t> bytes) {
  if (!bytes.empty()) gcry_md_write(handle_->md, bytes.data(), bytes.size());
}

MediumDigests::Hex MediumDigests::Finish() {
  return {HexOf(handle_->md, GCRY_MD_SHA256), HexOf(handle_->md, GCRY_MD_MD5),
          HexOf(handle_->md, GCRY_MD_SHA1)};
}

Expected<HashedBytes> Sha256OfBytes(const ByteSource& bytes, uint64_t size) {
  Sha256 hash;
  std::vector<char> block(kReadBlockBytes);
  uint64_t offset = 0;
  while (offset < size) {
    const Expected<std::size_t> got =
        bytes.ReadAt(offset, block.data(),
                     static_cast<std::size_t>(std::min<uint64_t>(block.size(), size - offset)));
    if (!got) return Failure(got.Error());
    // The source ended before `size`; the digest then covers only the bytes counted in `offset`,
    // which the caller must compare.
    if (*got == 0) break;
    hash.Update({reinterpret_cast<const uint8_t*>(block.data()), *got});
    offset += *got;
  }
  return HashedBytes{hash.Finish(), offset};
}

Expected<std::string> Sha256Of(const ByteSource& bytes, uint64_t size, const std::string& name) {
  Expected<HashedBytes> hashed = Sha256OfBytes(bytes, size);
  if (!hashed) return hashed.TakeFailure();
  if (hashed->read < size) {
    return Failure("cannot read " + name + ": it became shorter while it was read");
  }
  return std::move(hashed->sha256);
}

Expected<std::string> Sha256OfFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return Failure("cannot read " + path.string() + ": " + std::strerror(errno));
  }
  Sha256 hash;
  std::array<char, kReadBlockBytes> block;
  while (file) {
    // The last, partial read sets the fail bit too, yet gcount still tells its length, so those
    // bytes are hashed before the loop ends.
    file.read(block.data(), block.size());
    const auto got = static_cast<std::size_t>(file.gcount());
    hash.Update({reinterpret_cast<const uint8_t*>(block.data()), got});
  }
  if (!file.eof()) {
    return Failure("cannot read " + path.string() + ": read error");
  }
  return hash.Finish();
}

}  // namespace imarchive
