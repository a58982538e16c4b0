// SPDX-License-Identifier: Apache-2.0
#include "evidence/background_sha256.h"

#include <system_error>

namespace imarchive {
namespace {

constexpr std::size_t kBlockBytes = 128 * 1024;
// Up to this many bytes a file is hashed on the reader's thread: a thread costs more than
// hashing a small archive.
constexpr std::uint64_t kInlineBytes = 1024 * 1024;

}  // namespace

BackgroundSha256::BackgroundSha256() {
  for (std::vector<uint8_t>& block : blocks_) block.resize(kBlockBytes);
}

BackgroundSha256::~BackgroundSha256() {
  if (!started_) return;
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  handedOn_.notify_one();
  thread_.join();
}

std::span<uint8_t> BackgroundSha256::NextBlock() {
  const std::size_t slot = handed_ % kBlocks;
  if (started_ && handed_ >= kBlocks) {
    // The block handed on kBlocks ago must be hashed before it is filled again.
    std::unique_lock lock(mutex_);
    blockFree_.wait(lock, [&] { return hashed_ + kBlocks > handed_; });
  }
  return blocks_[slot];
}

void BackgroundSha256::Hash(std::size_t size) {
  const std::size_t slot = handed_ % kBlocks;
  if (!started_ && (inlineBytes_ + size <= kInlineBytes || !Start())) {
    hash_.Update(std::span<const uint8_t>(blocks_[slot].data(), size));
    inlineBytes_ += size;
    return;  // the block is free again at once: nothing was handed on
  }
  {
    const std::lock_guard lock(mutex_);
    sizes_[slot] = size;
    ++handed_;
  }
  handedOn_.notify_one();
}

bool BackgroundSha256::Start() {
  if (unstartable_) return false;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to be had (the memory or the threads the process may have are used up): the
    // reader hashes every block itself, as it hashes a small file.
    unstartable_ = true;
    return false;
  }
  started_ = true;
  return true;
}

void BackgroundSha256::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    handedOn_.wait(lock, [&] { return hashed_ < handed_ || ending_; });
    if (hashed_ == handed_) return;  // ending, and everything handed on is hashed
    const std::size_t slot = hashed_ % kBlocks;
    const std::size_t size = sizes_[slot];
    lock.unlock();
    hash_.Update(std::span<const uint8_t>(blocks_[slot].data(), size));
    lock.lock();
    ++hashed_;
    blockFree_.notify_one();
  }
}

std::string BackgroundSha256::Finish() {
  if (started_) {
    {
      const std::lock_guard lock(mutex_);
      ending_ = true;
    }
    handedOn_.notify_one();
    thread_.join();
    started_ = false;
  }
  return hash_.Finish();
}

}  // namespace imarchive
