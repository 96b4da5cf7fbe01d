/*
 * Splits arguments into keys and values and adds them to the caller's map, which is not cleared
 * first; a repeated key keeps its last value.
 */
#include "base/argumentparser.h"

#include <QtDebug>

namespace {

void setPair(const QString &part, QMap<QString, QString> &result)
{
    // Just one '=' is accepted: "a=1" and "a=" are stored, while "a=b=c" gives three pieces and is
    // dropped with a warning.
    const QStringList pieces = part.split(QLatin1Char('='));
    if (pieces.size() == 2)
        result[pieces.at(0)] = pieces.at(1);
    else if (!part.isEmpty())
        qWarning() << "CArgumentParser: ignored argument" << part;
}

} // namespace

void CArgumentParser::ParseArguments(const QStringList &arguments, QMap<QString, QString> &result)
{
    qDebug() << "arguments: " << arguments;
    const QString joiner = QStringLiteral("&&");
    for (const QString &argument : arguments) {
        // Tested before '=', which a joined list normally contains too: "a=1&&b=2" must become two
        // pairs.
        if (argument.contains(joiner)) {
            const QStringList parts = argument.split(joiner);
            for (const QString &part : parts)
                setPair(part, result);
        } else if (argument.contains(QLatin1Char('='))) {
            setPair(argument, result);
        } else {
            result[argument] = QString();
        }
    }
}

void CArgumentParser::ParseArgv(int argc, char **argv, QMap<QString, QString> &result)
{
    for (int i = 0; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.contains(QLatin1Char('=')))
            setPair(argument, result);
    }
}
