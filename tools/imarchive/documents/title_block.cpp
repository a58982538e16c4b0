// SPDX-License-Identifier: Apache-2.0
#include "documents/title_block.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/path_text.h"
#include "base/utc_time.h"
#include "evidence/damage_recovery.h"
#include "evidence/profile_scan.h"

namespace imarchive {
namespace {

using imfilter::host::TitleBlock;

constexpr std::string_view kHeading = "Source archive";
constexpr std::string_view kConferenceFolder = "Conferences";
constexpr std::string_view kNone = "none";
// Partner, folder kind, local user and file date come before the source.
constexpr std::ptrdiff_t kFieldsBeforeSource = 4;

std::string OrNone(const std::string& text) { return text.empty() ? std::string(kNone) : text; }

// Whom the conversation was with: the partner's folder, or the conference room's.
std::string PartnerLabel(const std::string& folderKind) {
  if (folderKind.empty()) return "Partner or conference room";
  return folderKind == kConferenceFolder ? "Conference room" : "Partner";
}

std::string FileDate(std::optional<int32_t> fileDay) {
  if (fileDay) return IsoDate(*fileDay);
  return "none (the file name has no valid YYYYMMDD date)";
}

std::string TimeSpan(const ArchiveCheck& check) {
  if (!check.firstTime || !check.lastTime) return std::string(kNone);
  return ReadableUtcTime(*check.firstTime) + " to " + ReadableUtcTime(*check.lastTime);
}

// "12", or "12, 3 of them recovered behind a damaged record, 1 read from a damaged record".
std::string MessagesText(const ArchiveCheck& check) {
  std::string text = std::to_string(check.messages);
  if (check.recoveredMessages > 0) {
    text +=
        ", " + std::to_string(check.recoveredMessages) + " of them " + std::string(kRecoveredLabel);
  }
  if (check.damagedMessages > 0) {
    text += std::string(check.recoveredMessages > 0 ? ", " : ", of them ") +
            std::to_string(check.damagedMessages) + " " + std::string(kDamagedLabel);
  }
  return text;
}

}  // namespace

TitleBlock TitleBlockOf(const std::filesystem::path& archive, std::optional<int32_t> fileDay,
                        const std::optional<std::string>& pathName,
                        const imfilter::host::DocumentFields& fields, const ArchiveCheck& check,
                        const DisplayZone* zone, const ImageOrigin* origin) {
  const std::string folderKind = FolderKindOf(archive);
  TitleBlock block;
  block.heading = kHeading;
  block.fields = {
      {PartnerLabel(folderKind), OrNone(ReversibleText(fields.peerName))},
      {"Folder kind", OrNone(folderKind)},
      {"Local user", OrNone(ReversibleText(fields.localUserId))},
      {"File date", FileDate(fileDay)},
      {"Source", PathText(archive)},
      {"Size", std::to_string(check.size) + " bytes"},
      {"SHA-256", check.sha256},
      {"Messages", MessagesText(check)},
      {"Events", std::to_string(check.events)},
      {"Record times", TimeSpan(check)},
      {"Anomalies",
       check.anomalies.empty() ? std::string(kNone) : std::to_string(check.anomalies.size())},
  };
  // What the user gave instead of the file's own name (--user, --partner, --date), or what a
  // file whose name is not an archive's is read as.
  if (pathName) {
    const bool misnamed = std::ranges::any_of(check.anomalies, [](const Anomaly& anomaly) {
      return anomaly.kind == AnomalyKind::Misnamed;
    });
    block.fields.insert(
        block.fields.begin() + kFieldsBeforeSource + 1,
        {misnamed ? "Read as" : "Named on the command line as", ReversibleText(*pathName)});
  }
  if (zone != nullptr) {
    block.fields.push_back({"Local times", zone->Name() + ", beside each message"});
  }
  if (origin != nullptr) {
    // Each field of the origin as the manifest names it, "path_in_file_system" as "Path in
    // file system", after the sentence that sums it up.
    block.fields.push_back({"In the disk image", OriginSentence(*origin)});
    for (const ProvenanceField& field : ProvenanceOf(*origin)) {
      std::string label = field.name;
      std::ranges::replace(label, '_', ' ');
      label[0] = static_cast<char>(label[0] - 'a' + 'A');
      block.fields.push_back({label, ReversibleText(field.value)});
    }
  }
  for (const Anomaly& anomaly : check.anomalies) block.anomalies.push_back(anomaly.sentence);
  return block;
}

}  // namespace imarchive
