// SPDX-License-Identifier: Apache-2.0
// imarchive.exe's entry: the arguments come as UTF-16 (wmain) and are handed on as UTF-8, the
// form every name takes inside the tool. Text for a console is written with WriteConsoleW, so
// any script shows whatever the console's code page; redirected, the same text goes out as
// UTF-8 bytes, unchanged, with Linux's line ends.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/windows_text.h"

int ImarchiveMain(int argc, char** argv);

namespace {

constexpr std::size_t kConsoleBufferBytes = 4096;

// A stream buffer that shows UTF-8 on a console. A character split across two flushes waits
// for its remaining bytes.
class ConsoleBuffer final : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {
    pending_.reserve(kConsoleBufferBytes);
  }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_.push_back(static_cast<char>(c));
    if (pending_.size() >= kConsoleBufferBytes) Flush();
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    pending_.append(data, static_cast<std::size_t>(count));
    if (pending_.size() >= kConsoleBufferBytes) Flush();
    return count;
  }
  int sync() override {
    Flush();
    return 0;
  }

 private:
  // The length of `pending_` that ends on a whole UTF-8 sequence.
  std::size_t Complete() const {
    std::size_t end = pending_.size();
    std::size_t back = 0;
    while (back < 4 && back < end &&
           (static_cast<unsigned char>(pending_[end - 1 - back]) & 0xC0) == 0x80) {
      ++back;
    }
    if (back < end) {
      const auto lead = static_cast<unsigned char>(pending_[end - 1 - back]);
      const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (length > back + 1) return end - 1 - back;
    }
    return end;
  }
  void Flush() {
    const std::size_t whole = Complete();
    const std::wstring wide = imarchive::Utf16Of(std::string_view(pending_.data(), whole));
    DWORD written = 0;
    WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    pending_.erase(0, whole);
  }

  HANDLE console_;
  std::string pending_;
};

// std::cout or std::cerr through a ConsoleBuffer when its handle is a console.
void ShowOnConsole(std::ostream& stream, DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return;
  // The progress bar redraws its line with "\r" and an erase-line sequence, which a console
  // understands once asked to (Windows 10 on); StandardErrorIsTerminal asks whether it did.
  SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  static std::vector<std::unique_ptr<ConsoleBuffer>> buffers;
  buffers.push_back(std::make_unique<ConsoleBuffer>(handle));
  stream.rdbuf(buffers.back().get());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(imarchive::Utf8Of(argv[i]));
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  // Redirected output carries the same bytes as on Linux: no "\n" made "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  ShowOnConsole(std::cout, STD_OUTPUT_HANDLE);
  ShowOnConsole(std::cerr, STD_ERROR_HANDLE);
  const int code = ImarchiveMain(argc, pointers.data());
  std::cout.flush();
  std::cerr.flush();
  return code;
}
