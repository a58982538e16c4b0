// SPDX-License-Identifier: Apache-2.0
#include "cli/tag_command.h"

#include <cstdlib>
#include <iostream>
#include <map>

#include "base/report.h"
#include "case/case_database.h"
#include "case/case_tagging.h"
#include "platform/file_system.h"

namespace imarchive {
namespace {

// Who tags when --examiner is not given: the account's name.
std::string AccountName() {
  for (const char* variable : {"USER", "USERNAME", "LOGNAME"}) {
    if (const char* name = std::getenv(variable); name != nullptr && *name != '\0') return name;
  }
  return "unnamed examiner";
}

}  // namespace

CLI::App* TagCommand::Register(CLI::App& app) {
  CLI::App* command =
      app.add_subcommand("tag", "Mark messages of a case index with a tag and a note");
  command->add_option("CASE", case_, "The case index that imarchive index made")
      ->required()
      ->type_name("");
  queryOption_ =
      command->add_option("QUERY", query_, "Tag the messages this query finds (as search takes it)")
          ->type_name("");
  AddFilterOptions(*command, filters_, FilterSet::WithSender);
  command
      ->add_option("--message", messages_,
                   "Tag the messages with these ids (search --to jsonl gives them as message_id)")
      ->option_text("ID...");
  command->add_option("--tag", tag_, "The tag's name")->option_text("NAME");
  command->add_option("--note", note_, "The examiner's note, kept with each message tagged")
      ->option_text("TEXT");
  command->add_option("--examiner", examiner_, "Who tags (default: the account's name)")
      ->option_text("NAME");
  command->add_flag("--list", list_, "Print the tags of the case (with --tag, of that tag only)");
  return command;
}

int TagCommand::Run() {
  const bool queryGiven = queryOption_->count() > 0;
  if (list_) {
    if (queryGiven || !messages_.empty() || !note_.empty()) {
      Report("--list prints the tags of the case: it takes no QUERY, --message or --note");
      return kExitUsage;
    }
    return List();
  }
  if (tag_.empty()) {
    Report("give the tag's name with --tag NAME (or --list to see the tags of the case)");
    return kExitUsage;
  }
  if (queryGiven == !messages_.empty()) {
    Report(!queryGiven ? "give a QUERY or --message ID... to say which messages to tag"
                       : "give a QUERY or --message ID..., not both");
    return kExitUsage;
  }
  TagRequest request;
  request.casePath = PathOf(case_);
  if (queryGiven) {
    const Expected<EntryFilter> filter = FilterOf(filters_, nullptr);
    if (!filter) {
      Report(filter.Error());
      return kExitUsage;
    }
    request.search = SearchRequest{query_, *filter, std::nullopt, false, {}};
    request.filters = filter->Empty() ? std::string() : filter->Description();
  } else if (!filters_.partner.empty() || !filters_.sender.empty() || !filters_.folder.empty() ||
             !filters_.since.empty() || !filters_.until.empty()) {
    Report("--message names the messages to tag: the filters go with a QUERY");
    return kExitUsage;
  }
  request.messages = messages_;
  request.tag.name = tag_;
  request.tag.note = note_;
  request.tag.examiner = examiner_.empty() ? AccountName() : examiner_;
  const TagOutcome outcome = TagMessages(request);
  if (outcome.end == TagEnd::Refused) return kExitUsage;
  if (outcome.end == TagEnd::Failed) return kExitFailure;
  std::cout << "tagged " << outcome.added << " messages '" << tag_ << "' ("
            << outcome.selected - outcome.added << " of the " << outcome.selected
            << " selected had it already from " << request.tag.examiner
            << "); case: " << request.casePath.string() << '\n';
  return kExitSuccess;
}

int TagCommand::List() {
  Expected<CaseDatabase> database = CaseDatabase::OpenForReading(PathOf(case_));
  if (!database) {
    Report(database.Error());
    return kExitUsage;
  }
  for (const std::string& note : database->notes()) Report("note: " + note);
  Expected<std::vector<CaseTag>> tags = database->Tags(tag_);
  Expected<std::vector<CaseSource>> sources = database->AllSources();
  if (!tags || !sources) {
    Report("cannot read the tags of " + PathOf(case_).string() + ": " +
           (!tags ? tags.Error() : sources.Error()));
    return kExitFailure;
  }
  std::map<int64_t, const CaseSource*> byId;
  for (const CaseSource& source : *sources) byId.emplace(source.id, &source);
  // One line per tag of a message: the tag, the message's id, its archive and offset, who
  // tagged it and when, the note and what selected it.
  for (const CaseTag& tag : *tags) {
    Expected<std::optional<std::pair<int64_t, CaseMessage>>> message =
        database->MessageById(tag.message);
    if (!message) {
      Report("cannot read the tags of " + PathOf(case_).string() + ": " + message.Error());
      return kExitFailure;
    }
    std::string where;
    if (*message) {
      const auto source = byId.find((*message)->first);
      if (source != byId.end()) where = source->second->path;
      where += "@" + std::to_string((*message)->second.offset);
    }
    std::cout << tag.name << '\t' << tag.message << '\t' << where << '\t' << tag.examiner << '\t'
              << tag.tagged << '\t' << tag.note << '\t' << tag.selection << '\n';
  }
  return kExitSuccess;
}

}  // namespace imarchive
