#pragma once

#include <QtGlobal>

// What the tile's source files (peerview*.cpp) share: the user state bits and the overlay
// marks' sizes and names.

namespace OV {
namespace PeerViewParts {

constexpr uint kBitMic = 1;
constexpr uint kBitStage = 2;
constexpr uint kBitChat = 4;
constexpr uint kBitKick = 8;
constexpr uint kBitAuthorized = 16;
constexpr uint kBitHead = 32;
constexpr uint kBitPen = 64;

constexpr int kMarkSide = 22;
constexpr int kMicSide = 16;
constexpr char kHandupIconName[] = "HandupIcon";
constexpr char kAuthorizeIconName[] = "AuthorizeIcon";
constexpr char kPenIconName[] = "AuthorizePenIcon";

} // namespace PeerViewParts
} // namespace OV
