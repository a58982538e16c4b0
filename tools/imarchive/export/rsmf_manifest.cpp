// SPDX-License-Identifier: Apache-2.0
#include "export/rsmf_manifest.h"

#include <vector>

#include "outputs/json_writer.h"

namespace imarchive {
namespace {

// Turns one slice into the JSON text of its manifest, appended to a single string through one
// JsonWriter. RsmfManifest opens the root object and its arrays, and each helper writes one
// complete piece at the writer's current position, so the order of the calls is the order of the
// text. Participants are written in full once; the conversation and the events refer to them by
// id.
void WriteCustom(JsonWriter& json, const std::vector<RsmfCustomField>& fields) {
  json.Key("custom");
  json.BeginArray();
  for (const auto& [name, value] : fields) {
    json.BeginObject();
    json.Field("name", name);
    json.Field("value", value);
    json.EndObject();
  }
  json.EndArray();
}

void WriteParticipant(JsonWriter& json, const RsmfParticipant& participant) {
  json.BeginObject();
  json.Field("id", participant.id);
  json.Field("display", participant.display);
  json.Field("account_id", participant.account);
  json.EndObject();
}

void WriteConversation(JsonWriter& json, const RsmfSlice& slice) {
  json.BeginObject();
  json.Field("id", slice.conversationId);
  json.Field("display", slice.conversationDisplay);
  json.Field("platform", slice.platform);
  json.Field("type", slice.type);
  json.Key("participants");
  json.BeginArray();
  // Only the id, which has to equal an id in the root's participants array for the reference to
  // resolve.
  for (const RsmfParticipant& participant : slice.participants) json.String(participant.id);
  json.EndArray();
  json.Field("custodian", slice.custodian);
  WriteCustom(json, slice.conversationCustom);
  json.EndObject();
}

// The conversation's id is passed in because an event does not carry it; it is the same id that
// WriteConversation writes.
void WriteEvent(JsonWriter& json, const RsmfEvent& event, const std::string& conversation,
                const DisplayZone& zone) {
  json.BeginObject();
  json.Field("id", event.id);
  json.Field("type", event.type);
  json.Field("participant", event.participant);
  json.Field("conversation", conversation);
  json.Field("body", event.body);
  json.Field("timestamp", zone.LocalText(event.time));
  json.Field("direction", event.direction);
  WriteCustom(json, event.custom);
  json.EndObject();
}

}  // namespace

std::string RsmfManifest(const RsmfSlice& slice, const DisplayZone& zone) {
  std::string text;
  JsonWriter json(text, {.indent = 2});
  json.BeginObject();
  json.Field("version", kRsmfVersion);
  json.Key("participants");
  json.BeginArray();
  for (const RsmfParticipant& participant : slice.participants) WriteParticipant(json, participant);
  json.EndArray();
  json.Key("conversations");
  json.BeginArray();
  // An array of one, since a slice holds a single conversation.
  WriteConversation(json, slice);
  json.EndArray();
  json.Key("events");
  json.BeginArray();
  for (const RsmfEvent& event : slice.events) WriteEvent(json, event, slice.conversationId, zone);
  json.EndArray();
  json.EndObject();
  // Added directly to the string once the root object is closed, so the text ends with a line
  // break.
  text += '\n';
  return text;
}

}  // namespace imarchive
