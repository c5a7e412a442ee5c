/*
 * Derives folders from the executable's location by shortening paths and climbing the directory
 * tree. The two parent getters pass appDir() to static functions, which hold no state and accept
 * other paths as well.
 */
#include "app/AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QRegularExpression &exportRootPattern()
{
    // Matches the whole folder name, such as "mirevo_0a1b-2c3d-4e5f-6789"; compiled once, on first
    // use.
    static const QRegularExpression pattern("^(?:mirevo)_[0-9a-f]{4}(?:-[0-9a-f]{4}){3}$",
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The folder above, as an absolute path; the same path at the root.
QString parentOf(const QString &absoluteDir)
{
    return QFileInfo(absoluteDir).dir().absolutePath();
}

} // namespace

AppInfo::AppInfo(QObject *parent) : QObject(parent) {}

QString AppInfo::appDir() const
{
    return QCoreApplication::applicationDirPath();
}

QString AppInfo::workingDir() const
{
    return QDir::currentPath();
}

QString AppInfo::parentAppDir() const
{
    return parentAppDirOf(appDir());
}

QString AppInfo::parentMirevoDir() const
{
    return findMirevoRootDir(appDir());
}

QString AppInfo::parentAppDirOf(const QString &appDir)
{
    QString dir = QFileInfo(appDir).absoluteFilePath();
    // "/opt/player/bin" becomes "/opt/player" here and "/opt" below, while "/opt/player" gives
    // "/opt" directly.
    if (QFileInfo(dir).fileName() == "bin")
        dir = parentOf(dir);
    return parentOf(dir);
}

QString AppInfo::findMirevoRootDir(const QString &path)
{
    QString dir;
    if (path.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    else if (QFileInfo(path).isDir())
        dir = QFileInfo(path).absoluteFilePath();
    else
        dir = QFileInfo(path).absolutePath();
    // cleanPath() drops a trailing slash, with which fileName() would be empty and the first
    // folder would be missed.
    dir = QDir::cleanPath(dir);
    for (;;) {
        if (exportRootPattern().match(QFileInfo(dir).fileName()).hasMatch())
            return dir;
        const QString up = parentOf(dir);
        // The root is its own parent, which ends the climb.
        if (up == dir)
            return QString();
        dir = up;
    }
}
