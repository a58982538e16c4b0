// SPDX-License-Identifier: Apache-2.0
#include "evidence/given_naming.h"

#include <algorithm>
#include <system_error>

#include "imfilter/archive_format.hpp"
#include "imfilter/filter.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

// Characters the filter keeps of an id or a name.
constexpr std::size_t kLongestField = IMFILTER_TEXT_FIELD_SIZE - 1;

NamePieces Pieces(const fs::path& archive, const GivenNaming& given) {
  NamePieces pieces = PiecesOfName(archive.filename().string());
  if (given.userId) pieces.userId = given.userId;
  if (given.date) pieces.dateText = given.date;
  return pieces;
}

std::string PartnerOf(const fs::path& archive, const GivenNaming& given) {
  if (given.partner) return *given.partner;
  std::error_code error;
  const fs::path full = fs::absolute(archive, error);
  return (error ? archive : full).lexically_normal().parent_path().filename().string();
}

}  // namespace

std::optional<std::string> GivenNamingError(const fs::path& archive, const GivenNaming& given) {
  if (given.userId) {
    if (given.userId->empty() || given.userId->size() > kLongestField) {
      return "--user must have 1 to 32 characters";
    }
    if (std::ranges::any_of(*given.userId, imfilter::EndsUserId)) {
      return "--user cannot hold '-', '/' or '\\': the filter would end the id there";
    }
  }
  if (given.partner) {
    if (given.partner->size() > kLongestField) return "--partner must have at most 32 characters";
    if (std::ranges::any_of(*given.partner, imfilter::IsPathSeparator)) {
      return "--partner cannot hold '/' or '\\': the filter would end the name there";
    }
  }
  if (given.date && !imfilter::ArchiveDay(*given.date)) {
    return "--date must be a valid date written YYYYMMDD, not \"" + *given.date + "\"";
  }
  if (given.Any() && !Pieces(archive, given).userId) {
    return "--partner and --date reach the filter only with a user id: give --user too";
  }
  return std::nullopt;
}

std::optional<std::string> FilterPathNameFor(const fs::path& archive, const GivenNaming& given) {
  if (!given.Any()) return std::nullopt;
  const NamePieces pieces = Pieces(archive, given);
  const std::string partner = PartnerOf(archive, given);
  return (partner.empty() ? std::string() : partner + "/") +
         pieces.dateText.value_or(std::string(imfilter::kNoArchiveDate)) + "-" +
         pieces.userId.value_or("") + std::string(imfilter::kArchiveExtension);
}

std::string PathNameWithUserId(std::string_view pathName, std::string_view userId) {
  const std::size_t cut = pathName.find_last_of("/\\");
  const std::string_view folder =
      cut == std::string_view::npos ? std::string_view() : pathName.substr(0, cut + 1);
  const NamePieces pieces = PiecesOfName(pathName.substr(folder.size()));
  return std::string(folder) + pieces.dateText.value_or(std::string(imfilter::kNoArchiveDate)) +
         "-" + std::string(userId) + std::string(imfilter::kArchiveExtension);
}

ArchiveNaming NamingFor(const fs::path& archive, const GivenNaming& given) {
  return NamingOfPieces(Pieces(archive, given));
}

}  // namespace imarchive
