// SPDX-License-Identifier: Apache-2.0
#include "cli/roff.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace imarchive {
namespace {

// The length of the UTF-8 sequence that starts with `lead`, 0 for a byte no sequence starts
// with.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Appends the character of the sequence at `text[at]` and returns the bytes it took; a byte
// that starts no whole sequence is shown as U+FFFD and takes one byte.
std::size_t AppendCharacter(std::string_view text, std::size_t at, std::string& out) {
  const auto lead = static_cast<unsigned char>(text[at]);
  switch (lead) {
    case '\\':
      out += "\\e";
      return 1;
    case '-':
      out += "\\-";
      return 1;
    case '\'':
      out += "\\(aq";
      return 1;
    case '`':
      out += "\\(ga";
      return 1;
    default:
      break;
  }
  const std::size_t length = SequenceLength(lead);
  if (length == 1) {
    out += static_cast<char>(lead);
    return 1;
  }
  std::uint32_t code = 0xFFFD;
  std::size_t taken = 1;
  if (length > 1 && length <= text.size() - at) {
    std::uint32_t value = lead & (0x7Fu >> length);
    bool whole = true;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) whole = false;
      value = (value << 6) | (next & 0x3Fu);
    }
    if (whole) {
      code = value;
      taken = length;
    }
  }
  if (code == 0xA0) {
    out += "\\ ";  // a space roff neither breaks nor stretches
    return taken;
  }
  char escape[16];
  std::snprintf(escape, sizeof escape, "\\[u%04X]", static_cast<unsigned>(code));
  out += escape;
  return taken;
}

std::string_view TrimLeft(std::string_view line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return line;
}

bool StartsWith(std::string_view line, std::string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

// A line roff would take for a request (a leading . or ') is shown as text.
void AppendLine(std::string& out, const std::string& line) {
  if (!line.empty() && (line.front() == '.' || line.front() == '\'')) out += "\\&";
  out += line;
  out += '\n';
}

std::vector<std::string_view> Lines(std::string_view text);

// Lines of text that markup may span (a `code` word broken over two lines).
void AppendLines(std::string& out, const std::string& text) {
  for (const std::string_view line : Lines(text)) AppendLine(out, std::string(line));
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The cells of a table row, `| a | b |`, each trimmed; a | inside `code` belongs to the cell.
std::vector<std::string_view> Cells(std::string_view row) {
  std::vector<std::string_view> cells;
  bool inCode = false;
  std::size_t start = 1;
  for (std::size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '`') inCode = !inCode;
    if (row[i] != '|' || inCode) continue;
    std::string_view cell = TrimLeft(row.substr(start, i - start));
    while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
    cells.push_back(cell);
    start = i + 1;
  }
  return cells;
}

// Blocks under a term: the first goes on from the term's own paragraph, the others are
// paragraphs at its indent.
std::string TermBody(std::string_view markdown) {
  std::string roff = RoffBlocks(markdown);
  if (roff.rfind(".PP\n", 0) == 0) roff.erase(0, 4);
  for (std::size_t at = roff.find("\n.PP\n"); at != std::string::npos;
       at = roff.find("\n.PP\n", at + 1)) {
    roff.replace(at, 5, "\n.IP\n");
  }
  return roff;
}

}  // namespace

std::string RoffLiteral(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) i += AppendCharacter(text, i, out);
  return out;
}

std::string RoffInline(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::string_view rest = text.substr(i);
    if (rest.front() == '`') {
      const std::size_t end = rest.find('`', 1);
      if (end != std::string_view::npos) {
        out += "\\fB" + RoffLiteral(rest.substr(1, end - 1)) + "\\fR";
        i += end + 1;
        continue;
      }
    }
    if (StartsWith(rest, "**")) {
      const std::size_t end = rest.find("**", 2);
      if (end != std::string_view::npos) {
        out += "\\fB" + RoffInline(rest.substr(2, end - 2)) + "\\fR";
        i += end + 2;
        continue;
      }
    }
    if (rest.front() == '*' && rest.size() > 1 && rest[1] != ' ') {
      const std::size_t end = rest.find('*', 1);
      if (end != std::string_view::npos && rest[end - 1] != ' ') {
        out += "\\fI" + RoffInline(rest.substr(1, end - 1)) + "\\fR";
        i += end + 1;
        continue;
      }
    }
    if (rest.front() == '[') {
      const std::size_t middle = rest.find("](");
      const std::size_t end = middle == std::string_view::npos ? middle : rest.find(')', middle);
      if (end != std::string_view::npos) {
        out += RoffInline(rest.substr(1, middle - 1));
        i += end + 1;
        continue;
      }
    }
    i += AppendCharacter(text, i, out);
  }
  return out;
}

std::string RoffBlocks(std::string_view markdown) {
  const std::vector<std::string_view> lines = Lines(markdown);
  std::string out;
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    if (TrimLeft(line).empty()) {
      ++i;
    } else if (StartsWith(line, "<!--")) {
      while (i < lines.size() && lines[i].find("-->") == std::string_view::npos) ++i;
      ++i;
    } else if (StartsWith(line, "# ")) {
      ++i;  // the document's title, which the page's header says
    } else if (StartsWith(line, "## ")) {
      out += ".SH " + RoffLiteral(line.substr(3)) + "\n";
      ++i;
    } else if (StartsWith(line, "### ")) {
      out += ".SS " + RoffLiteral(line.substr(4)) + "\n";
      ++i;
    } else if (StartsWith(line, "* ")) {
      std::string_view term = line.substr(2);
      if (!term.empty() && term.back() == '\\') term.remove_suffix(1);
      out += ".TP\n";
      AppendLine(out, RoffInline(term));
      // The entry's text: the lines indented below the term, blank lines between them.
      std::string body;
      for (++i; i < lines.size(); ++i) {
        const bool indented = StartsWith(lines[i], "  ") && !TrimLeft(lines[i]).empty();
        const bool gap = TrimLeft(lines[i]).empty() && i + 1 < lines.size() &&
                         StartsWith(lines[i + 1], "  ") && !TrimLeft(lines[i + 1]).empty();
        if (!indented && !gap) break;
        body += indented ? lines[i].substr(2) : std::string_view();
        body += '\n';
      }
      out += TermBody(body);
    } else if (StartsWith(line, "```")) {
      out += ".PP\n.RS 4\n.nf\n";
      for (++i; i < lines.size() && !StartsWith(lines[i], "```"); ++i) {
        AppendLine(out, RoffLiteral(lines[i]));
      }
      ++i;
      out += ".fi\n.RE\n";
    } else if (StartsWith(line, "|")) {
      // The header row and its rule name the columns, which the terms show well enough.
      for (i += 2; i < lines.size() && StartsWith(lines[i], "|"); ++i) {
        const std::vector<std::string_view> cells = Cells(lines[i]);
        if (cells.empty()) continue;
        out += ".TP\n";
        AppendLine(out, RoffInline(cells[0]));
        std::string text;
        for (std::size_t c = 1; c < cells.size(); ++c) {
          if (c > 1) text += "; ";
          text += RoffInline(cells[c]);
        }
        AppendLine(out, text);
      }
    } else if (StartsWith(line, "- ")) {
      out += ".IP \\(bu 2\n";
      std::string item(line.substr(2));
      for (++i; i < lines.size() && StartsWith(lines[i], "  ") && !TrimLeft(lines[i]).empty();
           ++i) {
        item += '\n';
        item += TrimLeft(lines[i]);
      }
      AppendLines(out, RoffInline(item));
    } else {
      out += ".PP\n";
      std::string paragraph;
      for (; i < lines.size() && !TrimLeft(lines[i]).empty(); ++i) {
        if (!paragraph.empty()) paragraph += '\n';
        paragraph += TrimLeft(lines[i]);
      }
      AppendLines(out, RoffInline(paragraph));
    }
  }
  return out;
}

}  // namespace imarchive
