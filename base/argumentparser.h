#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Turns a program's arguments into a key/value map. An argument is key=value, several such
// pairs joined by "&&" (as one program passes options to another), or a bare key.
class CArgumentParser final
{
public:
    static void ParseArguments(const QStringList &arguments, QMap<QString, QString> &result);
    // Only the key=value rule: no "&&" lists and no bare keys.
    static void ParseArgv(int argc, char **argv, QMap<QString, QString> &result);
};
