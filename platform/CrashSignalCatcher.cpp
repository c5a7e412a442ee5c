#include "platform/CrashSignalCatcher.h"

#include "platform/CrashReport.h"

#include <QByteArray>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef VZ_PROGRAM_VERSION
#define VZ_PROGRAM_VERSION "unknown"
#endif

namespace crashpad {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kMaxFrames = 64;
// Time the signal handler may spend sending; past it the report is cut short.
constexpr long kSendBudgetMs = 4000;
// Hard limit for the whole handler: should unwinding or reading the memory
// map block (a lock held by the crashed code), SIGALRM's default action ends
// the process.
constexpr unsigned kWatchdogSeconds = 8;

// Written once by installCrashSignalCatcher before any handler can run; only
// read afterwards.
int g_socket = -1;
std::atomic<int> g_reporting{0};
alignas(16) char g_altStack[128 * 1024];
char g_mapsBuffer[8192];

// A fixed-size line composer for the signal handler: no allocation.
struct Line
{
    char text[256];
    size_t length = 0;

    void add(const char *s)
    {
        while (*s && length < sizeof(text))
            text[length++] = *s++;
    }
    void addDecimal(long long value)
    {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        if (negative)
            add("-");
        while (n > 0 && length < sizeof(text))
            text[length++] = digits[--n];
    }
    void addHex(unsigned long long value)
    {
        static const char hex[] = "0123456789abcdef";
        char digits[20];
        int n = 0;
        do {
            digits[n++] = hex[value & 0xf];
            value >>= 4;
        } while (value != 0);
        add("0x");
        while (n > 0 && length < sizeof(text))
            text[length++] = digits[--n];
    }
};

long monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Sends everything before the deadline, or gives up. The socket is
// non-blocking, so a full or stuck peer costs at most the deadline.
bool sendAll(const char *data, size_t size, long deadlineMs)
{
    while (size > 0) {
        const ssize_t sent = send(g_socket, data, size, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            size -= size_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const long left = deadlineMs - monotonicMs();
            if (left <= 0)
                return false;
            pollfd p{g_socket, POLLOUT, 0};
            poll(&p, 1, int(left));
            continue;
        }
        return false;
    }
    return true;
}

bool sendLine(const Line &line, long deadlineMs)
{
    return sendAll(line.text, line.length, deadlineMs);
}

void sendField(const char *key, long long value, long deadlineMs)
{
    Line line;
    line.add(key);
    line.add(": ");
    line.addDecimal(value);
    line.add("\n");
    sendLine(line, deadlineMs);
}

void sendBacktrace(long deadlineMs)
{
    void *frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    Line title;
    title.add("backtrace:\n");
    sendLine(title, deadlineMs);
    for (int i = 0; i < count; ++i) {
        Line line;
        line.addHex(reinterpret_cast<uintptr_t>(frames[i]));
        line.add("\n");
        if (!sendLine(line, deadlineMs))
            return;
    }
}

void sendMemoryMap(long deadlineMs)
{
    Line title;
    title.add("maps:\n");
    if (!sendLine(title, deadlineMs))
        return;
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    for (;;) {
        const ssize_t n = read(fd, g_mapsBuffer, sizeof(g_mapsBuffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !sendAll(g_mapsBuffer, size_t(n), deadlineMs))
            break;
    }
    close(fd);
}

void armWatchdog()
{
    struct sigaction alarmAction
    {
    };
    alarmAction.sa_handler = SIG_DFL;
    sigemptyset(&alarmAction.sa_mask);
    sigaction(SIGALRM, &alarmAction, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    alarm(kWatchdogSeconds);
}

// Back to the default action, so that the process ends by the same signal
// once the handler returns (a fault re-executes, a raised signal is pending).
void endWithDefault(int signal)
{
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

void onFatalSignal(int signal, siginfo_t *info, void *)
{
    if (g_reporting.fetch_add(1) != 0) {
        // Another thread is already reporting and will end the process; wait
        // for it, bounded by its own watchdog.
        timespec pause{kWatchdogSeconds + 2, 0};
        nanosleep(&pause, nullptr);
        endWithDefault(signal);
        return;
    }
    armWatchdog();
    const long deadline = monotonicMs() + kSendBudgetMs;

    Line marker;
    marker.add(kCrashMarker);
    sendLine(marker, deadline);
    sendField("signal", signal, deadline);
    sendField("code", info ? info->si_code : 0, deadline);
    Line address;
    address.add("address: ");
    address.addHex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
    address.add("\n");
    sendLine(address, deadline);
    sendField("tid", static_cast<long long>(syscall(SYS_gettid)), deadline);
    sendField("time", static_cast<long long>(time(nullptr)), deadline);
    sendBacktrace(deadline);
    sendMemoryMap(deadline);
    shutdown(g_socket, SHUT_WR);

    endWithDefault(signal);
}

QByteArray helloMessage()
{
    QByteArray hello(kHelloMarker);
    hello += "pid: " + QByteArray::number(qint64(getpid())) + "\n";
    hello += "executable: " + QFileInfo("/proc/self/exe").symLinkTarget().toUtf8() + "\n";
    hello += "version: " VZ_PROGRAM_VERSION "\n";
    return hello;
}

} // namespace

bool installCrashSignalCatcher(int socketFd)
{
    if (socketFd < 0 || g_socket >= 0)
        return false;
    const int flags = fcntl(socketFd, F_GETFL);
    if (flags < 0 || fcntl(socketFd, F_SETFL, flags | O_NONBLOCK) < 0)
        return false;
    g_socket = socketFd;

    // The first backtrace() loads the unwinder; do it now, not in the handler.
    void *warmUp[2];
    backtrace(warmUp, 2);

    // Best effort: a report without the greeting still makes a dump.
    const QByteArray hello = helloMessage();
    sendAll(hello.constData(), size_t(hello.size()), monotonicMs() + kSendBudgetMs);

    stack_t altStack{};
    altStack.ss_sp = g_altStack;
    altStack.ss_size = sizeof(g_altStack);
    sigaltstack(&altStack, nullptr);

    struct sigaction action
    {
    };
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigfillset(&action.sa_mask);
    sigdelset(&action.sa_mask, SIGALRM);
    for (int signal : kFatalSignals) {
        if (sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    return true;
}

} // namespace crashpad
