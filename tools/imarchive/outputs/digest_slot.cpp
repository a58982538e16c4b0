// SPDX-License-Identifier: Apache-2.0
#include "outputs/digest_slot.h"

#include <algorithm>

namespace imarchive {
namespace {

// Letters that the renderers' own markup and labels use little, tried in turn.
constexpr std::string_view kMarks = "ZQXJKVWzqxjkvw";

}  // namespace

std::optional<char> DigestSlot::MarkAvoiding(std::initializer_list<std::string_view> texts) {
  for (const char mark : kMarks) {
    if (std::ranges::none_of(texts, [mark](std::string_view text) {
          return text.find(mark) != std::string_view::npos;
        })) {
      return mark;
    }
  }
  return std::nullopt;
}

DigestSlot::DigestSlot(std::ostream& out, char mark, std::size_t length)
    : out_(out), placeholder_(length, mark), stream_(this) {}

std::optional<uint64_t> DigestSlot::Found() const {
  // The length must match exactly: a mark standing right beside the placeholder lengthens the run
  // and gives nothing. The empty check keeps a slot of length 0 from reporting offset 0.
  if (runLength_ != placeholder_.size() || placeholder_.empty()) return std::nullopt;
  return runStart_;
}

void DigestSlot::Watch(const char* bytes, std::size_t count) {
  if (runEnded_) return;
  const char mark = placeholder_.empty() ? '\0' : placeholder_.front();
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] == mark) {
      // The run's state outlives the call, so a placeholder split between writes still counts as
      // one: 40 marks ending one piece and 24 opening the next make a run of 64, starting in the
      // first.
      if (runLength_ == 0) runStart_ = written_ + i;
      ++runLength_;
    } else if (runLength_ > 0) {
      runEnded_ = true;
      return;
    }
  }
}

DigestSlot::int_type DigestSlot::overflow(int_type c) {
  // With eof there is no character to pass on, and not_eof reports success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize DigestSlot::xsputn(const char* bytes, std::streamsize count) {
  if (count <= 0) return 0;
  // Looked at before written_ grows, since Watch adds its index to the offset where this piece
  // begins.
  Watch(bytes, static_cast<std::size_t>(count));
  const std::streamsize passed = out_.rdbuf()->sputn(bytes, count);
  if (passed > 0) written_ += static_cast<uint64_t>(passed);
  return passed;
}

int DigestSlot::sync() { return out_.rdbuf()->pubsync(); }

}  // namespace imarchive
