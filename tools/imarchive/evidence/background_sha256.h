// SPDX-License-Identifier: Apache-2.0
// A SHA-256 of bytes read in blocks, computed on a second thread while the reader goes on with
// each block (the archive check walks its records): the reader fills a block, hands it on, and
// the hash follows behind it, so that reading, walking and hashing a file cost about the
// longest of the three rather than their sum. The bytes are read once; the blocks are a small
// ring, so the memory held does not grow with the file. The first bytes are hashed on the
// reader's own thread: a small file is hashed without starting a thread at all, and so is every
// block when no thread can be started.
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

#include "evidence/sha256.h"

namespace imarchive {

class BackgroundSha256 {
 public:
  BackgroundSha256();
  // Stops the thread (a reader that failed hands on nothing more) and waits for it.
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  // The block to read the next bytes into; it stays the reader's until it is handed on, and
  // may be read by the reader after that until the next call.
  std::span<uint8_t> NextBlock();
  // Hands on the first `size` bytes of the block NextBlock gave, the next bytes of the file.
  void Hash(std::size_t size);
  // The digest of every byte handed on, as Sha256::Finish gives it. Once.
  std::string Finish();

 private:
  static constexpr std::size_t kBlocks = 4;

  void Run();
  // Starts the thread; false when none can be started.
  bool Start();

  Sha256 hash_;
  std::array<std::vector<uint8_t>, kBlocks> blocks_;
  std::array<std::size_t, kBlocks> sizes_{};
  std::uint64_t handed_ = 0;    // blocks handed on
  std::uint64_t hashed_ = 0;    // of them, blocks hashed (guarded by mutex_ once started)
  std::uint64_t inlineBytes_ = 0;  // hashed on the reader's thread before the thread started
  bool started_ = false;
  bool unstartable_ = false;  // a thread could not be started: every block is hashed inline
  bool ending_ = false;  // nothing more will be handed on
  std::mutex mutex_;
  std::condition_variable handedOn_;
  std::condition_variable blockFree_;
  std::thread thread_;
};

}  // namespace imarchive
