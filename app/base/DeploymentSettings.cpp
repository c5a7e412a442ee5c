/*
 * Finds the settings file on first use, keeps it open as a QSettings object and answers lookups
 * from it. All state sits in one shared object, and each public method that touches it takes its
 * mutex, so calls may come from several threads. The outcome of the search is kept, even when no
 * file was found, until setPathOverride() discards it.
 */
#include "app/base/DeploymentSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

#include <cctype>
#include <memory>

namespace {

const char kFileName[] = "deployment.ini";

struct State
{
    QMutex mutex;
    QString overridePath;
    bool loaded = false;
    QString path;
    std::unique_ptr<QSettings> settings; // guarded by mutex
};

State &state()
{
    static State s;
    return s;
}

QString findFile()
{
    QStringList candidates;
    // applicationDirPath() needs the application object; without one, only the home folder is
    // searched.
    if (QCoreApplication::instance())
        candidates << QCoreApplication::applicationDirPath() + "/" + kFileName;
    candidates << QDir::homePath() + "/.VEDavaza/" + kFileName;
    for (const QString &c : candidates) {
        if (QFileInfo(c).isFile())
            return c;
    }
    return {};
}

// Caller holds the mutex.
void ensureLoaded(State &s)
{
    if (s.loaded)
        return;
    // Set before the search, so that a missing file is not looked for again on each call.
    s.loaded = true;
    s.path = s.overridePath.isEmpty() ? findFile() : s.overridePath;
    if (!s.path.isEmpty())
        s.settings = std::make_unique<QSettings>(s.path, QSettings::IniFormat);
}

} // namespace

QString DeploymentSettings::value(const QString &key)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    ensureLoaded(s);
    if (!s.settings)
        return {};
    return s.settings->value(key).toString();
}

QByteArray DeploymentSettings::hexValue(const QString &key)
{
    // value() takes the mutex itself and releases it again, so none is held here.
    const QByteArray text = value(key).trimmed().toLatin1();
    if (text.isEmpty() || text.size() % 2 != 0)
        return {};
    // fromHex() skips invalid characters, so they are refused beforehand: "0aFF" gives two bytes,
    // "0aFG" none.
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    }
    return QByteArray::fromHex(text);
}

QString DeploymentSettings::path()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    ensureLoaded(s);
    return s.path;
}

void DeploymentSettings::setPathOverride(const QString &path)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.overridePath = path;
    // The next lookup loads the new file.
    s.loaded = false;
    s.settings.reset();
    s.path.clear();
}
