#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace OV {
namespace Test {

// Every log line of the test executable, from any thread (the HTTP and push threads log too),
// for tests that check what was logged or that no secret ever was. Warnings and worse still
// reach the handler that was installed before.
class LogCapture final
{
public:
    static void install() { previous() = qInstallMessageHandler(&LogCapture::record); }
    static void uninstall() { qInstallMessageHandler(previous()); }

    static QStringList lines()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return store();
    }
    static void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        store().clear();
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        {
            std::lock_guard<std::mutex> lock(mutex());
            store() << message;
        }
        // QtInfoMsg sorts above the warnings, so the types are named. Fewer lines from other
        // threads reach QtTest's logger, which reads the current test while it writes one.
        const bool warning = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
        if (previous() && warning)
            previous()(type, context, message);
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList &store()
    {
        static QStringList lines;
        return lines;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};

} // namespace Test
} // namespace OV
