#pragma once

#include <QString>

namespace OV {

// Reaches another program of the system by its single-instance key.
class AppChannel final
{
public:
    static bool IsAppRunning(const QString &key);
    static bool SendAppMsg(const QString &key, const QString &message);
};

} // namespace OV
