// The SHA-256 of bytes read a block at a time, computed on a thread of its own while the
// reader goes on with the next block. Hashing an archive costs more than reading and walking
// it: on one thread the two add up, on two the check takes about as long as the hash.
//
// The reader fills a block from Block(), does with it what it needs, hands it on with
// Hash(), and so on; the blocks are hashed in the order they were handed on. A block handed
// on belongs to the thread until it is hashed, and Block() waits for one that is free.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "sha256.h"

namespace imarchive {

class BlockHasher {
 public:
  static constexpr std::size_t kBlocks = 4;

  explicit BlockHasher(std::size_t blockBytes);
  // Stops the thread once it has hashed what it was handed; a digest not asked for is lost.
  ~BlockHasher();
  BlockHasher(const BlockHasher&) = delete;
  BlockHasher& operator=(const BlockHasher&) = delete;

  // The next block to fill, once the thread is done with what it held before.
  std::span<uint8_t> Block();
  // Hands on the first `size` bytes of the block Block() gave last.
  void Hash(std::size_t size);
  // The digest of everything handed on, as Sha256::Finish gives it. Once only.
  std::string Finish();

 private:
  void HashBlocks();

  std::array<std::vector<uint8_t>, kBlocks> blocks_;
  std::array<std::size_t, kBlocks> sizes_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t first_ = 0;   // the block hashed next, or being hashed
  std::size_t queued_ = 0;  // blocks handed on and not yet hashed
  bool ended_ = false;
  Sha256 hash_;
  std::thread thread_;
};

}  // namespace imarchive
