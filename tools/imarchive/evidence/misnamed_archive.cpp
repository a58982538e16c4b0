// SPDX-License-Identifier: Apache-2.0
#include "evidence/misnamed_archive.h"

#include <algorithm>
#include <vector>

#include "base/ascii_case.h"
#include "base/path_text.h"
#include "base/utc_time.h"
#include "evidence/carve_scanner.h"
#include "evidence/key_recovery.h"
#include "imfilter/archive_format.hpp"

namespace imarchive {
namespace {

constexpr std::size_t kDateChars = imfilter::kArchiveDateChars;
// Records read to tell records from other content and to recover a user id: enough for both,
// bounded for a file of any size.
constexpr std::size_t kProbeRecords = 256;
constexpr std::size_t kProbeWindowBytes = 64 * 1024;
constexpr std::size_t kSampleBytes = 64 * 1024;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IdByte(char c) { return UserIdByte(static_cast<uint8_t>(c)); }

// Where `text` holds ".dat" (in any case), or npos.
std::size_t ExtensionAt(std::string_view text) {
  const std::string lowered = AsciiLowered(text);
  return lowered.find(imfilter::kArchiveExtension);
}

}  // namespace

std::optional<ArchiveNamePart> ArchiveNamePartOf(std::string_view fileName) {
  for (std::size_t start = 0; start + kDateChars + 1 < fileName.size(); ++start) {
    const std::string_view date = fileName.substr(start, kDateChars);
    if (!std::ranges::all_of(date, IsDigit) || fileName[start + kDateChars] != '-') continue;
    if (start > 0 && IsDigit(fileName[start - 1])) continue;  // more than eight digits
    const std::string_view rest = fileName.substr(start + kDateChars + 1);
    const auto stop = std::ranges::find_if_not(rest, IdByte);
    std::string_view run = rest.substr(0, static_cast<std::size_t>(stop - rest.begin()));
    ArchiveNamePart found;
    found.date = std::string(date);
    if (const std::size_t extension = ExtensionAt(run); extension != std::string_view::npos) {
      run = run.substr(0, extension);
      if (!run.empty()) found.userIds.emplace_back(run);
    } else {
      for (std::string_view id = run; !id.empty();) {
        found.userIds.emplace_back(id);
        const std::size_t dot = id.find_last_of('.');
        id = dot == std::string_view::npos ? std::string_view() : id.substr(0, dot);
      }
    }
    if (found.userIds.empty()) continue;
    return found;
  }
  return std::nullopt;
}

std::string ArchiveDateOf(uint32_t time) {
  std::string date = IsoDate(static_cast<int32_t>(UtcDayOf(time)));  // "2007-03-15"
  std::erase(date, '-');
  return date;
}

std::string ArchiveNameOf(const NamePieces& pieces) {
  return pieces.dateText.value_or(std::string(imfilter::kNoArchiveDate)) + "-" +
         pieces.userId.value_or(std::string()) + std::string(imfilter::kArchiveExtension);
}

Expected<std::optional<Misnaming>> MisnamingOf(const ByteSource& bytes, const std::string& fileName,
                                               const std::vector<std::string>& profileIds) {
  ImageWindow image(bytes, kProbeWindowBytes);
  const std::optional<CarvedRun> run = RunAt(image, 0, kProbeRecords);
  const std::string shown = ReversibleText(fileName);
  const std::string unread = "cannot read " + shown + " to see whether it holds records";
  if (image.failed()) return Failure(unread);
  if (!run) return std::optional<Misnaming>();
  const std::vector<std::vector<uint8_t>> bodies = BodiesOf(image, *run, kSampleBytes);
  if (image.failed()) return Failure(unread);
  // An id that reads the text, as the archive check judges it; or, for text in scripts the
  // score cannot judge, one that makes most of it text.
  const auto readsIt = [&](const std::string& id) { return ReadsAsText(ReadingWith(bodies, id)); };
  const auto makesText = [&](const std::string& id) {
    return ReadingWith(bodies, id).share >= kTextShareOfTheKey;
  };
  const auto firstThatReads = [&](const std::vector<std::string>& ids) {
    const auto reads = std::ranges::find_if(ids, readsIt);
    return reads != ids.end() ? reads : std::ranges::find_if(ids, makesText);
  };

  Misnaming misnaming;
  std::string from;
  if (const std::optional<ArchiveNamePart> part = ArchiveNamePartOf(fileName)) {
    // Of the ids the name may mean, the one the text reads with, or else the first.
    const auto reads = firstThatReads(part->userIds);
    misnaming.pieces.userId = reads != part->userIds.end() ? *reads : part->userIds.front();
    misnaming.pieces.dateText = part->date;
    from = ", with the user id and the date of its name's part " +
           ReversibleText(part->date + "-" + *misnaming.pieces.userId) + ".";
  } else {
    misnaming.pieces.dateText = ArchiveDateOf(run->records.front().fields.time);
    const std::optional<RecoveredId> recovered = RecoverUserId(bodies);
    const auto known = firstThatReads(profileIds);
    if (recovered && recovered->confidence >= kSureRecovery && readsIt(recovered->id)) {
      misnaming.pieces.userId = recovered->id;
      from = ", with the user id " + recovered->id +
             " recovered from its text and the date of its first record.";
    } else if (known != profileIds.end()) {
      misnaming.pieces.userId = *known;
      from = ", with the user id " + *known +
             " of the profile's other archives, which reads its text, and the date of its "
             "first record.";
    } else {
      from = ", with the date of its first record; no user id could be recovered from its text.";
    }
  }
  misnaming.readAs = ArchiveNameOf(misnaming.pieces);
  misnaming.sentence = "The file name " + shown +
                       " is not an archive's name (YYYYMMDD-<user>.dat), but the file holds "
                       "records: it is read as " +
                       ReversibleText(misnaming.readAs) + from;
  return std::optional<Misnaming>(std::move(misnaming));
}

}  // namespace imarchive
