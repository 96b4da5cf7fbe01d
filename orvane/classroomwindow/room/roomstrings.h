#pragma once

#include "base/locale.h"

namespace OV {

// The string-table text of an IDS_ key.
inline QString roomText(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

} // namespace OV
