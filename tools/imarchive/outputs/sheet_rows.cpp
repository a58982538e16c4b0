// SPDX-License-Identifier: Apache-2.0
#include "outputs/sheet_rows.h"

#include <optional>
#include <streambuf>

#include "outputs/json_reader.h"
#include "outputs/json_writer.h"

namespace imarchive {

// Carries rows of cells as text lines into a workbook. Each row becomes one JSON array on a line;
// the stream's buffer gathers characters up to a line end, reads the array back and adds its cells
// as a row. WriteWorkbook lets a caller's writer fill such a stream. A bad line does not stop the
// writing: the buffer keeps the first failure, and only Finish hands it out.
void AppendSheetRow(std::string& line, const std::vector<std::string>& cells) {
  JsonWriter json(line);
  json.BeginArray();
  for (const std::string& cell : cells) json.String(cell);
  json.EndArray();
  line += '\n';
}

class SheetRowStream::Buffer final : public std::streambuf {
 public:
  explicit Buffer(XlsxWorkbook& workbook) : workbook_(workbook) {}

  Status Finish() {
    // Characters still held here are a last row without its line end; after a line end there are
    // none, and no row is added twice.
    if (!line_.empty()) TakeLine();
    return fault_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    Put(traits_type::to_char_type(c));
    return c;
  }

  std::streamsize xsputn(const char* data, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i) Put(data[i]);
    return count;
  }

 private:
  void Put(char c) {
    if (c != '\n') {
      line_ += c;
      return;
    }
    TakeLine();
  }

  void TakeLine() {
    // A Status is true while it holds no failure. After the first fault later lines are dropped
    // unread, so that fault is the one reported.
    if (fault_) {
      const std::optional<std::vector<std::string>> cells = ReadJsonArray(line_);
      if (!cells) {
        fault_ = Failure("a row for the spreadsheet is no JSON array of texts");
      } else if (Status added = workbook_.AddRow(*cells); !added) {
        fault_ = std::move(added);
      }
    }
    line_.clear();
  }

  XlsxWorkbook& workbook_;
  std::string line_;
  Status fault_;
};

SheetRowStream::SheetRowStream(XlsxWorkbook& workbook)
    : std::ostream(nullptr), buffer_(std::make_unique<Buffer>(workbook)) {
  rdbuf(buffer_.get());
}

// The buffer, a member, is destroyed before the stream's base class, which must not be left
// pointing at it.
SheetRowStream::~SheetRowStream() { rdbuf(nullptr); }

Status SheetRowStream::Finish() {
  flush();
  return buffer_->Finish();
}

Expected<std::size_t> WriteWorkbook(std::ostream& out, const std::string& sheet,
                                    std::vector<SheetColumn> columns,
                                    const std::function<Status(std::ostream& rows)>& writeRows) {
  Expected<std::unique_ptr<XlsxWorkbook>> workbook =
      XlsxWorkbook::Create(sheet, std::move(columns));
  if (!workbook) return workbook.TakeFailure();
  SheetRowStream rows(**workbook);
  Status written = writeRows(rows);
  if (Status finished = rows.Finish(); !finished) return finished.TakeFailure();
  if (!written) return written.TakeFailure();
  if (Status copied = (*workbook)->WriteTo(out); !copied) return copied.TakeFailure();
  return (*workbook)->cut();
}

}  // namespace imarchive
