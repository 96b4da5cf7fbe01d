// Helper process for tst_log: starts the log, writes a line and dies on purpose.
// Arguments: mode log-folder hand-over-timeout-ms
#include "base/crashhandler.h"
#include "base/log.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include <unistd.h>

namespace {

// A real fault, not one the undefined-behaviour checker stops first.
__attribute__((no_sanitize("undefined"))) void crashNow()
{
    volatile int *volatile target = nullptr;
    *target = 1;
}

// Deep enough to run past any thread's stack; the frame is kept so the recursion cannot
// become a loop.
__attribute__((noinline)) int overflowStack(int depth)
{
    volatile char frame[512];
    frame[0] = char(depth);
    return overflowStack(depth + 1) + frame[0];
}

// Allocation through operator new takes this lock; "segv-in-new" faults while holding it, the
// way a fault inside malloc leaves the heap locked. Whatever allocates after that hangs.
std::atomic<bool> g_allocLocked{false};
std::atomic<bool> g_crashInNew{false};

void lockAlloc()
{
    bool expected = false;
    while (!g_allocLocked.compare_exchange_weak(expected, true)) {
        expected = false;
        ::usleep(100);
    }
}

void *allocate(std::size_t size)
{
    lockAlloc();
    if (g_crashInNew.load())
        crashNow();
    void *p = std::malloc(size ? size : 1);
    g_allocLocked = false;
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

void *operator new(std::size_t size)
{
    return allocate(size);
}
void *operator new[](std::size_t size)
{
    return allocate(size);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

// In a sanitizer build the sanitizer would take the fatal signals first and exit normally; this
// program crashes on purpose to test the log's own crash handler, so the signals stay with it.
extern "C" const char *__asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}
extern "C" const char *__tsan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);

    static OV::Log log;
    log.SetFilePrefix(QStringLiteral("Classroom"));
    log.SetLogFolder(QString::fromLocal8Bit(argv[2]));
    log.SetUploaderProgram(QString());
    log.SetEnvName(QStringLiteral("TEST"));
    log.SetCrashHandOverTimeoutMs(QString::fromLocal8Bit(argv[3]).toInt());
    log.Start(QStringList());
    std::printf("%s\n", qPrintable(log.filePath()));
    std::fflush(stdout);

    qInfo("last line before crash");

    if (mode == QLatin1String("segv-main")) {
        QTimer::singleShot(0, &app, [] { crashNow(); });
    } else if (mode == QLatin1String("segv-thread")) {
        QTimer::singleShot(0, &app, [] {
            std::thread([] {
                qWarning("worker about to crash");
                crashNow();
            }).detach();
        });
    } else if (mode == QLatin1String("segv-thread-blocked")) {
        // The GUI thread never returns to its loop: the hand-over must give up on its own.
        std::thread([] {
            qWarning("worker about to crash");
            crashNow();
        }).detach();
        for (;;)
            ::pause();
    } else if (mode == QLatin1String("overflow-main")) {
        QTimer::singleShot(0, &app, [] {
            qWarning("main about to overflow");
            overflowStack(0);
        });
    } else if (mode == QLatin1String("overflow-thread")) {
        QTimer::singleShot(0, &app, [] {
            std::thread([] {
                OV::prepareThreadForCrashReports();
                qWarning("worker about to overflow");
                overflowStack(0);
            }).detach();
        });
    } else if (mode == QLatin1String("segv-in-new")) {
        QTimer::singleShot(0, &app, [] {
            g_crashInNew = true;
            auto *volatile p = new int(1);
            delete p;
        });
    } else if (mode == QLatin1String("fatal")) {
        qFatal("fatal marker %d", 7);
    } else {
        return 2;
    }
    return app.exec();
}
