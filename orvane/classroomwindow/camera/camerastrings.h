#pragma once

#include "base/locale.h"

#include <QString>

namespace OV {

// A string-table text of the camera tiles.
inline QString cameraText(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

} // namespace OV
