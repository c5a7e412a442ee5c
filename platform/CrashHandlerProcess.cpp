/*
 * Starts a helper program joined to this process by a socket pair and returns this side's
 * descriptor once the helper reports ready, or -1 on failure. spawnCrashHandler makes the pair,
 * spawn hands the child one end as descriptor 3, and waitForReady expects the byte 'R' on the
 * other.
 */
#include "platform/CrashHandlerProcess.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

extern char **environ;

namespace crashpad {
namespace {

constexpr int kHandlerFd = 3;
constexpr int kReadyTimeoutMs = 5000;

// Closes a descriptor at the end of the scope unless released.
struct FdOwner
{
    int fd = -1;
    ~FdOwner()
    {
        if (fd >= 0)
            close(fd);
    }
    int release()
    {
        const int out = fd;
        fd = -1;
        return out;
    }
};

bool waitForReady(int fd)
{
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
        // A signal restarts the wait with the full 5000 ms; 0 means it ran out.
        ready = poll(&p, 1, kReadyTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    char byte = 0;
    return read(fd, &byte, 1) == 1 && byte == 'R';
}

bool spawn(const QString &program, const QStringList &arguments, int handlerEnd)
{
    QList<QByteArray> args{program.toLocal8Bit()};
    for (const QString &a : arguments)
        args << a.toLocal8Bit();
    args << "--client-fd=" + QByteArray::number(kHandlerFd);
    // These pointers lead into the buffers of args, which must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 loses close-on-exec, so descriptor 3 survives into the new program.
    posix_spawn_file_actions_adddup2(&actions, handlerEnd, kHandlerFd);
    // The handler outlives the program's other files and pipes: it must not
    // keep any of them open.
    posix_spawn_file_actions_addclosefrom_np(&actions, kHandlerFd + 1);
    pid_t pid = 0;
    const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0;
}

} // namespace

int spawnCrashHandler(const QString &program, const QStringList &arguments)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return -1;
    FdOwner mine{ends[0]};
    FdOwner theirs{ends[1]};
    // dup2 onto the same number would keep close-on-exec: move it away first.
    if (theirs.fd == kHandlerFd) {
        const int moved = fcntl(theirs.fd, F_DUPFD_CLOEXEC, kHandlerFd + 1);
        if (moved < 0)
            return -1;
        close(theirs.release());
        theirs.fd = moved;
    }
    if (!spawn(program, arguments, theirs.fd))
        return -1;
    // With this copy closed, a child that exits early gives end of file at once instead of using
    // up the time-out.
    close(theirs.release());
    if (!waitForReady(mine.fd))
        return -1;
    // From here the caller owns the descriptor; the early returns above let FdOwner close it.
    return mine.release();
}

} // namespace crashpad
