// SPDX-License-Identifier: Apache-2.0
#include "filter_session.h"

namespace imfilter::testing {

std::string ArchivePath(const std::string& partner, const std::string& user,
                        const std::string& date) {
  // The user id appears twice, as a folder and in the file name: partner "buddy" and user "me"
  // give C:\Profiles\me\Archive\Messages\buddy\20070315-me.dat.
  return "C:\\Profiles\\" + user + "\\Archive\\Messages\\" + partner + "\\" + date + "-" + user +
         ".dat";
}

FilterSession::FilterSession(std::vector<uint8_t> data, std::string path)
    : file(std::move(data), std::move(path)) {
  proc = VwAllocProc();
  VwLocalUp(file.host(), &stream, proc);
  host.Install(proc);
  openResult = VwStreamOpen(stream, 0, 0, 0, proc);
  VwStreamSection(stream, proc);
  // Drops the calls recorded during setup; the host's break counters are not reset by this.
  host.Clear();
}

FilterSession::FilterSession(const ArchiveBuilder& archive, const std::string& partner)
    : FilterSession(archive.bytes(), ArchivePath(partner, archive.key())) {}

FilterSession::~FilterSession() {
  HostFile* returned = nullptr;
  // Teardown runs in the reverse order of setup, the stream before the proc it was set up with.
  if (stream != nullptr) VwLocalDown(stream, &returned);
  if (proc != nullptr) VwFreeProc(proc);
}

std::string FilterSession::ReadAll(int maxReads) {
  ReadToEnd(host, stream, proc, maxReads);
  return host.Take();
}

std::string FilterSession::ReadOnce() {
  VwStreamRead(stream, proc);
  return host.Take();
}

std::vector<std::string> FilterSession::ReadEach(int maxReads) {
  std::vector<std::string> transcripts;
  // The end is detected as a change in the counter, so reading works again after a Restore() even
  // though an earlier end was already counted.
  const int endsBefore = host.endBreaks;
  while (host.endBreaks == endsBefore && static_cast<int>(transcripts.size()) < maxReads) {
    transcripts.push_back(ReadOnce());
  }
  return transcripts;
}

void FilterSession::SkipHeader() {
  SaveBlock block{};
  // The current block is fetched first so that its other fields go back unchanged.
  VwGetData(&block, proc);
  block.headerWritten = 1;
  VwSetData(&block, proc);
}

SaveBlock FilterSession::Save() {
  // The tell call comes before the block is fetched, so that the block holds the present position.
  VwStreamTell(stream, proc);
  SaveBlock block{};
  VwGetData(&block, proc);
  return block;
}

int16_t FilterSession::Restore(const SaveBlock& block) {
  VwSetData(&block, proc);
  return VwStreamSeek(stream, proc);
}

int16_t FilterSession::SeekTo(uint32_t position) {
  SaveBlock block{};
  VwGetData(&block, proc);
  block.position = position;
  return Restore(block);
}

}  // namespace imfilter::testing
