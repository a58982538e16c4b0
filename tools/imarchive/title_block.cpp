/*
 * Gathers what is known of an archive into a heading, pairs of label and value, and a list of
 * anomaly sentences. The values come from the archive's path, the fields the filter took from it
 * and the check, which must therefore be complete beforehand. An empty partner, folder kind or
 * local user appears as "none", not as a blank.
 */
#include "title_block.h"

#include <string>
#include <string_view>

#include "path_text.h"
#include "profile_scan.h"
#include "utc_time.h"

namespace imarchive {
namespace {

using imfilter::host::TitleBlock;

constexpr std::string_view kHeading = "Source archive";
constexpr std::string_view kConferenceFolder = "Conferences";
constexpr std::string_view kNone = "none";

std::string OrNone(const std::string& text) { return text.empty() ? std::string(kNone) : text; }

// Whom the conversation was with: the partner's folder, or the conference room's.
std::string PartnerLabel(const std::string& folderKind) {
  // Without a folder kind it is open whether the name is a person's or a room's, so the label
  // offers both.
  if (folderKind.empty()) return "Partner or conference room";
  return folderKind == kConferenceFolder ? "Conference room" : "Partner";
}

std::string FileDate(const std::filesystem::path& archive) {
  // The date is read from the file name alone, whatever the record times say.
  const ArchiveNaming naming = NamingOf(archive.filename().string());
  if (naming.fileDay) return IsoDate(*naming.fileDay);
  return "none (the file name has no valid YYYYMMDD date)";
}

std::string TimeSpan(const ArchiveCheck& check) {
  // An archive without a first and a last time has no span to show.
  if (!check.firstTime || !check.lastTime) return std::string(kNone);
  return ReadableUtcTime(*check.firstTime) + " to " + ReadableUtcTime(*check.lastTime);
}

}  // namespace

TitleBlock TitleBlockOf(const std::filesystem::path& archive,
                        const imfilter::host::DocumentFields& fields, const ArchiveCheck& check) {
  const std::string folderKind = FolderKindOf(archive);
  TitleBlock block;
  block.heading = kHeading;
  block.fields = {
      {PartnerLabel(folderKind), OrNone(ReversibleText(fields.peerName))},
      {"Folder kind", OrNone(folderKind)},
      {"Local user", OrNone(ReversibleText(fields.localUserId))},
      {"File date", FileDate(archive)},
      {"Source", PathText(archive)},
      {"Size", std::to_string(check.size) + " bytes"},
      {"SHA-256", check.sha256},
      {"Messages", std::to_string(check.messages)},
      {"Events", std::to_string(check.events)},
      {"Record times", TimeSpan(check)},
      {"Anomalies",
       check.anomalies.empty() ? std::string(kNone) : std::to_string(check.anomalies.size())},
  };
  // The field above holds just their number; the sentences follow here in the order of the check.
  for (const Anomaly& anomaly : check.anomalies) block.anomalies.push_back(anomaly.sentence);
  return block;
}

}  // namespace imarchive
