#include "block_hasher.h"

namespace imarchive {

BlockHasher::BlockHasher(std::size_t blockBytes) {
  for (std::vector<uint8_t>& block : blocks_) block.resize(blockBytes);
  thread_ = std::thread([this] { HashBlocks(); });
}

BlockHasher::~BlockHasher() {
  {
    const std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::span<uint8_t> BlockHasher::Block() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queued_ < kBlocks; });
  return blocks_[(first_ + queued_) % kBlocks];
}

void BlockHasher::Hash(std::size_t size) {
  {
    const std::lock_guard lock(mutex_);
    sizes_[(first_ + queued_) % kBlocks] = size;
    ++queued_;
  }
  changed_.notify_all();
}

std::string BlockHasher::Finish() {
  {
    const std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  thread_.join();
  return hash_.Finish();
}

// The blocks in order; at the end, what is still queued is hashed before the thread stops.
void BlockHasher::HashBlocks() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return queued_ > 0 || ended_; });
    if (queued_ == 0) return;
    const std::span<const uint8_t> block(blocks_[first_].data(), sizes_[first_]);
    lock.unlock();
    hash_.Update(block);
    lock.lock();
    first_ = (first_ + 1) % kBlocks;
    --queued_;
    changed_.notify_all();
  }
}

}  // namespace imarchive
