// SPDX-License-Identifier: Apache-2.0
#include "cli/search_command.h"

#include <algorithm>
#include <charconv>
#include <iostream>

#include "base/report.h"
#include "case/case_database.h"
#include "case/search_context.h"
#include "case/search_output.h"
#include "cli/case_rereading.h"
#include "cli/format_option.h"
#include "cli/sheet_output.h"
#include "documents/conversation_index.h"
#include "documents/record_anchor.h"
#include "outputs/output_names.h"
#include "outputs/output_target.h"
#include "platform/file_system.h"

namespace imarchive {
namespace {

constexpr FormatChoice<SearchFormat> kSearchChoice{"Output format", kSearchFormats,
                                                   SearchFormat::Text};

constexpr const char* kQueryLanguage =
    "QUERY: words (all must occur), \"a phrase\", prefix*, a OR b, a NOT b, (a OR b) AND c,\n"
    "NEAR(a b, 5); case and diacritics are ignored (cafe finds Café); a term with\n"
    "punctuation inside is the phrase of its words (9,500 finds \"9 500\"). Japanese,\n"
    "Chinese, Korean and Thai text is matched as typed, by substring, with any operator.";

}  // namespace

CLI::App* SearchCommand::Register(CLI::App& app) {
  CLI::App* command = app.add_subcommand("search", "Find messages in a case index");
  command->footer(kQueryLanguage);
  command->add_option("CASE", case_, "The case index that imarchive index made")
      ->required()
      ->type_name("");
  queryOption_ =
      command
          ->add_option("QUERY", query_, "What to look for (see below); may be left out with --tag")
          ->type_name("");
  AddFilterOptions(*command, filters_, FilterSet::WithSender);
  AddZoneOption(*command, zoneName_);
  command->add_option("--limit", limit_, "At most N hits")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            int64_t hits = 0;
            const char* end = value.data() + value.size();
            const auto [last, outcome] = std::from_chars(value.data(), end, hits);
            if (outcome != std::errc() || last != end) {
              return value + " is not a whole number of hits (such as 10)";
            }
            if (hits < 1) {
              return value +
                     " would show no hit at all: give 1 or more, or leave --limit out to see "
                     "every hit";
            }
            return {};
          },
          "N"))
      ->option_text("N");
  command->add_flag("--rank", rank_, "Most relevant first instead of in time order");
  command->add_option("--tag", tag_, "Only the messages with this tag (imarchive tag)")
      ->option_text("NAME");
  command
      ->add_option("-C,--context", context_,
                   "Show N messages before and after each hit, from its conversation")
      ->option_text("N");
  command->add_option("-B,--before-context", before_, "Show N messages before each hit")
      ->option_text("N");
  command->add_option("-A,--after-context", after_, "Show N messages after each hit")
      ->option_text("N");
  command
      ->add_option("--batch", batch_,
                   "With --to html: link each hit to its message in the documents batch --to "
                   "html wrote into DIR")
      ->option_text("DIR");
  AddFormatOption(*command, formatName_, kSearchChoice);
  command->add_option("-o,--output", output_, "Write to FILE instead of standard output")
      ->option_text("FILE");
  return command;
}

int SearchCommand::Run() {
  std::optional<DisplayZone> zone;
  const Expected<EntryFilter> filter = FilterAndZoneOf(filters_, zoneName_, zone);
  if (!filter) {
    Report(filter.Error());
    return kExitUsage;
  }
  if (queryOption_->count() == 0 && tag_.empty()) {
    Report("give a QUERY, or --tag NAME to see the messages with a tag");
    return kExitUsage;
  }
  const std::optional<SearchFormat> format = kSearchChoice.Chosen(formatName_);
  if (!format) {
    Report("--to: " + kSearchChoice.Refusal(formatName_));  // the command line refuses it before
    return kExitUsage;
  }
  if (*format == SearchFormat::Xlsx) {
    if (const std::optional<std::string> refused = SheetRefusal(PathOf(output_))) {
      Report(*refused);
      return kExitUsage;
    }
  }
  // The documents' names are cut to what their file system takes, as batch cut them.
  std::optional<std::size_t> batchNameLimit;
  if (!batch_.empty()) {
    if (*format != SearchFormat::Html) {
      Report("--batch links the hits of --to html to their documents: give --to html with it");
      return kExitUsage;
    }
    std::error_code failure;
    const std::optional<Folder> folder = Folder::OpenPath(PathOf(batch_), false, failure);
    if (!folder) {
      Report("--batch " + PathOf(batch_).string() +
             ": cannot open the folder of documents: " + ErrorText(failure));
      return kExitUsage;
    }
    batchNameLimit = folder->NameLimit();
  }
  std::error_code status;
  if (!std::filesystem::is_regular_file(PathOf(case_), status)) {
    const std::string name = PathOf(case_).string();
    if (std::filesystem::is_directory(PathOf(case_) / "Archive", status)) {
      Report(name + " is a profile, not a case index: imarchive index " + name +
             " -o CASE.sqlite makes a case from it, and imarchive search CASE.sqlite QUERY "
             "searches that");
    } else if (std::filesystem::is_directory(PathOf(case_), status)) {
      Report(name +
             " is a folder, not a case index (imarchive index PROFILE_DIR -o CASE.sqlite "
             "makes one from a profile)");
    } else {
      Report("there is no case index " + name + " (make it with imarchive index)");
    }
    return kExitUsage;
  }
  OutputTarget target(PathOf(output_));
  if (WritesOverTheCase(target, PathOf(case_))) {
    Report("the output " + PathOf(output_).string() + " is the input " + PathOf(case_).string());
    return kExitUsage;
  }
  // Read again when an index run changed the case under a search that read it without a lock.
  HitListing listing;
  listing.context = context_ > 0 || before_.value_or(0) > 0 || after_.value_or(0) > 0;
  for (int reading = 1;; ++reading) {
    Expected<CaseDatabase> database = CaseDatabase::OpenForReading(PathOf(case_));
    if (!database) {
      Report(database.Error());
      return kExitUsage;
    }
    const SearchRequest request{query_, *filter, limit_, rank_, tag_};
    Expected<SearchAnswer> answer = RunSearch(database->connection(), request);
    // Whether each hit was recovered behind a damaged record, or read from one.
    Status marked;
    if (answer && !answer->hits.empty()) {
      Expected<MessagePlaces> recovered = database->RecoveredPlaces();
      Expected<MessagePlaces> damaged =
          recovered ? database->DamagedPlaces() : Expected<MessagePlaces>(MessagePlaces());
      if (!recovered) marked = recovered.TakeFailure();
      if (!damaged) marked = damaged.TakeFailure();
      for (std::size_t i = 0; marked && i < answer->hits.size(); ++i) {
        SearchHit& hit = answer->hits[i];
        hit.recovered = recovered->Holds(hit.profile, hit.path, hit.version, hit.offset);
        hit.damaged = damaged->Holds(hit.profile, hit.path, hit.version, hit.offset);
      }
    }
    Expected<std::vector<std::vector<SearchHit>>> groups =
        !answer   ? Expected<std::vector<std::vector<SearchHit>>>(answer.TakeFailure())
        : !marked ? Expected<std::vector<std::vector<SearchHit>>>(marked.TakeFailure())
                  : HitsInContext(*database, std::move(answer->hits), before_.value_or(context_),
                                  after_.value_or(context_));
    Expected<bool> several = groups ? HoldsSeveralProfiles(*database) : Expected<bool>(false);
    Status named;
    if (groups && several && *several) named = NameHolders(*database, *groups);
    if (groups && named) named = PlaceInImages(*database, *groups);
    if (!database->StillAsOpened() && reading < kMostReadings) continue;
    for (const std::string& note : database->notes()) Report("note: " + note);
    if (!database->StillAsOpened()) {
      Report(ChangedAtEveryReading("cannot search " + PathOf(case_).string()));
      return kExitFailure;
    }
    if (answer && !answer->badQuery.empty()) {
      Report(answer->badQuery);
      return kExitUsage;
    }
    const std::string failure = !groups    ? groups.Error()
                                : !several ? several.Error()
                                : !named   ? named.Error()
                                           : std::string();
    if (!failure.empty()) {
      Report("cannot search " + PathOf(case_).string() + ": " + failure);
      return kExitFailure;
    }
    listing.groups = std::move(*groups);
    listing.holders = *several;
    listing.images = std::ranges::any_of(listing.groups, [](const std::vector<SearchHit>& group) {
      return std::ranges::any_of(group,
                                 [](const SearchHit& hit) { return hit.imageOffset.has_value(); });
    });
    break;
  }
  if (batchNameLimit) {
    // From the page's folder to the documents' when both are known, else as given.
    std::filesystem::path base = PathOf(batch_);
    if (!target.toStandardOutput()) {
      std::error_code relative;
      const std::filesystem::path from =
          std::filesystem::absolute(PathOf(output_), relative).parent_path();
      const std::filesystem::path to = std::filesystem::absolute(base, relative);
      if (!relative) base = to.lexically_relative(from);
      if (base.empty()) base = PathOf(batch_);
    }
    const std::size_t limit = *batchNameLimit;
    const std::filesystem::path folder = PathOf(batch_);
    // Only to a document that is there: the folder holds one profile's documents, or some.
    listing.link = [base, limit, folder](const SearchHit& hit) -> std::string {
      const std::filesystem::path document =
          FittingPath(std::filesystem::path(hit.path).replace_extension(".html"), limit);
      std::error_code missing;
      if (!std::filesystem::is_regular_file(folder / document, missing)) return {};
      const std::string anchor = RecordAnchor(document, static_cast<uint64_t>(hit.offset));
      return PercentEncodedPath(base / document) + (anchor.empty() ? "" : "#" + anchor);
    };
  }
  if (const Status open = target.Open(); !open) {
    Report(open.Error());
    return kExitFailure;
  }
  const DisplayZone* shown = zone ? &*zone : nullptr;
  const std::string title = query_.empty() ? "tag " + tag_ : query_;
  if (*format == SearchFormat::Xlsx) {
    const Status written =
        WriteSheet(target.stream(), "search", SearchSheetColumns(), [&](std::ostream& rows) {
          WriteHits(rows, *format, listing, shown, title);
          return Status();
        });
    if (!written) {
      Report(written.Error());
      return kExitFailure;
    }
  } else {
    WriteHits(target.stream(), *format, listing, shown, title);
  }
  if (const Status committed = target.Commit(); !committed) {
    Report(committed.Error());
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace imarchive
