// SPDX-License-Identifier: Apache-2.0
// The rows of imarchive carve, one per recovered message or event, as JSON Lines or CSV with
// a header row, as a spreadsheet (the CSV's columns with their types: the time a date, offset,
// run and confidence numbers, everything else text), or as a standalone UTF-8 HTML page with one
// table (every value escaped as the host escapes archive text). Fields, in this order:
//
//   image           the file the record was carved from (reversible text of its path)
//   offset          of the record's first byte in the image (a number in JSON)
//   run             the number of the run of records it belongs to, from 1
//   datetime        ISO 8601 UTC of the record's time
//   timestamp_desc  as the timeline has it: Message Sent, Message Received, Conference ...
//   direction       sent, received, conference
//   sender, message as the filter made them, through the timeline's reader
//   user_id         the id the run was descrambled with; user_id_source: given or recovered
//   confidence      0 to 1: how sure the carve is of the row (see carve_engine.cpp)
//   anomaly         the anomaly kinds of the record (a cut record: "body-cut"), or empty
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "outputs/output_formats.h"
#include "outputs/xlsx_workbook.h"

namespace imarchive {

enum class CarveFormat { JsonLines, Csv, Xlsx, Html };

inline constexpr OfferedFormat<CarveFormat> kCarveFormats[] = {
    {FormatId::Csv, CarveFormat::Csv},
    {FormatId::Xlsx, CarveFormat::Xlsx},
    {FormatId::Html, CarveFormat::Html},
    {FormatId::JsonLines, CarveFormat::JsonLines}};

struct CarvedRow {
  std::string image;
  uint64_t offset = 0;
  std::size_t run = 0;
  uint32_t time = 0;
  std::string timestampDesc;
  std::string direction;
  std::string sender;
  std::string message;
  std::string userId;
  bool userIdGiven = false;
  double confidence = 0;
  std::string anomaly;
  // Carved out of a disk image: where the row's bytes lie there. The volume and file system
  // of the extent (none outside any), the file system block at `offset`, and what the extent
  // is ("unallocated", "slack", "outside any volume", ...).
  std::optional<uint32_t> volume;
  std::string fileSystem;
  std::optional<uint64_t> block;
  std::string extent;
};

// The columns of the spreadsheet, in the CSV's order, with their types.
std::vector<SheetColumn> CarveSheetColumns(bool image = false);

// The CSV header row or the page's head and the table's (nothing for JSON Lines), written once
// before the first row; the footer closes the page after the last.
// With `image`, every row has the columns of a disk image too (volume, file_system, block,
// extent), empty for a row carved from a file that is no disk image.
void WriteCarveHeader(std::ostream& out, CarveFormat format, bool image = false);
void WriteCarveFooter(std::ostream& out, CarveFormat format);
// For a spreadsheet, the row as sheet_rows.h takes it.
void WriteCarvedRow(std::ostream& out, CarveFormat format, const CarvedRow& row,
                    bool image = false);

}  // namespace imarchive
