#pragma once

#include "base/locale.h"

#include <QString>

namespace OV {

// A text of the string table by its key.
inline QString scoreText(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

} // namespace OV
