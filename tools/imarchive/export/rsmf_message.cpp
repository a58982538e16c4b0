// SPDX-License-Identifier: Apache-2.0
#include "export/rsmf_message.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <memory>
#include <string>

#include "export/rsmf_zip.h"

namespace imarchive {
namespace {

// Builds the mail message that makes up one RSMF file and returns its bytes. RsmfMessage sets the
// headers from the slice and the caller's facts, then joins the readable preview and the zipped
// manifest into a multipart body and writes the whole to a memory stream. GMime has to be started
// before its first object is made, and the objects are held in Owned so that early returns release
// them too.
constexpr const char* kCharset = "utf-8";

// GMime's objects are GLib objects: each reference taken is given back here.
template <typename Object>
struct Unref {
  void operator()(Object* object) const { g_object_unref(object); }
};
// Where one object is put into another, GMime takes a reference of its own, so giving back the one
// held here leaves the part alive inside the message.
template <typename Object>
using Owned = std::unique_ptr<Object, Unref<Object>>;

void StartGmime() {
  // GMime's tables are set up once per process, before its first use.
  static const bool started = [] {
    g_mime_init();
    return true;
  }();
  (void)started;
}

// The pointer is into the slice's own participants, valid while they are unchanged; null when no
// participant has the id.
const RsmfParticipant* Find(const RsmfSlice& slice, const std::string& id) {
  const auto found = std::ranges::find(slice.participants, id, &RsmfParticipant::id);
  return found == slice.participants.end() ? nullptr : &*found;
}

void SetHeader(GMimeMessage* message, const char* name, const std::string& value) {
  g_mime_object_set_header(GMIME_OBJECT(message), name, value.c_str(), kCharset);
}

// An id may hold spaces, an @ or any UTF-8, so its bytes are written as hexadecimal digits to form
// a valid local part: "Joe" becomes 4a6f65.
std::string AddressOf(const RsmfParticipant& participant) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string local;
  for (const char c : participant.id) {
    // A plain char may be negative, which would index outside the digits.
    const auto byte = static_cast<unsigned char>(c);
    local += kDigits[byte >> 4];
    local += kDigits[byte & 0x0F];
  }
  return (local.empty() ? std::string("00") : local) + "@" + kRsmfMailDomain;
}

void AddMailbox(GMimeMessage* message, GMimeAddressType type, const RsmfParticipant& who) {
  g_mime_message_add_mailbox(message, type, who.display.c_str(), AddressOf(who).c_str());
}

// From: the custodian; To: everyone else of the conversation.
void SetAddresses(GMimeMessage* message, const RsmfSlice& slice) {
  if (const RsmfParticipant* custodian = Find(slice, slice.custodian)) {
    AddMailbox(message, GMIME_ADDRESS_TYPE_FROM, *custodian);
  }
  for (const RsmfParticipant& participant : slice.participants) {
    // Compared by id, so the participant already written as From is not repeated here.
    if (participant.id != slice.custodian) AddMailbox(message, GMIME_ADDRESS_TYPE_TO, participant);
  }
}

void SetDate(GMimeMessage* message, uint32_t time) {
  GDateTime* date = g_date_time_new_from_unix_utc(time);
  // A time GLib cannot represent leaves the message without this date rather than failing it.
  if (date == nullptr) return;
  g_mime_message_set_date(message, date);
  g_date_time_unref(date);
}

Owned<GMimeObject> TextPart(const std::string& preview) {
  GMimeTextPart* text = g_mime_text_part_new_with_subtype("plain");
  g_mime_text_part_set_text(text, preview.c_str());
  // Keeps the preview mostly readable in the raw file while its non-ASCII bytes and long lines
  // become plain mail text.
  g_mime_part_set_content_encoding(GMIME_PART(text), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  return Owned<GMimeObject>(GMIME_OBJECT(text));
}

Owned<GMimeObject> ZipPart(const std::string& zip) {
  GMimePart* part = g_mime_part_new_with_type("application", "zip");
  const Owned<GMimeStream> stream(
      g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(zip.data()), zip.size()));
  // The default encoding here says that the stream holds the zip's bytes as they are; the base64
  // set on the part below applies when the message is written.
  const Owned<GMimeDataWrapper> content(
      g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part, content.get());
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  g_mime_object_set_disposition(GMIME_OBJECT(part), GMIME_DISPOSITION_ATTACHMENT);
  g_mime_part_set_filename(part, kRsmfZipName);
  return Owned<GMimeObject>(GMIME_OBJECT(part));
}

}  // namespace

Expected<std::string> RsmfMessage(const RsmfSlice& slice, const DisplayZone& zone,
                                  const std::string& zip, const RsmfMessageFacts& facts) {
  // The first and last events are read below without a further check, which an empty list would
  // make undefined.
  if (slice.events.empty()) return Failure("an RSMF file needs at least one event");
  StartGmime();
  const Owned<GMimeMessage> message(g_mime_message_new(TRUE));
  SetAddresses(message.get(), slice);
  g_mime_message_set_subject(message.get(), facts.subject.c_str(), kCharset);
  SetDate(message.get(), slice.events.front().time);
  g_mime_message_set_message_id(message.get(), facts.messageId.c_str());
  SetHeader(message.get(), "X-RSMF-Version", kRsmfVersion);
  SetHeader(message.get(), "X-RSMF-Generator", facts.generator);
  // The first and last events stand for the range, so the events must already be in order of time,
  // as the export's merge delivers them.
  SetHeader(message.get(), "X-RSMF-BeginDate", zone.LocalText(slice.events.front().time));
  SetHeader(message.get(), "X-RSMF-EndDate", zone.LocalText(slice.events.back().time));
  SetHeader(message.get(), "X-RSMF-EventCount", std::to_string(slice.events.size()));
  SetHeader(message.get(), "X-RSMF-Application", slice.platform);

  const Owned<GMimeMultipart> parts(g_mime_multipart_new_with_subtype("mixed"));
  // Set from the caller's value instead of a generated one. The export's boundaries begin with
  // "=-", which neither encoded part can contain: quoted-printable writes = as =3D, and base64 has
  // no hyphen.
  g_mime_multipart_set_boundary(parts.get(), facts.boundary.c_str());
  const Owned<GMimeObject> text = TextPart(facts.preview);
  const Owned<GMimeObject> attachment = ZipPart(zip);
  // The preview goes first, so that a mail reader shows it as the body, with the zip after it as
  // the attachment.
  g_mime_multipart_add(parts.get(), text.get());
  g_mime_multipart_add(parts.get(), attachment.get());
  g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(parts.get()));

  const Owned<GMimeStream> out(g_mime_stream_mem_new());
  if (g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), nullptr, out.get()) < 0) {
    return Failure("cannot write the RSMF message of " + slice.conversationDisplay);
  }
  // The array still belongs to the stream, so its bytes are copied out, by length, before the
  // stream is released on return.
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

}  // namespace imarchive
