#pragma once

#include "base/locale.h"

#include <QString>

namespace OV {

// A text of the string table by its key, for the main window and its pages.
inline QString mainWindowText(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

} // namespace OV
