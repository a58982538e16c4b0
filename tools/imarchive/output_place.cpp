#include "output_place.h"

#include <system_error>

#include "profile_scan.h"

namespace imarchive {

std::optional<std::string> OutputInsideProfile(const std::filesystem::path& output,
                                               const std::filesystem::path& profileRoot) {
  std::error_code error;
  // The folder it would be written in, as it really is (symbolic links resolved).
  const std::filesystem::path folder = std::filesystem::weakly_canonical(
      std::filesystem::absolute(output, error).parent_path(), error);
  if (error || !IsWithin(folder, profileRoot)) return std::nullopt;
  return "the output " + output.string() + " lies inside the profile " + profileRoot.string() +
         ": write it outside the evidence";
}

}  // namespace imarchive
