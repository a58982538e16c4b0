// SPDX-License-Identifier: Apache-2.0
// The words a timeline entry is described by, and a case keeps for each message (its kind and
// direction columns): what the entry is, and which way it went.
#pragma once

#include <string_view>

namespace imarchive {

// What an entry is.
inline constexpr std::string_view kMessageSent = "Message Sent";
inline constexpr std::string_view kMessageReceived = "Message Received";
inline constexpr std::string_view kConferenceMessage = "Conference Message";
inline constexpr std::string_view kConferenceJoin = "Conference Join";
inline constexpr std::string_view kConferenceLeave = "Conference Leave";
inline constexpr std::string_view kOfflineSent = "Offline Message Sent";
inline constexpr std::string_view kOfflineReceived = "Offline Message Received";
inline constexpr std::string_view kArchiveAnomaly = "Archive Anomaly";

// Which way it went: sent by the local user, received from the partner, or said in a room by
// someone else (and every join and leave).
inline constexpr std::string_view kSent = "sent";
inline constexpr std::string_view kReceived = "received";
inline constexpr std::string_view kConference = "conference";

// Whether the entry is a member joining or leaving a room, not something said.
inline bool IsRoomEvent(std::string_view kind) {
  return kind == kConferenceJoin || kind == kConferenceLeave;
}

}  // namespace imarchive
