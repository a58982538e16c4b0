// SPDX-License-Identifier: Apache-2.0
#include "imfilter/host/filter_host.h"

#include <algorithm>
#include <memory>

#include "imfilter/host/archive_file.h"
#include "imfilter/host/output_routines.h"
#include "imfilter/proc_fields.hpp"

namespace imfilter::host {
namespace {

// The filter's two blocks for one document, released in the right order however the
// conversion ends.
class Document {
 public:
  // Does not throw when the filter returns no block: the pointers stay null and ready() tells the
  // caller. The proc block comes first because VwLocalUp needs it. The listener is told the name
  // of each entry just before it is called.
  Document(const FilterEntries& filter, HostFile* file, RoutineListener& listener)
      : filter_(filter), listener_(listener) {
    listener_.EnteringFilter("VwAllocProc");
    proc_ = filter_.allocProc();
    if (proc_ == nullptr) return;
    listener_.EnteringFilter("VwLocalUp");
    filter_.localUp(file, &stream_, proc_);
  }
  // The stream goes before the proc block it was set up with. Each is tested by itself, so an
  // instance that got only its proc block is released by VwFreeProc alone.
  ~Document() {
    // VwLocalDown needs a place for a file pointer. The value is not used, since the ArchiveFile
    // in Convert owns the file and closes it.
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
  // A copy would release the same two blocks a second time.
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

// The fields are copied into strings, so they stay valid after the proc block is freed. Their
// order here must match the order of the members of DocumentFields.
DocumentFields FieldsOf(const FilterProc& proc) {
  const auto text = [](std::string_view field) { return std::string(field); };
  return {text(FieldText(proc.localUserId)), text(FieldText(proc.peerName)),
          text(FieldText(proc.archiveYear)), text(FieldText(proc.archiveMonth)),
          text(FieldText(proc.archiveDay))};
}

}  // namespace

// The entries and facts are fetched once and serve every conversion. An unusable library is
// reported by Convert, as the error of each conversion.
FilterHost::FilterHost() : entries_(FilterEntries::Load()), facts_(FilterFacts::Query()) {}

ConversionOutcome FilterHost::Convert(const ArchiveSource& source,
                                      RoutineListener& listener) const {
  // A null pointer can only match the overload that takes a pointer, so this does not call itself.
  return Convert(source, listener, nullptr);
}

ConversionOutcome FilterHost::Convert(const ArchiveSource& source, RoutineListener& listener,
                                      ReadObserver& observer) const {
  return Convert(source, listener, &observer);
}

ConversionOutcome FilterHost::Convert(const ArchiveSource& source, RoutineListener& listener,
                                      ReadObserver* observer) const {
  ConversionOutcome outcome;
  const std::string name = source.path.string();
  if (!facts_.Recognised() || !entries_.Complete()) {
    outcome.error = "cannot convert " + name + ": the filter library is not the archive filter";
    return outcome;
  }
  std::string reason;
  // The file must outlive the filter's stream on it. ReadArchive keeps its Document as a local, so
  // the stream is released before the file is closed here.
  const std::unique_ptr<ArchiveFile> file = ArchiveFile::Open(source, reason);
  if (!file) {
    outcome.error = "cannot open " + name + ": " + reason;
    return outcome;
  }
  if (!ReadArchive(file->host(), name, listener, observer, outcome)) return outcome;
  // A failed read reaches the filter only as -1, and the filter may still end the archive in the
  // usual way. The kept error text is what tells a broken read from a true end; the listener may
  // already have received part of the text.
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
  // The output of the calls below arrives through these routines, so they are installed before the
  // first of them.
  routines.Install(entries_, document.proc());

  // What a routine threw (out of memory) is thrown again here, in the host, after each call
  // into the filter, with the instance released on the way out.
  listener.EnteringFilter("VwStreamOpen");
  const int32_t opened = entries_.streamOpen(document.stream(), 0, 0, 0, document.proc());
  routines.RethrowFailure();
  // This is a warning and not an error: reading goes on, and the outcome can still be marked as
  // converted.
  if (opened == IMFILTER_OPEN_NO_USER_ID) {
    outcome.warnings.push_back(name +
                               ": the file name gives no local user id (expected "
                               "YYYYMMDD-USER.dat); the message text stays scrambled");
  }
  // The fields are read only after VwStreamOpen has returned, and the observer hears of them
  // before the first read.
  if (observer != nullptr) observer->Opened(FieldsOf(*document.proc()));
  listener.EnteringFilter("VwStreamSection");
  entries_.streamSection(document.stream(), document.proc());
  routines.RethrowFailure();
  // Every call returns after a paragraph break answered with a non-zero value, or once the
  // end of the archive has been reported; reading past the data always ends the archive.
  while (!routines.archiveEnded()) {
    if (observer != nullptr) {
      observer->ReadBeginning(SavedPosition(document.stream(), document.proc(), listener));
    }
    listener.EnteringFilter("VwStreamRead");
    entries_.streamRead(document.stream(), document.proc());
    routines.RethrowFailure();
  }
  return true;
}

// VwStreamTell comes first so that the block VwGetData then copies out holds the current position.
// The block starts zeroed, so the position is 0 if nothing is written to it.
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
