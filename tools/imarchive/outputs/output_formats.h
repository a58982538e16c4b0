// SPDX-License-Identifier: Apache-2.0
// The formats imarchive writes, and what each command's --to takes.
//
// kFormats is the one table of the formats: each one's name (as --to takes it) and the
// extension of a file written in it are written there and nowhere else. A command offers some
// of them through a FormatChoice, which pairs each offered format with the engine's writer for
// it (a value of the engine's own enum, so that no writer can be handed a format it does not
// write). Every --to is checked, parsed and described in its help from its choice, the same
// way: names in any ASCII case, the refusal naming the offered formats in the choice's order.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii_case.h"

namespace imarchive {

enum class FormatId { Text, Html, Rtf, Trace, JsonLines, Csv, Xlsx, Rsmf };

struct FormatInfo {
  FormatId id;
  std::string_view name;       // as --to takes it, in any ASCII case
  std::string_view extension;  // of a file written in it
};

inline constexpr std::array<FormatInfo, 8> kFormats = {{
    {FormatId::Text, "text", ".txt"},
    {FormatId::Html, "html", ".html"},
    {FormatId::Rtf, "rtf", ".rtf"},
    {FormatId::Trace, "trace", ".trace"},
    {FormatId::JsonLines, "jsonl", ".jsonl"},
    {FormatId::Csv, "csv", ".csv"},
    {FormatId::Xlsx, "xlsx", ".xlsx"},
    {FormatId::Rsmf, "rsmf", ".rsmf"},
}};

constexpr const FormatInfo& InfoOf(FormatId id) { return kFormats[static_cast<std::size_t>(id)]; }

// The table is indexed by its ids.
static_assert([] {
  for (std::size_t i = 0; i < kFormats.size(); ++i) {
    if (static_cast<std::size_t>(kFormats[i].id) != i) return false;
  }
  return true;
}());

// A format a command offers, and which of its engine's writers writes it.
template <typename Writer>
struct OfferedFormat {
  FormatId id;
  Writer writer;
};

// The format `writer` writes, among `offered`; the first offered for a writer not among them.
template <typename Writer>
constexpr FormatId IdOf(std::span<const OfferedFormat<Writer>> offered, Writer writer) {
  for (const OfferedFormat<Writer>& format : offered) {
    if (format.writer == writer) return format.id;
  }
  return offered.front().id;
}

// What one command's --to takes.
template <typename Writer>
struct FormatChoice {
  std::string_view what;                           // the option's help begins with it
  std::span<const OfferedFormat<Writer>> offered;  // in the order a refusal names them
  Writer byDefault;                                // when --to is not given; one of `offered`

  // The writer of the format called `name` in any ASCII case; nothing when none is offered.
  [[nodiscard]] std::optional<Writer> Parse(std::string_view name) const {
    for (const OfferedFormat<Writer>& format : offered) {
      if (SameIgnoringAsciiCase(InfoOf(format.id).name, name)) return format.writer;
    }
    return std::nullopt;
  }

  // The writer of the format `given` to --to names, or the default when --to was not given
  // (`given` is empty); nothing for a name the choice does not offer.
  [[nodiscard]] std::optional<Writer> Chosen(std::string_view given) const {
    if (given.empty()) return byDefault;
    return Parse(given);
  }

  // The names offered, as the refusal and the option's check list them: "{text,html,rtf,trace}".
  [[nodiscard]] std::string Listed() const {
    std::string listed = "{";
    for (const OfferedFormat<Writer>& format : offered) {
      if (&format != offered.data()) listed += ',';
      listed += InfoOf(format.id).name;
    }
    return listed + "}";
  }

  // Why `given` is refused, after the option's name: "pdf not in {text,html,rtf,trace}".
  [[nodiscard]] std::string Refusal(std::string_view given) const {
    return std::string(given) + " not in " + Listed();
  }

  // The option's help: "Output format: text (default), html, rtf or trace", the default first
  // and the others in the choice's order.
  [[nodiscard]] std::string Help() const {
    std::vector<std::string_view> names = {InfoOf(IdOf(offered, byDefault)).name};
    for (const OfferedFormat<Writer>& format : offered) {
      if (format.writer != byDefault) names.push_back(InfoOf(format.id).name);
    }
    std::string help = std::string(what) + ": " + std::string(names.front()) + " (default)";
    for (std::size_t i = 1; i < names.size(); ++i) {
      help += (i + 1 == names.size() ? " or " : ", ");
      help += names[i];
    }
    return help;
  }
};

}  // namespace imarchive
