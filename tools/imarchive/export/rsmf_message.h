// SPDX-License-Identifier: Apache-2.0
// An RSMF file: an Internet message (RFC 5322, MIME) written by GMime, whose headers sum up the
// conversation (X-RSMF-Version, X-RSMF-Generator, X-RSMF-BeginDate, X-RSMF-EndDate,
// X-RSMF-EventCount, X-RSMF-Application, and From, To, Subject and Date for any mail reader),
// whose text part is a readable preview and whose one attachment is rsmf.zip in base64. Header
// text outside ASCII is encoded as RFC 2047 has it.
#pragma once

#include <string>

#include "base/expected.h"
#include "base/time_zone.h"
#include "export/rsmf_slice.h"

namespace imarchive {

// The domain of the made-up addresses of From and To, and of the Message-ID: the names of an
// archive are no mail addresses, so each participant is a mailbox of its name at this
// reserved domain (RFC 2606), the local part the participant's id as hexadecimal.
inline constexpr const char* kRsmfMailDomain = "imarchive.invalid";

struct RsmfMessageFacts {
  std::string generator;  // the program that made the file, with its version
  std::string subject;
  std::string messageId;  // unique across the export, without the angle brackets
  std::string boundary;   // of the parts: fixed, so that the same export gives the same bytes
  std::string preview;    // the text part
};

// The bytes of the file; a failure when GMime cannot write it.
Expected<std::string> RsmfMessage(const RsmfSlice& slice, const DisplayZone& zone,
                                  const std::string& zip, const RsmfMessageFacts& facts);

}  // namespace imarchive
