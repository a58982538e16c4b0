// SPDX-License-Identifier: Apache-2.0
// What one RSMF file holds: one conversation (a partner's or a room's archives of one local
// user) over one range of days, its participants and its events in time order. The manifest
// (rsmf_manifest.h) and the message around it (rsmf_message.h) are written from this alone.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace imarchive {

// The version of the RSMF description the files follow.
inline constexpr const char* kRsmfVersion = "1.0.0";

// A name and a value the format carries as it is ("custom" in the manifest).
using RsmfCustomField = std::pair<std::string, std::string>;

struct RsmfParticipant {
  std::string id;       // unique within the file
  std::string display;  // the name a reviewer sees
  std::string account;  // the name in the archive ("account_id")
};

// Event types and directions as the manifest spells them.
inline constexpr const char* kRsmfMessage = "message";
inline constexpr const char* kRsmfJoin = "join";
inline constexpr const char* kRsmfLeave = "leave";
inline constexpr const char* kRsmfIncoming = "incoming";
inline constexpr const char* kRsmfOutgoing = "outgoing";
// Conversation types.
inline constexpr const char* kRsmfDirect = "direct";
inline constexpr const char* kRsmfChannel = "channel";

struct RsmfEvent {
  std::string id;  // unique across every file of an export
  std::string type;
  std::string participant;  // a participant's id
  std::string body;
  uint32_t time = 0;      // seconds since 1970-01-01 UTC
  std::string direction;  // incoming or outgoing
  std::vector<RsmfCustomField> custom;
};

struct RsmfSlice {
  std::string conversationId;
  std::string conversationDisplay;
  std::string platform;
  std::string type;       // direct or channel
  std::string custodian;  // the id of the participant whose archive this is
  std::vector<RsmfParticipant> participants;
  std::vector<RsmfCustomField> conversationCustom;
  std::vector<RsmfEvent> events;  // in time order, at least one
};

}  // namespace imarchive
