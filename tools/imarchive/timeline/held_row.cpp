// SPDX-License-Identifier: Apache-2.0
#include "timeline/held_row.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace imarchive {
namespace {

constexpr uint8_t kTimed = 1;
constexpr uint8_t kRecovered = 2;
constexpr uint8_t kDamaged = 4;
constexpr const char* kNotARow = "a temporary file of the timeline holds a row that cannot be read";

template <typename Field>
void Put(std::string& held, Field value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  held.append(bytes, sizeof value);
}

void PutText(std::string& held, std::string_view text) {
  Put(held, static_cast<uint64_t>(text.size()));
  held += text;
}

// Reads the fields of a held row in the order they were put, each only when its bytes are
// there.
class HeldReader {
 public:
  explicit HeldReader(std::string_view held) : held_(held) {}

  template <typename Field>
  bool Get(Field& value) {
    if (held_.size() - at_ < sizeof value) return false;
    std::memcpy(&value, held_.data() + at_, sizeof value);
    at_ += sizeof value;
    return true;
  }
  bool GetText(std::string_view& text) {
    uint64_t length = 0;
    if (!Get(length) || held_.size() - at_ < length) return false;
    text = held_.substr(at_, static_cast<std::size_t>(length));
    at_ += text.size();
    return true;
  }
  bool AtEnd() const { return at_ == held_.size(); }

 private:
  std::string_view held_;
  std::size_t at_ = 0;
};

}  // namespace

void AppendHeldRow(std::string& held, const TimelineEntry& entry) {
  uint8_t flags = 0;
  if (entry.timed) flags |= kTimed;
  if (entry.recovered) flags |= kRecovered;
  if (entry.damaged) flags |= kDamaged;
  Put(held, flags);
  Put(held, entry.time);
  Put(held, entry.offset);
  PutText(held, entry.timestampDesc);
  PutText(held, entry.direction);
  PutText(held, entry.sender);
  PutText(held, entry.anomaly);
  PutText(held, entry.message);
}

Status ReadHeldRow(std::string_view held, TimelineEntry& entry) {
  HeldReader reader(held);
  uint8_t flags = 0;
  std::string_view sender;
  std::string_view anomaly;
  std::string_view message;
  if (!reader.Get(flags) || !reader.Get(entry.time) || !reader.Get(entry.offset) ||
      !reader.GetText(entry.timestampDesc) || !reader.GetText(entry.direction) ||
      !reader.GetText(sender) || !reader.GetText(anomaly) || !reader.GetText(message) ||
      !reader.AtEnd()) {
    return Failure(kNotARow);
  }
  entry.timed = (flags & kTimed) != 0;
  entry.recovered = (flags & kRecovered) != 0;
  entry.damaged = (flags & kDamaged) != 0;
  entry.sender.assign(sender);
  entry.anomaly.assign(anomaly);
  entry.message.assign(message);
  entry.longMessage.reset();
  return {};
}

RowRenderer HeldRowRenderer(const std::vector<TimelineArchive>& archives,
                            const TimelineStyle& style) {
  // Each row read back into the same entry, its texts' room kept from row to row.
  auto entry = std::make_shared<TimelineEntry>();
  return [&archives, style, entry](std::string& line, const RowKey& key,
                                   std::string_view held) -> Status {
    if (key.archive >= archives.size()) return Failure(kNotARow);
    if (Status read = ReadHeldRow(held, *entry); !read) return read;
    AppendTimelineRow(line, *entry, archives[key.archive], style);
    return {};
  };
}

}  // namespace imarchive
