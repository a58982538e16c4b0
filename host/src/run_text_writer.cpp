#include "imfilter/host/run_text_writer.h"

#include <algorithm>
#include <cstddef>

namespace imfilter::host {
namespace {

// The room made when a run is opened: as much as it holds already, and at least this much, so
// that the string doubles as it fills (and each character is also written once as room).
constexpr std::size_t kLeastRoom = 64;

}  // namespace

void RunTextWriter::Open(std::u32string& text) {
  Close();
  const std::size_t length = text.size();
  text.resize(length + std::max(length, kLeastRoom));
  text_ = &text;
  cursor_ = text.data() + length;
  limit_ = text.data() + text.size();
}

void RunTextWriter::Close() {
  if (text_ == nullptr) return;
  text_->resize(static_cast<std::size_t>(cursor_ - text_->data()));
  text_ = nullptr;
  cursor_ = nullptr;
  limit_ = nullptr;
}

}  // namespace imfilter::host
