/*
 * Trims trailing slashes, then cuts after the last separator of either kind; without one, -1 + 1
 * keeps everything.
 */
#include "orvane/common/cloudpath.h"

namespace OV {

QString cloudFileName(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const int slash = qMax(trimmed.lastIndexOf(QLatin1Char('/')), trimmed.lastIndexOf(QLatin1Char('\\')));
    return trimmed.mid(slash + 1);
}

} // namespace OV
