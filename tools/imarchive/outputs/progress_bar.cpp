// SPDX-License-Identifier: Apache-2.0
#include "outputs/progress_bar.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace imarchive {
namespace {

constexpr std::size_t kBarWidth = 24;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Back to the line's start, then erase to its end, so a shorter line leaves nothing of a longer
// one behind.
constexpr const char* kReturnAndClear = "\r\x1b[K";

// 1023 B, 1.5 KiB, 12.3 MiB, ...
std::string Bytes(double bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  // Stops at the last unit: 5000 TiB is shown as "5000.0 TiB".
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
  return text;
}

// 0:07, 12:34, 1:02:03
std::string Duration(double seconds) {
  // Rounded before it is split, so 59.6 seconds become 1:00 and not 0:60.
  const auto whole = static_cast<unsigned long long>(std::llround(seconds));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
  }
  return text;
}

// `whole` must not be zero; Line checks that before both calls.
double Fraction(std::uintmax_t part, std::uintmax_t whole) {
  return static_cast<double>(part) / static_cast<double>(whole);
}

// The line drawn for the given state, without the terminal's control characters.
std::string Line(std::size_t doneFiles, std::size_t totalFiles, std::uintmax_t doneBytes,
                 std::uintmax_t totalBytes, std::chrono::duration<double> elapsed) {
  // Bytes measure the work better than files, which differ in size; a batch of empty files
  // goes by files.
  double done = 1.0;
  if (totalBytes > 0) {
    done = Fraction(doneBytes, totalBytes);
  } else if (totalFiles > 0) {
    done = Fraction(doneFiles, totalFiles);
  }
  // Capped at 1, because more bytes than announced would make `kBarWidth - filled` wrap around.
  // Half done fills 12 of the 24 places.
  const auto filled = static_cast<std::size_t>(std::min(done, 1.0) * kBarWidth);
  std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] ";
  line += std::to_string(doneFiles) + "/" + std::to_string(totalFiles) + " files, ";
  line += Bytes(static_cast<double>(doneBytes)) + " of " + Bytes(static_cast<double>(totalBytes));
  const double seconds = elapsed.count();
  if (seconds > 0 && done > 0) {
    line += ", " + Bytes(static_cast<double>(doneBytes) / seconds) + "/s";
    // Assumes the rest goes at the pace so far: a quarter done after 30 seconds gives 30 * 0.75 /
    // 0.25, shown as "1:30 left".
    line += ", " + Duration(seconds * (1 - std::min(done, 1.0)) / done) + " left";
  }
  return line;
}

}  // namespace

ProgressBar::ProgressBar(std::ostream& out, bool shown, std::size_t totalFiles,
                         std::uintmax_t totalBytes)
    : out_(out), shown_(shown), totalFiles_(totalFiles), totalBytes_(totalBytes) {
  // Drawn as of `start_`, so no time has passed and the line has no speed or time left yet.
  if (shown_) Draw(start_);
}

void ProgressBar::Advance(std::uintmax_t bytes) {
  const std::lock_guard lock(mutex_);
  ++doneFiles_;
  doneBytes_ += bytes;
  const Clock::time_point now = Clock::now();
  // The last file is drawn whatever the interval, or the bar could stop short of the full count.
  if (shown_ && (now - lastDrawn_ >= kRedrawInterval || doneFiles_ == totalFiles_)) Draw(now);
}

// Clearing `shown_` makes this final: a later Advance still counts but draws nothing.
void ProgressBar::Finish() {
  const std::lock_guard lock(mutex_);
  if (!shown_) return;
  out_ << kReturnAndClear << std::flush;
  shown_ = false;
}

// Unlike Finish, leaves `shown_` set, so the bar comes back with the next Advance that draws.
void ProgressBar::Interrupt() {
  const std::lock_guard lock(mutex_);
  if (shown_) out_ << kReturnAndClear << std::flush;
}

// Called with `mutex_` held, except from the constructor, when no other thread can have the bar
// yet.
void ProgressBar::Draw(Clock::time_point now) {
  lastDrawn_ = now;
  out_ << kReturnAndClear << Line(doneFiles_, totalFiles_, doneBytes_, totalBytes_, now - start_)
       << std::flush;
}

}  // namespace imarchive
