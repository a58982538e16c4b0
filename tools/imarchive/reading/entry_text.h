// SPDX-License-Identifier: Apache-2.0
// The text of one message as the reader gathers it, a piece at a time: held in memory up to
// kHeldTextBytes, and beyond that written whole into a store outside memory (base/
// byte_store.h), with its first kHeldTextBytes (to the end of a whole UTF-8 sequence) still
// held. So a message of any size costs a reader no more than that bound, and what reads it
// on takes the whole text from the store in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/byte_store.h"
#include "base/expected.h"

namespace imarchive {

// The most bytes of a message's text held in memory: the rest goes to a store.
inline constexpr std::size_t kHeldTextBytes = std::size_t{1} << 20;

class EntryText {
 public:
  // Text beyond `heldBytes` goes into a store from `stores`; with none, it is all held.
  explicit EntryText(ByteStores* stores = nullptr, std::size_t heldBytes = kHeldTextBytes)
      : stores_(stores), heldBytes_(heldBytes) {}

  // Appends `utf8`, which ends with a whole UTF-8 sequence. A failure when a store cannot be
  // made or written.
  Status Append(std::string_view utf8);
  // After the last Append: makes the store readable.
  Status Finish();

  // The whole text, or its first bytes when `whole()` holds it.
  std::string& held() { return held_; }
  const std::string& held() const { return held_; }
  // The whole text when it is longer than held(); null otherwise.
  const std::shared_ptr<ByteStore>& whole() const { return whole_; }
  uint64_t size() const { return whole_ != nullptr ? whole_->size() : held_.size(); }

 private:
  ByteStores* stores_;
  std::size_t heldBytes_;
  std::string held_;
  std::shared_ptr<ByteStore> whole_;
};

// The length of the longest start of `text`, at most `most` bytes, that ends with a whole UTF-8
// sequence (a cut never splits one).
std::size_t WholeSequencesWithin(std::string_view text, std::size_t most);

// Gives `piece` the bytes of `store` in order, in pieces of at most about a mebibyte that each
// end with a whole UTF-8 sequence (when the store holds UTF-8); stops at the first failure,
// of the store or of `piece`.
Status ReadPieces(const ByteStore& store, const std::function<Status(std::string_view)>& piece);

}  // namespace imarchive
