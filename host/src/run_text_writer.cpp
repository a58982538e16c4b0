#include "imfilter/host/run_text_writer.h"

#include <algorithm>

namespace imfilter::host {
namespace {

// The room made when a run is opened: as much as it holds already, and at least this much, so
// that the string doubles as it fills (and each character is also written once as room).
constexpr std::size_t kLeastRoom = 64;

}  // namespace

void RunTextWriter::Open(std::u32string& text, std::size_t most) {
  Close();
  const std::size_t length = text.size();
  text.resize(length + std::min(most, std::max(length, kLeastRoom)));
  text_ = &text;
  opened_ = text.data() + length;
  cursor_ = opened_;
  limit_ = text.data() + text.size();
}

std::size_t RunTextWriter::Close() {
  if (text_ == nullptr) return 0;
  const auto taken = static_cast<std::size_t>(cursor_ - opened_);
  text_->resize(static_cast<std::size_t>(cursor_ - text_->data()));
  text_ = nullptr;
  opened_ = nullptr;
  cursor_ = nullptr;
  limit_ = nullptr;
  return taken;
}

}  // namespace imfilter::host
