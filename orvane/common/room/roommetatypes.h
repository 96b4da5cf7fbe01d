#pragma once

// The room SDK's records as Qt meta types, so they can travel through queued signals.

#include "sdk/roomwire/roomwire.h"

#include <QMetaType>

Q_DECLARE_METATYPE(RoomWire::UserInfo)
Q_DECLARE_METATYPE(RoomWire::VideoFrame)
