#pragma once

#include <string>

namespace OV {

// Writes a dump when the process dies of a fatal signal, then calls back. One handler at a
// time serves the process.
class CrashHandler
{
public:
    // Receives the dump path (UTF-8) and whether the thread that crashed is the one that
    // installed the handler. Runs on a watcher thread of the handler's own, after the dump and
    // the emergency log line are on disk, while the crashed thread waits a bounded time; the
    // signal handler itself does no heap, lock or Qt work.
    using Callback = void (*)(const std::string &dumpPath, bool installingThread);

    virtual ~CrashHandler() = default;
    // False when this or another handler is installed already.
    virtual bool Install(const std::string &dumpFolder, Callback callback) = 0;
    virtual void Uninstall() = 0;
};

// Readies the calling thread for crash reports: on POSIX an alternate signal stack of its own,
// so that a stack overflow on it is reported too (the handler cannot run on the overflowed
// stack). Every thread the program starts calls it first thing; calling it again on the same
// thread does nothing. Needs no handler installed. False when no stack could be set.
bool prepareThreadForCrashReports();

// POSIX form: SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on the crashed thread's alternate
// stack (see prepareThreadForCrashReports; the installing thread gets one at install). The dump is
// a small text file (signal, address, time, pid, backtrace) written with async-signal-safe
// calls only; the handler then wakes the watcher thread through a pipe, waits for it with
// poll() up to the callback time limit, and raises the signal again with its default action.
class CrashHandlerPosix final : public CrashHandler
{
public:
    CrashHandlerPosix();
    ~CrashHandlerPosix() override;
    CrashHandlerPosix(const CrashHandlerPosix &) = delete;
    CrashHandlerPosix &operator=(const CrashHandlerPosix &) = delete;

    bool Install(const std::string &dumpFolder, Callback callback) override;
    void Uninstall() override;

    // A file descriptor that gets one fixed "[ERROR]" line naming the dump before the
    // callback runs (the log file); -1 for none.
    static void SetEmergencyFd(int fd);
    // How long the crashed thread waits for the callback before the process ends.
    void SetCallbackTimeoutMs(int ms);

    bool isInstalled() const { return m_installed; }
    // Threads that hold an alternate stack from prepareThreadForCrashReports() right now.
    static int preparedThreadCount();

    // The dump name for a local time, milliseconds and pid:
    // "yyyy_MM_dd_hh_mm_ss_zzz_<pid>.dmp". Exposed for tests.
    static std::string DumpFileName(int year, int month, int day, int hour, int minute,
                                    int second, int millisecond, long pid);

private:
    bool m_installed = false;
};

} // namespace OV
