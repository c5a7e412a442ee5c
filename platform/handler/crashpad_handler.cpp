// The crash handler program. The client starts it with one end of a socket
// pair; it waits for the other end to close. A process that ended normally
// sent only its greeting; a crashed one sent its report first, which becomes
// a dump with its ".meta" twin under the database folder.
#include "platform/CrashReport.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cerrno>
#include <csignal>

#include <unistd.h>

namespace {

// The report holds the memory map; past this the rest is dropped.
constexpr qsizetype kMaxReportBytes = 64 * 1024 * 1024;

struct Options
{
    QString database;
    QString metrics;
    int clientFd = -1;
};

Options parseOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith("--database="))
            options.database = arg.mid(11);
        else if (arg.startsWith("--metrics-dir="))
            options.metrics = arg.mid(14);
        else if (arg.startsWith("--client-fd="))
            options.clientFd = arg.mid(12).toInt();
    }
    return options;
}

QByteArray readUntilClosed(int fd)
{
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (data.size() < kMaxReportBytes)
            data.append(buffer, n);
    }
    return data;
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parseOptions(argc, argv);
    if (options.database.isEmpty() || options.clientFd < 0)
        return 2;
    // Outlive the client: its terminal's signals and its death must not end
    // the handler before the dump is written.
    setsid();
    signal(SIGPIPE, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGINT, SIG_IGN);

    QDir().mkpath(options.database);
    if (!options.metrics.isEmpty())
        QDir().mkpath(options.metrics);
    // Tells the client the handler is in place.
    if (write(options.clientFd, "R", 1) != 1)
        return 1;

    const crashpad::CrashReport report = crashpad::parseCrashReport(readUntilClosed(options.clientFd));
    close(options.clientFd);
    if (!report.crashed)
        return 0;
    return crashpad::writeDumpFiles(options.database, report).isEmpty() ? 1 : 0;
}
