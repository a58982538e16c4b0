/*
 * Converts one archive by driving the filter's entry points and letting a listener receive the
 * output. The two short Convert overloads lead to the full one, which checks the library, opens
 * the file and calls ReadArchive. There a Document obtains the filter's blocks, OutputRoutines
 * registers the callbacks, and the stream is opened and read until the end of the archive is
 * reported. The listener hears the name of an entry point just before control passes into it.
 */
#include "imfilter/host/filter_host.h"

#include <algorithm>
#include <memory>

#include "imfilter/host/archive_file.h"
#include "imfilter/host/output_routines.h"

namespace imfilter::host {
namespace {

// VwStreamOpen's answer when the file name gives no local user id.
constexpr int16_t kNoUserId = -2;

// The filter's two blocks for one document, released in the right order however the
// conversion ends.
class Document {
 public:
  Document(const FilterEntries& filter, HostFile* file, RoutineListener& listener)
      : filter_(filter), listener_(listener) {
    listener_.EnteringFilter("VwAllocProc");
    proc_ = filter_.allocProc();
    // Without a FilterProc there is nothing to bring up: stream_ stays null, ready() answers false
    // and the destructor makes no call.
    if (proc_ == nullptr) return;
    listener_.EnteringFilter("VwLocalUp");
    filter_.localUp(file, &stream_, proc_);
  }
  // Releases in reverse order of the constructor, the stream before the FilterProc. Each block is
  // tested by itself, so a Document whose VwLocalUp gave no stream still frees its FilterProc.
  ~Document() {
    HostFile* returned = nullptr;
    if (stream_ != nullptr) {
      listener_.EnteringFilter("VwLocalDown");
      filter_.localDown(stream_, &returned);
    }
    if (proc_ != nullptr) {
      listener_.EnteringFilter("VwFreeProc");
      filter_.freeProc(proc_);
    }
  }
  // A copy would hand the same two blocks to VwLocalDown and VwFreeProc a second time.
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  bool ready() const { return proc_ != nullptr && stream_ != nullptr; }
  FilterProc* proc() const { return proc_; }
  LocalStream* stream() const { return stream_; }

 private:
  const FilterEntries& filter_;
  RoutineListener& listener_;
  FilterProc* proc_ = nullptr;
  LocalStream* stream_ = nullptr;
};

// A text field of the FilterProc: its bytes up to the zero byte, never beyond the field.
template <std::size_t Size>
std::string FieldText(const char (&field)[Size]) {
  // With no zero byte std::find returns the end of the field, so a completely filled field yields
  // all Size bytes.
  return std::string(field, std::find(field, field + Size, '\0'));
}

DocumentFields FieldsOf(const FilterProc& proc) {
  return {FieldText(proc.localUserId), FieldText(proc.peerName), FieldText(proc.archiveYear),
          FieldText(proc.archiveMonth), FieldText(proc.archiveDay)};
}

}  // namespace

FilterHost::FilterHost() : entries_(FilterEntries::Load()), facts_(FilterFacts::Query()) {}

ConversionOutcome FilterHost::Convert(const std::filesystem::path& path,
                                      RoutineListener& listener) const {
  return Convert(path, listener, nullptr, std::nullopt);
}

ConversionOutcome FilterHost::Convert(const std::filesystem::path& path, RoutineListener& listener,
                                      ReadObserver& observer) const {
  return Convert(path, listener, &observer, std::nullopt);
}

// pathName goes on to ArchiveFile::Open only; the error and warning texts name the file by path.
ConversionOutcome FilterHost::Convert(const std::filesystem::path& path, RoutineListener& listener,
                                      ReadObserver* observer,
                                      const std::optional<std::string>& pathName) const {
  ConversionOutcome outcome;
  const std::string name = path.string();
  // Tested before the file is opened, so no entry point of an incomplete table is ever called from
  // here.
  if (!facts_.Recognised() || !entries_.Complete()) {
    outcome.error = "cannot convert " + name + ": the filter library is not the archive filter";
    return outcome;
  }
  std::string reason;
  const std::unique_ptr<ArchiveFile> file = ArchiveFile::Open(path, reason, pathName);
  if (!file) {
    outcome.error = "cannot open " + name + ": " + reason;
    return outcome;
  }
  if (!ReadArchive(file->host(), name, listener, observer, outcome)) return outcome;
  // Reaching the reported end is not yet success: a read error the file has noted still fails the
  // conversion. By then the listener has received whatever was read before.
  if (!file->readError().empty()) {
    outcome.error = "cannot read " + name + ": " + file->readError();
    return outcome;
  }
  outcome.converted = true;
  return outcome;
}

bool FilterHost::ReadArchive(HostFile* file, const std::string& name, RoutineListener& listener,
                             ReadObserver* observer, ConversionOutcome& outcome) const {
  Document document(entries_, file, listener);
  if (!document.ready()) {
    outcome.error = "cannot convert " + name + ": out of memory";
    return false;
  }
  OutputRoutines routines(listener);
  // The filter now holds the address of routines, which therefore has to stay in place for the
  // whole reading loop.
  routines.Install(entries_, document.proc());

  listener.EnteringFilter("VwStreamOpen");
  // A missing user id only adds a warning; the archive is read all the same.
  if (entries_.streamOpen(document.stream(), 0, 0, 0, document.proc()) == kNoUserId) {
    outcome.warnings.push_back(name +
                               ": the file name gives no local user id (expected "
                               "YYYYMMDD-USER.dat); the message text stays scrambled");
  }
  if (observer != nullptr) observer->Opened(FieldsOf(*document.proc()));
  listener.EnteringFilter("VwStreamSection");
  entries_.streamSection(document.stream(), document.proc());
  // Every call returns after a paragraph break answered with a non-zero value, or once the
  // end of the archive has been reported; reading past the data always ends the archive.
  while (!routines.archiveEnded()) {
    // The position is asked for only when somebody observes, which spares a plain conversion two
    // filter calls per read.
    if (observer != nullptr) {
      observer->ReadBeginning(SavedPosition(document.stream(), document.proc(), listener));
    }
    listener.EnteringFilter("VwStreamRead");
    entries_.streamRead(document.stream(), document.proc());
  }
  return true;
}

// VwStreamTell leaves the position in the FilterProc and VwGetData copies it out, so the two calls
// must come in this order.
uint32_t FilterHost::SavedPosition(LocalStream* stream, FilterProc* proc,
                                   RoutineListener& listener) const {
  listener.EnteringFilter("VwStreamTell");
  entries_.streamTell(stream, proc);
  listener.EnteringFilter("VwGetData");
  SaveBlock saved{};
  entries_.getData(&saved, proc);
  return saved.position;
}

}  // namespace imfilter::host
