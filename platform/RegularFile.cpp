/*
 * Opens a path only if it is a regular file, and tells when something else stands there. On Unix
 * the path is opened first and the type read from the descriptor, so the check applies to the very
 * object that will be read; elsewhere QFileInfo checks the path before the open.
 */
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

const char kNotRegular[] = "not a regular file";

} // namespace

#ifdef Q_OS_UNIX

bool openRegularFileForReading(QFile &file, const QString &path, QString *error)
{
    // O_NONBLOCK makes the open of a FIFO return at once; a regular file
    // ignores it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(error, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(error, QLatin1String(kNotRegular));
    }
    // The flag was needed for the open only; later reads get the ordinary blocking mode.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // On success the QFile owns the descriptor and closes it; until then each failure path closes
    // it here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(error, file.errorString());
    }
    return true;
}

bool isPresentButNotRegularFile(const QString &path)
{
    struct stat st;
    // stat follows links, so a dangling one fails and counts as nothing there.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

#else

bool openRegularFileForReading(QFile &file, const QString &path, QString *error)
{
    if (!QFileInfo(path).isFile())
        return fail(error, QLatin1String(kNotRegular));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, file.errorString());
    return true;
}

bool isPresentButNotRegularFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile();
}

#endif
