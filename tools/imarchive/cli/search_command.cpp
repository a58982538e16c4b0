// SPDX-License-Identifier: Apache-2.0
#include "cli/search_command.h"

#include <charconv>
#include <iostream>

#include "base/report.h"
#include "case/case_database.h"
#include "case/search_output.h"
#include "cli/format_option.h"
#include "outputs/output_target.h"
#include "platform/file_system.h"

namespace imarchive {
namespace {

constexpr int kMostReadings = 3;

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
  command->add_option("QUERY", query_, "What to look for (see below)")->required()->type_name("");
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
  std::vector<SearchHit> hits;
  for (int reading = 1;; ++reading) {
    Expected<CaseDatabase> database = CaseDatabase::OpenForReading(PathOf(case_));
    if (!database) {
      Report(database.Error());
      return kExitUsage;
    }
    const SearchRequest request{query_, *filter, limit_, rank_};
    Expected<SearchAnswer> answer = RunSearch(database->connection(), request);
    if (!database->StillAsOpened() && reading < kMostReadings) continue;
    for (const std::string& note : database->notes()) Report("note: " + note);
    if (!database->StillAsOpened()) {
      Report("cannot search " + PathOf(case_).string() +
             ": it changed while it was read, every time (an index run is writing into it)");
      return kExitFailure;
    }
    if (!answer) {
      Report("cannot search " + PathOf(case_).string() + ": " + answer.Error());
      return kExitFailure;
    }
    if (!answer->badQuery.empty()) {
      Report(answer->badQuery);
      return kExitUsage;
    }
    hits = std::move(answer->hits);
    for (SearchHit& hit : hits) {
      const Expected<bool> recovered =
          database->Recovered(hit.profile, hit.path, hit.version, hit.offset);
      if (!recovered) {
        Report("cannot search " + PathOf(case_).string() + ": " + recovered.Error());
        return kExitFailure;
      }
      hit.recovered = *recovered;
    }
    break;
  }
  const std::optional<SearchFormat> format = kSearchChoice.Chosen(formatName_);
  if (!format) {
    Report("--to: " + kSearchChoice.Refusal(formatName_));  // the command line refuses it before
    return kExitUsage;
  }
  if (const Status open = target.Open(); !open) {
    Report(open.Error());
    return kExitFailure;
  }
  WriteHits(target.stream(), *format, hits, zone ? &*zone : nullptr, query_);
  if (const Status committed = target.Commit(); !committed) {
    Report(committed.Error());
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace imarchive
