// What the fuzz targets share: a quiet log, an application object for the classes that need
// one, and a scratch file for the readers that take a path.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace OV {
namespace Fuzz {

// Millions of refused inputs would each log a line; the log itself is not under test.
inline void quietMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

inline QCoreApplication *application()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = [] {
        QStandardPaths::setTestModeEnabled(true);
        qInstallMessageHandler(quietMessages);
        return new QCoreApplication(argc, argv);
    }();
    return app;
}

inline const QTemporaryDir &scratchDir()
{
    static const QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    return dir;
}

// Writes the input to one scratch file and returns its path.
inline QString writeScratch(const QString &name, const uint8_t *data, size_t size)
{
    const QString path = scratchDir().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

// Stops the run with the input that broke a property the parser promises.
#define OV_FUZZ_CHECK(condition)                                                                   \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);        \
            __builtin_trap();                                                                      \
        }                                                                                          \
    } while (0)

} // namespace Fuzz
} // namespace OV
