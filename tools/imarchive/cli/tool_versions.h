// SPDX-License-Identifier: Apache-2.0
// The versions a case index and a report record: of imarchive and of the filter it loaded.
#pragma once

#include <string>

#include "imfilter/host/filter_entries.h"

namespace imarchive {

inline std::string ToolVersionText() { return "imarchive " IMARCHIVE_VERSION; }

inline std::string FilterVersionText() {
  const imfilter::host::FilterFacts facts = imfilter::host::FilterFacts::Query();
  return "format " + std::to_string(facts.formatId) + ", built " + facts.buildDate + " " +
         facts.buildTime;
}

}  // namespace imarchive
