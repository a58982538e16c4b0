// SPDX-License-Identifier: Apache-2.0
#include "export/message_spill.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "outputs/spill_numbers.h"

namespace imarchive {
namespace {

// A message as kept: its offset and time (8 bytes each), whether it was recovered (1 byte),
// the lengths of its kind, direction, sender and text (8 bytes each), all little-endian, then
// those four texts.
constexpr std::size_t kTexts = 4;
// 49 bytes. Read takes the fields back at fixed positions in the head: the offset at 0, the time
// at 8, the recovered flag at 16 and the lengths from 17, so a change of this layout must be made
// in Append and Read together.
constexpr std::size_t kHeadBytes = 8 + 8 + 1 + kTexts * 8;

}  // namespace

Expected<MessageSpill> MessageSpill::Create(SpillFolder& folder) {
  Expected<SpillFile> file = folder.NewFile();
  if (!file) return file.TakeFailure();
  return MessageSpill(std::move(*file));
}

Expected<uint64_t> MessageSpill::Append(const CaseMessage& message) {
  // Taken before anything is appended, so it is the position of the head; the four texts follow
  // the head without separators, which is why every length is written first.
  const uint64_t place = file_.size();
  const std::array<const std::string*, kTexts> texts = {&message.kind, &message.direction,
                                                        &message.sender, &message.text};
  std::string head;
  head.reserve(kHeadBytes);
  AppendSpillNumber(head, static_cast<uint64_t>(message.offset));
  AppendSpillNumber(head, static_cast<uint64_t>(message.time));
  head += message.recovered ? '\1' : '\0';
  for (const std::string* text : texts) AppendSpillNumber(head, text->size());
  if (Status written = file_.Append(head); !written) return written.TakeFailure();
  for (const std::string* text : texts) {
    if (Status written = file_.Append(*text); !written) return written.TakeFailure();
  }
  return place;
}

Status MessageSpill::Flush() { return file_.Flush(); }

Expected<std::pair<CaseMessage, uint64_t>> MessageSpill::Read(uint64_t place) const {
  const auto broken = [&] {
    return Failure("cannot read back a message kept in a temporary file at byte " +
                   std::to_string(place) + ": it was cut short");
  };
  std::array<char, kHeadBytes> head{};
  Expected<std::size_t> got = file_.ReadAt(place, head.data(), head.size());
  if (!got) return got.TakeFailure();
  // Fewer bytes than a whole head means that the file ends inside this message.
  if (*got != head.size()) return broken();
  CaseMessage message;
  message.offset = static_cast<int64_t>(SpillNumberAt(head, 0));
  message.time = static_cast<int64_t>(SpillNumberAt(head, 8));
  message.recovered = head[16] != '\0';
  const std::array<std::string*, kTexts> texts = {&message.kind, &message.direction,
                                                  &message.sender, &message.text};
  uint64_t at = place + kHeadBytes;
  for (std::size_t i = 0; i < kTexts; ++i) {
    // The four lengths lie at 17, 25, 33 and 41 in the head.
    const uint64_t length = SpillNumberAt(head, 17 + 8 * i);
    // Compared with what is left of the file rather than as a sum, which a huge length could wrap
    // round, and before the resize, so that a damaged length asks for no memory.
    if (length > file_.size() - at) return broken();
    texts[i]->resize(static_cast<std::size_t>(length));
    got = file_.ReadAt(at, texts[i]->data(), texts[i]->size());
    if (!got) return got.TakeFailure();
    if (*got != texts[i]->size()) return broken();
    at += length;
  }
  // After the last text, `at` is where the next message begins: texts of 4, 4, 5 and 10 bytes at
  // place 0 give 49 + 23 = 72.
  return std::pair(std::move(message), at);
}

}  // namespace imarchive
