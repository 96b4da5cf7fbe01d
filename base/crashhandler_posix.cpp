#include "base/crashhandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <system_error>
#include <thread>

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

namespace OV {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr size_t kPathMax = 1024;
constexpr size_t kAltStackBytes = 128 * 1024;

// Everything the signal handler reads is prepared at install time; it allocates nothing.
char g_dumpFolder[kPathMax];
CrashHandler::Callback g_callback = nullptr;
std::atomic<int> g_emergencyFd{-1};
std::atomic<CrashHandlerPosix *> g_installed{nullptr};
std::atomic<bool> g_handling{false};
long g_utcOffsetSeconds = 0;
pthread_t g_installingThread;
// The handler writes one message (flag byte, path, NUL) to the watcher and waits for one byte
// back; pipe writes of less than PIPE_BUF bytes arrive whole.
int g_toWatcher[2] = {-1, -1};
int g_fromWatcher[2] = {-1, -1};
std::atomic<int> g_callbackTimeoutMs{3000};
std::thread g_watcher;
pthread_t g_watcherThread;
struct sigaction g_previous[kSignalCount];
std::atomic<int> g_preparedThreads{0};

// The calling thread's own alternate signal stack, with a guard page below it, given back
// when the thread ends. A sanitizer may have set one of its own before: that one is put back
// first, as the sanitizer frees whatever stack a thread holds when it ends.
struct ThreadAltStack
{
    void *memory = nullptr;
    size_t bytes = 0;
    stack_t previous;

    bool prepare()
    {
        if (memory)
            return true;
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        const size_t total = kAltStackBytes + page;
        void *mapped = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (mapped == MAP_FAILED)
            return false;
        ::mprotect(mapped, page, PROT_NONE);
        stack_t stack;
        std::memset(&stack, 0, sizeof(stack));
        stack.ss_sp = static_cast<char *>(mapped) + page;
        stack.ss_size = kAltStackBytes;
        std::memset(&previous, 0, sizeof(previous));
        if (::sigaltstack(&stack, &previous) != 0) {
            ::munmap(mapped, total);
            return false;
        }
        memory = mapped;
        bytes = total;
        ++g_preparedThreads;
        return true;
    }

    ~ThreadAltStack()
    {
        if (!memory)
            return;
        // The stack that was set before, or none (its flags say SS_DISABLE then).
        ::sigaltstack(&previous, nullptr);
        ::munmap(memory, bytes);
        --g_preparedThreads;
    }
};

thread_local ThreadAltStack t_altStack;

// Small async-signal-safe text buffer.
struct Buf
{
    char data[2048];
    size_t len = 0;

    void put(const char *s)
    {
        while (*s && len + 1 < sizeof(data))
            data[len++] = *s++;
        data[len] = 0;
    }
    void putNum(unsigned long long v, int width = 0)
    {
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = char('0' + v % 10);
            v /= 10;
        } while (v && n < 23);
        while (n < width && n < 23)
            tmp[n++] = '0';
        while (n > 0 && len + 1 < sizeof(data))
            data[len++] = tmp[--n];
        data[len] = 0;
    }
    void putHex(unsigned long long v)
    {
        put("0x");
        char tmp[17];
        int n = 0;
        do {
            tmp[n++] = "0123456789abcdef"[v & 0xf];
            v >>= 4;
        } while (v && n < 16);
        while (n > 0 && len + 1 < sizeof(data))
            data[len++] = tmp[--n];
        data[len] = 0;
    }
};

void writeAll(int fd, const char *data, size_t len)
{
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        len -= size_t(n);
    }
}

struct Civil
{
    int year, month, day, hour, minute, second, millisecond;
};

// Local time from the clock without localtime(), which may take locks. The offset to UTC was
// read at install time; a daylight-saving change since then shifts the stamp by an hour.
Civil localNow()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    long long secs = static_cast<long long>(ts.tv_sec) + g_utcOffsetSeconds;
    long long days = secs / 86400;
    long long rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Days since 1970-01-01 to a civil date (H. Hinnant's algorithm).
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
    return Civil{int(y), int(m), int(d), int(rem / 3600), int(rem % 3600 / 60), int(rem % 60),
                 int(ts.tv_nsec / 1000000)};
}

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "?";
    }
}

void putStamp(Buf &b, const Civil &c)
{
    b.putNum(unsigned(c.year), 4);
    b.put("-");
    b.putNum(unsigned(c.month), 2);
    b.put("-");
    b.putNum(unsigned(c.day), 2);
    b.put(" ");
    b.putNum(unsigned(c.hour), 2);
    b.put(":");
    b.putNum(unsigned(c.minute), 2);
    b.put(":");
    b.putNum(unsigned(c.second), 2);
    b.put(".");
    b.putNum(unsigned(c.millisecond), 3);
}

void restoreDefaults()
{
    for (int sig : kSignals) {
        struct sigaction dfl;
        std::memset(&dfl, 0, sizeof(dfl));
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
    }
}

void onFatalSignal(int sig, siginfo_t *info, void *)
{
    // A second fault while handling the first (or on another thread) ends the process.
    if (g_handling.exchange(true)) {
        restoreDefaults();
        ::raise(sig);
        return;
    }

    const Civil now = localNow();
    Buf path;
    path.put(g_dumpFolder);
    path.put("/");
    path.putNum(unsigned(now.year), 4);
    path.put("_");
    path.putNum(unsigned(now.month), 2);
    path.put("_");
    path.putNum(unsigned(now.day), 2);
    path.put("_");
    path.putNum(unsigned(now.hour), 2);
    path.put("_");
    path.putNum(unsigned(now.minute), 2);
    path.put("_");
    path.putNum(unsigned(now.second), 2);
    path.put("_");
    path.putNum(unsigned(now.millisecond), 3);
    path.put("_");
    path.putNum(static_cast<unsigned long long>(::getpid()));
    path.put(".dmp");

    const int fd = ::open(path.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        Buf head;
        head.put("OVDUMP 1\nsignal: ");
        head.putNum(unsigned(sig));
        head.put(" ");
        head.put(signalName(sig));
        head.put("\ncode: ");
        head.putNum(static_cast<unsigned long long>(info ? info->si_code : 0));
        head.put("\naddress: ");
        head.putHex(reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr));
        head.put("\npid: ");
        head.putNum(static_cast<unsigned long long>(::getpid()));
        head.put("\ntime: ");
        putStamp(head, now);
        head.put("\nbacktrace:\n");
        writeAll(fd, head.data, head.len);
        void *frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }

    const int logFd = g_emergencyFd.load();
    if (logFd >= 0) {
        Buf line;
        putStamp(line, now);
        line.put("[ERROR]:!!!Crash happens, file:");
        line.put(path.data);
        line.put("\r\n");
        writeAll(logFd, line.data, line.len);
    }

    // The callback may need the heap, locks and Qt, none of which is safe here (the fault may
    // have struck inside malloc); a thread that did not crash runs it, for a bounded time.
    // A fault on the watcher itself has nobody left to wait for.
    if (g_toWatcher[1] >= 0 && !(g_watcher.joinable() && ::pthread_equal(::pthread_self(), g_watcherThread))) {
        Buf message;
        message.put(::pthread_equal(::pthread_self(), g_installingThread) ? "1" : "0");
        message.put(path.data);
        writeAll(g_toWatcher[1], message.data, message.len + 1);
        struct pollfd reply;
        reply.fd = g_fromWatcher[0];
        reply.events = POLLIN;
        reply.revents = 0;
        while (::poll(&reply, 1, g_callbackTimeoutMs.load()) < 0 && errno == EINTR) {
        }
    }

    // Let the default action end the process, with the usual exit status and core rules.
    restoreDefaults();
    ::raise(sig);
}

void watch()
{
    char message[kPathMax + 2];
    for (;;) {
        size_t len = 0;
        // One message ends with its NUL; end of file means the handler was uninstalled.
        for (;;) {
            char c;
            const ssize_t n = ::read(g_toWatcher[0], &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            if (c == 0)
                break;
            if (len + 1 < sizeof(message))
                message[len++] = c;
        }
        message[len] = 0;
        if (len > 0 && g_callback)
            g_callback(std::string(message + 1), message[0] == '1');
        const char done = 1;
        writeAll(g_fromWatcher[1], &done, 1);
    }
}

void closePipe(int fds[2])
{
    for (int i = 0; i < 2; ++i) {
        if (fds[i] >= 0)
            ::close(fds[i]);
        fds[i] = -1;
    }
}

} // namespace

bool prepareThreadForCrashReports()
{
    return t_altStack.prepare();
}

int CrashHandlerPosix::preparedThreadCount()
{
    return g_preparedThreads.load();
}

CrashHandlerPosix::CrashHandlerPosix() = default;

CrashHandlerPosix::~CrashHandlerPosix()
{
    Uninstall();
}

std::string CrashHandlerPosix::DumpFileName(int year, int month, int day, int hour, int minute,
                                            int second, int millisecond, long pid)
{
    char name[96];
    std::snprintf(name, sizeof(name), "%4.4d_%2.2d_%2.2d_%2.2d_%2.2d_%2.2d_%3.3d_%ld.dmp", year,
                  month, day, hour, minute, second, millisecond, pid);
    return name;
}

bool CrashHandlerPosix::Install(const std::string &dumpFolder, Callback callback)
{
    if (m_installed || dumpFolder.size() >= kPathMax - 64)
        return false;
    CrashHandlerPosix *expected = nullptr;
    if (!g_installed.compare_exchange_strong(expected, this))
        return false;

    std::memcpy(g_dumpFolder, dumpFolder.c_str(), dumpFolder.size() + 1);
    g_callback = callback;
    g_handling = false;
    g_installingThread = ::pthread_self();

    // The watcher and its pipes exist before any crash; the handler only writes and polls.
    if (callback && ::pipe2(g_toWatcher, O_CLOEXEC) == 0) {
        if (::pipe2(g_fromWatcher, O_CLOEXEC) == 0) {
            try {
                g_watcher = std::thread(watch);
                g_watcherThread = g_watcher.native_handle();
            } catch (const std::system_error &) {
                // Without a watcher the dump and the emergency line are still written.
                closePipe(g_fromWatcher);
                closePipe(g_toWatcher);
            }
        } else {
            closePipe(g_toWatcher);
        }
    }

    const time_t now = ::time(nullptr);
    struct tm local;
    ::localtime_r(&now, &local);
    g_utcOffsetSeconds = local.tm_gmtoff;

    // backtrace() loads its unwinder on first use; do that here, not in the handler.
    void *frames[4];
    ::backtrace(frames, 4);

    prepareThreadForCrashReports();

    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_sigaction = onFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
    m_installed = true;
    return true;
}

void CrashHandlerPosix::Uninstall()
{
    if (!m_installed)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    if (g_watcher.joinable()) {
        ::close(g_toWatcher[1]);
        g_toWatcher[1] = -1;
        g_watcher.join();
    }
    closePipe(g_toWatcher);
    closePipe(g_fromWatcher);
    g_callback = nullptr;
    g_dumpFolder[0] = 0;
    g_emergencyFd = -1;
    g_installed = nullptr;
    m_installed = false;
}

void CrashHandlerPosix::SetEmergencyFd(int fd)
{
    g_emergencyFd = fd;
}

void CrashHandlerPosix::SetCallbackTimeoutMs(int ms)
{
    g_callbackTimeoutMs = ms;
}

} // namespace OV
