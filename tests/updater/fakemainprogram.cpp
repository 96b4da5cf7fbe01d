// Stands in for the main program in an installation folder: writes its arguments as one line
// to launches.log beside itself. While a file "stay" lies beside it, it holds the main
// program's single-instance key and writes every message it gets to messages.log.
#include "base/singleapplication.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {
void appendLine(const QString &path, const QString &line)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    appendLine(dir + QStringLiteral("launches.log"), QCoreApplication::arguments().mid(1).join(QLatin1Char(' ')));
    if (!QFileInfo::exists(dir + QStringLiteral("stay")))
        return 0;
    OV::SingleApplication *single = OV::SingleApplication::create(QStringLiteral("mervik_classroom"));
    QObject::connect(single, &OV::SingleApplication::messageAvailable, &app,
                     [dir](const QString &message) { appendLine(dir + QStringLiteral("messages.log"), message); });
    appendLine(dir + QStringLiteral("ready.log"), QStringLiteral("ready"));
    QTimer poll;
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        // Never outlives its test by long.
        if (!QFileInfo::exists(dir + QStringLiteral("stay")) || ++ticks > 1200)
            QCoreApplication::quit();
    });
    poll.start(50);
    const int result = app.exec();
    OV::SingleApplication::destroy();
    return result;
}
