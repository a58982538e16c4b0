// SPDX-License-Identifier: Apache-2.0
#include "evidence/image_origin.h"

namespace imarchive {

std::string VolumeText(const ImageOrigin& origin) {
  const std::string start = "at byte " + std::to_string(origin.volumeStart);
  if (!origin.volume) return "the file system " + start + " (no partition table)";
  return "volume " + std::to_string(*origin.volume) + " " + start;
}

}  // namespace imarchive
