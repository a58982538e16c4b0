// SPDX-License-Identifier: Apache-2.0
#include "documents/earlier_batch.h"

#include <nlohmann/json.hpp>

#include "base/path_text.h"
#include "platform/file_system.h"

namespace imarchive {
namespace {

// A manifest lists every document of a profile; a larger one is no manifest of ours.
constexpr std::size_t kLargestManifest = std::size_t{256} << 20;

std::string RefusalOf(const OutputTree& tree, const std::filesystem::path& profile,
                      const std::string& why) {
  return "the output folder " + tree.root().string() + " " + why +
         ", so it is not an earlier batch of " + profile.string() + ": give an empty or new folder";
}

}  // namespace

Expected<std::optional<EarlierBatch>> EarlierBatchIn(const OutputTree& tree,
                                                     const std::filesystem::path& profile) {
  Expected<std::vector<std::filesystem::path>> entries = tree.Entries();
  if (!entries) return entries.TakeFailure();
  if (entries->empty()) return std::optional<EarlierBatch>();
  Expected<std::string> text = tree.ReadFile(kManifestName, kLargestManifest);
  if (!text) return Failure(RefusalOf(tree, profile, "holds files but no manifest it can read"));
  const nlohmann::json manifest = nlohmann::json::parse(*text, nullptr, false);
  const auto has = [&](const char* key, auto check) {
    return manifest.is_object() && manifest.contains(key) && check(manifest[key]);
  };
  if (!has("profile", [](const nlohmann::json& v) { return v.is_string(); }) ||
      !has("outputs", [](const nlohmann::json& v) { return v.is_array(); })) {
    return Failure(RefusalOf(tree, profile, "holds a manifest.json that is not a batch's"));
  }
  if (manifest["profile"].get<std::string>() != PathText(profile)) {
    return Failure(
        RefusalOf(tree, profile, "holds the batch of " + manifest["profile"].get<std::string>()));
  }
  EarlierBatch earlier;
  earlier.outputs.insert(kManifestName);
  for (const nlohmann::json& output : manifest["outputs"]) {
    if (!output.is_object() || !output.contains("path") || !output["path"].is_string()) {
      return Failure(RefusalOf(tree, profile, "holds a manifest.json that is not a batch's"));
    }
    const std::optional<std::string> bytes = OriginalBytes(output["path"].get<std::string>());
    if (!bytes) {
      return Failure(RefusalOf(tree, profile, "holds a manifest.json that is not a batch's"));
    }
    earlier.outputs.insert(PathOf(*bytes));
  }
  for (const std::filesystem::path& entry : *entries) {
    if (!earlier.outputs.contains(entry)) {
      return Failure(RefusalOf(tree, profile,
                               "holds " + entry.string() + ", which its manifest does not list"));
    }
  }
  return std::optional<EarlierBatch>(std::move(earlier));
}

Removal RemoveWhatThisRunDidNotWrite(const OutputTree& tree, const EarlierBatch& earlier,
                                     const std::set<std::filesystem::path>& written) {
  Removal removal;
  for (const std::filesystem::path& output : earlier.outputs) {
    if (written.contains(output)) continue;
    if (Status removed = tree.RemoveFile(output); !removed) {
      removal.failures.push_back(removed.Error());
    } else {
      removal.removed.push_back(output);
    }
  }
  return removal;
}

}  // namespace imarchive
