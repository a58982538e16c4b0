// Where a conversion writes: standard output, or a file that appears under its name only once
// the conversion has succeeded (it is written beside it under a temporary name and renamed),
// so a failed conversion never leaves half a document or destroys an older one. A device or a
// named pipe is written directly.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

namespace imarchive {

class OutputTarget {
 public:
  // Standard output when `path` is empty or "-".
  explicit OutputTarget(std::filesystem::path path);
  ~OutputTarget();
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // Opens the target; on failure sets `error` to "cannot write NAME: reason".
  bool Open(std::string& error);
  std::ostream& stream();
  // Flushes and, for a file, puts it in place; on failure sets `error`.
  bool Commit(std::string& error);

  bool toStandardOutput() const { return path_.empty(); }
  // True when the target is the existing file `file` (an input that writing would destroy).
  bool WouldReplace(const std::filesystem::path& file) const;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::string Name() const;

  std::filesystem::path path_;
  std::filesystem::path temporary_;
  std::optional<std::ofstream> file_;
  bool inPlace_ = false;  // written directly, not renamed into place
  bool committed_ = false;
};

}  // namespace imarchive
