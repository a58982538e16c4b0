// SPDX-License-Identifier: Apache-2.0
// imarchive search (options in the manual, manual.cpp): the messages and events of a case index
// that match QUERY (or carry a tag), in time order or by relevance, each with where it came
// from and, when asked, the messages around it in its conversation. A search that finds
// nothing has succeeded; a malformed query is bad usage.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/command.h"
#include "cli/filter_options.h"

namespace imarchive {

class SearchCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& app) override;
  int Run() override;

 private:
  std::string case_;  // as given; a path through PathOf
  std::string query_;
  CLI::Option* queryOption_ = nullptr;
  FilterOptions filters_;
  std::string zoneName_;
  std::optional<int64_t> limit_;
  bool rank_ = false;
  std::string tag_;
  std::size_t context_ = 0;  // -C: before and after, unless -B or -A says otherwise
  std::optional<std::size_t> before_;
  std::optional<std::size_t> after_;
  std::string batch_;       // the folder batch --to html wrote the profile's documents to
  std::string formatName_;  // empty: not given
  std::string output_;
};

}  // namespace imarchive
