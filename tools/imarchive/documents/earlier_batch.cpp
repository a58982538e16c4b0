// SPDX-License-Identifier: Apache-2.0
#include "documents/earlier_batch.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_text.h"
#include "outputs/json_reader.h"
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

// The member `name` of `value`, when it is an object that has one.
std::optional<JsonValue> MemberOf(const std::optional<JsonValue>& value, std::string_view name) {
  return value ? value->Member(name) : std::nullopt;
}

std::optional<std::string> StringOf(const std::optional<JsonValue>& value) {
  return value ? value->String() : std::nullopt;
}

}  // namespace

Expected<std::optional<EarlierBatch>> EarlierBatchIn(const OutputTree& tree,
                                                     const std::filesystem::path& profile) {
  Expected<std::vector<std::filesystem::path>> entries = tree.Entries();
  if (!entries) return entries.TakeFailure();
  if (entries->empty()) return std::optional<EarlierBatch>();
  Expected<std::string> text = tree.ReadFile(kManifestName, kLargestManifest);
  if (!text) return Failure(RefusalOf(tree, profile, "holds files but no manifest it can read"));
  const std::optional<JsonValue> manifest = JsonValue::Parse(*text);
  const std::optional<std::string> named = StringOf(MemberOf(manifest, "profile"));
  const std::optional<JsonValue> listed = MemberOf(manifest, "outputs");
  const std::optional<std::vector<JsonValue>> outputs =
      listed ? listed->Elements() : std::optional<std::vector<JsonValue>>();
  if (!named || !outputs) {
    return Failure(RefusalOf(tree, profile, "holds a manifest.json that is not a batch's"));
  }
  if (*named != PathText(profile)) {
    return Failure(RefusalOf(tree, profile, "holds the batch of " + *named));
  }
  EarlierBatch earlier;
  earlier.outputs.insert(kManifestName);
  for (const JsonValue& output : *outputs) {
    const std::optional<std::string> path = StringOf(MemberOf(output, "path"));
    const std::optional<std::string> bytes = path ? OriginalBytes(*path) : std::nullopt;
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
