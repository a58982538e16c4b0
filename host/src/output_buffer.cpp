// SPDX-License-Identifier: Apache-2.0
#include "imfilter/host/output_buffer.h"

#include <algorithm>

namespace imfilter::host {

// Gathers small writes in a block of kCapacity bytes and hands them to the stream when the block
// is full, on Flush or on destruction, so the stream must outlive the buffer.
OutputBuffer::OutputBuffer(std::ostream& out)
    : out_(out), bytes_(std::make_unique<char[]>(kCapacity)) {}

OutputBuffer::~OutputBuffer() { Drain(); }

void OutputBuffer::Drain() {
  if (used_ > 0) out_.write(bytes_.get(), static_cast<std::streamsize>(used_));
  used_ = 0;
}

void OutputBuffer::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (used_ == kCapacity) Drain();
    // At least 1, since a full block was just drained, so the loop ends.
    const std::size_t taken = std::min(bytes.size(), kCapacity - used_);
    std::copy_n(bytes.data(), taken, bytes_.get() + used_);
    used_ += taken;
    bytes.remove_prefix(taken);
  }
}

void OutputBuffer::Flush() {
  Drain();
  out_.flush();
}

}  // namespace imfilter::host
