#pragma once

#include <QByteArray>

#include <functional>

namespace OV {

class PPTWebEngineView;
class ZoneFrameWrapper;

// Hands a received control message of type 30, 31 or 32 to the presentation window it names,
// once the room's user list shows its sender may send it. False for anything not handed on
// (another type, unreadable, a sender who may not, no such window), with a log line for the
// last three.
using PPTViewLookup = std::function<PPTWebEngineView *(int coursewareId)>;
bool dispatchPPTControlMessage(ZoneFrameWrapper *room, uint sender, const QByteArray &text,
                               const PPTViewLookup &findView);

} // namespace OV
