// SPDX-License-Identifier: Apache-2.0
#include "imfilter/host/run_text_writer.h"

#include <algorithm>

namespace imfilter::host {
namespace {

// The characters gathered before they go to the run's text: a message of this length or less
// goes in one piece, a longer one in as many as it takes.
constexpr std::size_t kGatheredLength = std::size_t{1} << 12;

}  // namespace

RunTextWriter::RunTextWriter() : gathered_(std::make_unique<char32_t[]>(kGatheredLength)) {}

void RunTextWriter::Open(std::u32string& text, std::size_t most) {
  Close();
  text_ = &text;
  cursor_ = gathered_.get();
  limit_ = cursor_ + std::min(most, kGatheredLength);
}

std::size_t RunTextWriter::Close() {
  if (text_ == nullptr) return 0;
  const auto taken = static_cast<std::size_t>(cursor_ - gathered_.get());
  std::u32string& text = *text_;
  text_ = nullptr;
  cursor_ = nullptr;
  limit_ = nullptr;
  text.append(gathered_.get(), taken);
  return taken;
}

}  // namespace imfilter::host
