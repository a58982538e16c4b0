// SPDX-License-Identifier: Apache-2.0
#include "image/ewf_verification.h"

#include <libewf.h>

#include <array>
#include <memory>

#include "evidence/sha256.h"

namespace imarchive {
namespace {

// Reads an Expert Witness image's medium from start to end through libewf, hashing as it goes,
// then compares the results with the digests stored in the file and lists the ranges whose
// checksums failed. What keeps the medium or the list of checksum errors from being read returns a
// Failure; a mismatch, the lack of both stored digests or a damaged range becomes an anomaly in an
// otherwise successful result. The checksum errors are asked for after the read loop, because
// libewf notes them as it reads the chunks.
constexpr std::size_t kReadBytes = std::size_t{1} << 20;
constexpr std::size_t kMd5Bytes = 16;
constexpr std::size_t kSha1Bytes = 20;
constexpr uint64_t kSectorBytes = 512;
constexpr char kHexDigits[] = "0123456789abcdef";

// libewf's sentence for `error`, freed.
std::string ReasonOf(libewf_error_t*& error) {
  // A read that returns zero bytes may leave no error behind, so null needs its own text here.
  if (error == nullptr) return "libewf gave no reason";
  std::array<char, 512> text{};
  const int written = libewf_error_sprint(error, text.data(), text.size());
  libewf_error_free(&error);
  std::string reason = written > 0 ? std::string(text.data()) : "libewf gave no reason";
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  return reason;
}

std::string Hex(const uint8_t* bytes, std::size_t count) {
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    // The high four bits come first: byte 0xA7 becomes "a7".
    hex += kHexDigits[bytes[i] >> 4];
    hex += kHexDigits[bytes[i] & 0x0F];
  }
  return hex;
}

// Owns the list that libewf_glob allocates, so that each return from VerifyExpertWitness frees it;
// a list still null is left alone.
struct Globbed {
  char** names = nullptr;
  int count = 0;
  ~Globbed() {
    if (names != nullptr) libewf_glob_free(names, count, nullptr);
  }
};

struct HandleCloser {
  void operator()(libewf_handle_t* handle) const {
    libewf_handle_close(handle, nullptr);
    libewf_handle_free(&handle, nullptr);
  }
};

}  // namespace

Expected<EwfVerification> VerifyExpertWitness(const std::filesystem::path& path,
                                              const std::function<void(uint64_t bytes)>& advanced) {
  const std::string name = path.string();
  // Takes the error by reference because ReasonOf frees it while building the sentence.
  const auto failed = [&](const std::string& what, libewf_error_t*& error) {
    return Failure("cannot verify " + name + ": " + what + " (" + ReasonOf(error) + ")");
  };
  libewf_error_t* error = nullptr;
  Globbed segments;
  if (libewf_glob(name.c_str(), name.size(), LIBEWF_FORMAT_UNKNOWN, &segments.names,
                  &segments.count, &error) != 1) {
    return failed("its segments cannot be found", error);
  }
  libewf_handle_t* raw = nullptr;
  if (libewf_handle_initialize(&raw, &error) != 1) return failed("no libewf handle", error);
  // Owns the handle from here on, while `raw` stays a borrowed pointer for the calls below. Being
  // declared after `segments`, it is closed before the names are freed.
  std::unique_ptr<libewf_handle_t, HandleCloser> handle(raw);
  if (libewf_handle_open(raw, segments.names, segments.count, LIBEWF_OPEN_READ, &error) != 1) {
    // The handle never opened, so it is taken from HandleCloser, which would close it first, and
    // only freed.
    handle.release();
    libewf_handle_free(&raw, nullptr);
    return failed("it cannot be opened", error);
  }
  size64_t mediaSize = 0;
  if (libewf_handle_get_media_size(raw, &mediaSize, &error) != 1) {
    return failed("its medium's size is not given", error);
  }
  MediumDigests digests;
  std::vector<uint8_t> buffer(kReadBytes);
  for (uint64_t at = 0; at < mediaSize;) {
    // The last piece is cut to what remains: a medium of 2,500,000 bytes is read as 1,048,576,
    // 1,048,576 and 402,848.
    const std::size_t want =
        static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), mediaSize - at));
    const ssize_t got = libewf_handle_read_buffer(raw, buffer.data(), want, &error);
    // Zero counts as a failure too: `at` would stop advancing short of the size and the loop would
    // never end.
    if (got <= 0) return failed("its medium cannot be read at byte " + std::to_string(at), error);
    // Only the `got` bytes are hashed, since a read may return fewer than `want` and leave older
    // data behind them.
    digests.Update(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
    at += static_cast<uint64_t>(got);
    if (advanced) advanced(static_cast<uint64_t>(got));
  }
  const MediumDigests::Hex computed = digests.Finish();
  EwfVerification verification;
  verification.sha256 = computed.sha256;
  // Sized for SHA-1, the longer digest; the MD5 uses its first 16 bytes.
  std::array<uint8_t, kSha1Bytes> stored{};
  if (libewf_handle_get_md5_hash(raw, stored.data(), kMd5Bytes, &error) == 1) {
    verification.checks.push_back({"md5", Hex(stored.data(), kMd5Bytes), computed.md5});
  } else if (error != nullptr) {
    // A digest that cannot be had is no failure, only a check not made. The error is freed so that
    // the next call starts with a null pointer.
    libewf_error_free(&error);
  }
  if (libewf_handle_get_sha1_hash(raw, stored.data(), kSha1Bytes, &error) == 1) {
    verification.checks.push_back({"sha1", Hex(stored.data(), kSha1Bytes), computed.sha1});
  } else if (error != nullptr) {
    libewf_error_free(&error);
  }
  for (const ImageHashCheck& check : verification.checks) {
    if (check.matches()) continue;
    verification.anomalies.push_back(
        name + ": the " + check.algorithm + " digest kept from its acquisition, " + check.stored +
        ", is not the medium's, " + check.computed + ": the image changed since it was made");
  }
  if (verification.checks.empty()) {
    verification.anomalies.push_back(name +
                                     " keeps no MD5 or SHA-1 digest of its acquisition: it "
                                     "cannot be verified");
  }
  uint32_t damaged = 0;
  if (libewf_handle_get_number_of_checksum_errors(raw, &damaged, &error) != 1) {
    return failed("its checksum errors cannot be counted", error);
  }
  for (uint32_t i = 0; i < damaged; ++i) {
    uint64_t sector = 0;
    uint64_t sectors = 0;
    if (libewf_handle_get_checksum_error(raw, i, &sector, &sectors, &error) != 1) {
      return failed("its checksum errors cannot be read", error);
    }
    // libewf counts in sectors, the sentence in bytes: 64 sectors from sector 128 are 32768 bytes
    // at byte 65536.
    verification.anomalies.push_back(
        name + ": the " + std::to_string(sectors * kSectorBytes) + " bytes at byte " +
        std::to_string(sector * kSectorBytes) +
        " of its medium fail their checksum (a damaged segment); what is read there is not "
        "what was acquired");
  }
  return verification;
}

}  // namespace imarchive
