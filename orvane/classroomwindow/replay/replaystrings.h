#pragma once

#include "base/locale.h"

namespace OV {

// The string-table text of an IDS_ key, for the replay window's parts.
inline QString replayText(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

} // namespace OV
