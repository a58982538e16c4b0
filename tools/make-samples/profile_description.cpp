// SPDX-License-Identifier: Apache-2.0
#include "profile_description.h"

#include <array>
#include <sstream>

namespace make_samples {
namespace {

using imfilter::kDirectionIncoming;
using imfilter::kDirectionLocal;
using imfilter::kKindConferenceMessage;
using imfilter::kKindJoinEvent;
using imfilter::kKindLeaveEvent;
using imfilter::kKindMessage;
using imfilter::kKindOfflineMessage;

constexpr char kEscape = 0x1B;
constexpr std::string_view kMessagesFolder = "Messages/";
constexpr std::string_view kConferencesFolder = "Conferences/";
constexpr std::string_view kLocalSpeaker = "me";
constexpr std::string_view kOfflineSuffix = " (offline)";
constexpr int kSecondsPerDay = 86400;

// Days from 1970-01-01 to the given date of the Gregorian calendar.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so that a leap day falls at the end of its year. January and
  // February therefore belong to the year before.
  year -= month <= 2 ? 1 : 0;
  // Division rounds towards zero, so 399 is taken off a negative year to round its era of 400
  // years down.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  // The term with 153 gives the days before a month counted from March: 0 for March, 31 for April,
  // 337 for February.
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For 2000-03-01
  // the era is 5 and the day 0, so the result is 730485 - 719468 = 11017.
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// Empty text is refused too, so a field that passes has something for std::stoi to read.
bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Returns the seconds from 1970 to midnight of the date: "19700102" gives 86400.
uint32_t DayStart(int line, const std::string& date) {
  if (date.size() != 8 || !AllDigits(date)) throw DescriptionError(line, "date is not YYYYMMDD");
  const int year = std::stoi(date.substr(0, 4));
  const auto month = static_cast<unsigned>(std::stoi(date.substr(4, 2)));
  const auto day = static_cast<unsigned>(std::stoi(date.substr(6, 2)));
  if (month < 1 || month > 12 || day < 1 || day > 31) throw DescriptionError(line, "no such date");
  return static_cast<uint32_t>(DaysFromCivil(year, month, day) * kSecondsPerDay);
}

// Wants exactly two digits in each part: "01:02:03" gives 3600 + 120 + 3 = 3723, while "1:02:03"
// is refused.
uint32_t TimeOfDay(int line, std::string_view text) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':' || !AllDigits(text.substr(0, 2)) ||
      !AllDigits(text.substr(3, 2)) || !AllDigits(text.substr(6, 2))) {
    throw DescriptionError(line, "time is not HH:MM:SS");
  }
  const int hours = std::stoi(std::string(text.substr(0, 2)));
  const int minutes = std::stoi(std::string(text.substr(3, 2)));
  const int seconds = std::stoi(std::string(text.substr(6, 2)));
  if (hours > 23 || minutes > 59 || seconds > 59) throw DescriptionError(line, "no such time");
  return static_cast<uint32_t>(hours * 3600 + minutes * 60 + seconds);
}

// Throws std::invalid_argument, which carries no line number; Parser::Message adds it.
std::string HexByte(const std::string& digits) {
  if (digits.size() != 2 ||
      digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    throw std::invalid_argument("{x" + digits + "} needs two hex digits");
  }
  return std::string(1, static_cast<char>(std::stoi(digits, nullptr, 16)));
}

// One code in braces, without the braces, as the bytes the messenger stores for it.
std::string CodeBytes(const std::string& code) {
  // The closing codes have an x before the digit: {b} becomes ESC[1m and {/b} becomes ESC[x1m.
  static const std::array<std::pair<std::string_view, std::string_view>, 6> kSwitches{
      {{"b", "1"}, {"/b", "x1"}, {"i", "2"}, {"/i", "x2"}, {"u", "4"}, {"/u", "x4"}}};
  const std::string sequenceStart{kEscape, '['};
  for (const auto& [name, bytes] : kSwitches) {
    if (code == name) return sequenceStart + std::string(bytes) + "m";
  }
  // The length of 8 leaves room for exactly one digit: {colour 5} becomes ESC[35m.
  if (code.rfind("colour ", 0) == 0 && code.size() == 8 && AllDigits(code.substr(7))) {
    return sequenceStart + "3" + code.substr(7) + "m";
  }
  // Six hex digits go through as written, so {#ff8000} becomes ESC[#ff8000m.
  if (code.size() == 7 && code[0] == '#' &&
      code.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
    return sequenceStart + code + "m";
  }
  if (code.size() == 3 && code[0] == 'x') return HexByte(code.substr(1));
  throw std::invalid_argument("unknown code {" + code + "}");
}

// Dropping '\r' lets descriptions with Windows line ends read the same.
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Builds the profile line by line. A record belongs to the last archive named before it and takes
// its date from dayStart_, so lines must come in file order. Take comes last, since it moves the
// profile out.
class Parser {
 public:
  void Line(int number, const std::string& raw) {
    line_ = number;
    const std::string text = Trimmed(raw);
    if (text.empty() || text[0] == '#') return;
    if (StartsWith(text, "user ")) {
      profile_.user = Trimmed(text.substr(5));
    } else if (StartsWith(text, "archive ")) {
      Archive(text.substr(8));
    } else {
      // Any other line counts as a record, so a misspelt keyword is reported as a bad time or as a
      // record before any archive.
      Record(text);
    }
  }

  ProfileDescription Take() {
    // Checked at the end because the user line may stand anywhere; the error names the last line
    // read.
    if (profile_.user.empty()) throw DescriptionError(line_, "no \"user\" line");
    return std::move(profile_);
  }

 private:
  void Archive(const std::string& text) {
    std::istringstream fields(text);
    SampleArchive archive;
    // Fields end at white space, so a folder name cannot hold a blank. A missing date stays empty
    // and is refused by DayStart.
    fields >> archive.folder >> archive.date;
    if (!StartsWith(archive.folder, kMessagesFolder) &&
        !StartsWith(archive.folder, kConferencesFolder)) {
      throw DescriptionError(line_, "an archive lies in Messages/<partner> or Conferences/<room>");
    }
    dayStart_ = DayStart(line_, archive.date);
    profile_.archives.push_back(std::move(archive));
  }

  void Record(const std::string& text) {
    if (profile_.archives.empty()) throw DescriptionError(line_, "record before any archive");
    SampleArchive& archive = profile_.archives.back();
    SampleRecord record;
    // With the date 19700102 and the time 01:02:03 this is 86400 + 3723 = 90123.
    record.time = dayStart_ + TimeOfDay(line_, std::string_view(text).substr(0, 8));
    const std::string rest = Trimmed(text.substr(std::min<std::size_t>(8, text.size())));
    const bool conference = StartsWith(archive.folder, kConferencesFolder);
    if (StartsWith(rest, "* ")) {
      Event(rest.substr(2), conference, record);
    } else {
      Message(rest, conference, archive.folder.substr(kMessagesFolder.size()), record);
    }
    archive.records.push_back(std::move(record));
  }

  void Event(const std::string& text, bool conference, SampleRecord& record) {
    if (!conference) throw DescriptionError(line_, "join and leave events belong in a room");
    // The last space divides name and verb, so names may hold spaces: "Ann Lee joined" gives "Ann
    // Lee".
    const std::size_t space = text.rfind(' ');
    // Without a space the verb is empty and refused below, so `space` is a valid position when the
    // name is cut out.
    const std::string verb = space == std::string::npos ? "" : text.substr(space + 1);
    if (verb != "joined" && verb != "left") {
      throw DescriptionError(line_, "an event reads \"* NAME joined\" or \"* NAME left\"");
    }
    record.kind = verb == "joined" ? kKindJoinEvent : kKindLeaveEvent;
    record.direction = kDirectionIncoming;
    record.text = text.substr(0, space);
  }

  void Message(const std::string& text, bool conference, const std::string& partner,
               SampleRecord& record) {
    // The first ": " ends the speaker, so the text behind it may hold more of them.
    const std::size_t colon = text.find(": ");
    if (colon == std::string::npos) throw DescriptionError(line_, "a message reads \"NAME: TEXT\"");
    std::string speaker = text.substr(0, colon);
    try {
      record.text = MessageBytes(text.substr(colon + 2));
    } catch (const std::invalid_argument& error) {
      throw DescriptionError(line_, error.what());
    }
    // Comes before the partner check, because "me" may speak in both kinds of folder. The trailer
    // stays empty.
    if (speaker == kLocalSpeaker) {
      record.kind = conference ? kKindConferenceMessage : kKindMessage;
      record.direction = kDirectionLocal;
      return;
    }
    record.direction = kDirectionIncoming;
    if (conference) {
      record.kind = kKindConferenceMessage;
      // In a room the speaker's name goes into the trailer, and any name is accepted.
      record.trailer = speaker;
      return;
    }
    record.kind = kKindMessage;
    // The size must exceed the suffix, so a name is left over: "kim (offline)" has 13 characters,
    // loses 10 and leaves "kim" for the comparison with the partner.
    if (speaker.size() > kOfflineSuffix.size() &&
        speaker.compare(speaker.size() - kOfflineSuffix.size(), kOfflineSuffix.size(),
                        kOfflineSuffix) == 0) {
      speaker.resize(speaker.size() - kOfflineSuffix.size());
      record.kind = kKindOfflineMessage;
    }
    if (speaker != partner) {
      throw DescriptionError(
          line_, "in Messages/" + partner + " only \"me\" and \"" + partner + "\" speak");
    }
  }

  ProfileDescription profile_;
  uint32_t dayStart_ = 0;
  int line_ = 0;
};

}  // namespace

// Copies text and replaces codes in braces. "{b}hi {{x}" becomes ESC[1m followed by "hi {x}": a
// doubled '{' stands for one, and a '}' outside a code is copied as it is. Throws
// std::invalid_argument for an open or unknown code.
std::string MessageBytes(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') {
      bytes.push_back(text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == '{') {
      bytes.push_back('{');
      ++i;
    } else {
      const std::size_t close = text.find('}', i);
      if (close == std::string::npos) throw std::invalid_argument("a '{' without its '}'");
      bytes += CodeBytes(text.substr(i + 1, close - i - 1));
      // Leaves `i` on the '}', which the loop's step then passes.
      i = close;
    }
  }
  return bytes;
}

ProfileDescription ParseProfileDescription(std::istream& in) {
  Parser parser;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) parser.Line(++number, line);
  return parser.Take();
}

}  // namespace make_samples
