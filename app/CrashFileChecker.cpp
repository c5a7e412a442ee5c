#include "app/CrashFileChecker.h"

#include "app/DumpSender.h"
#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"
#include "app/ReporterWidget.h"
#include "app/base/UserFolder.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>

namespace {

// Dumps of the database and its sub-folders, in the walk's order. A "new"
// folder holds dumps the handler is still writing; only folders inside the
// database count, so that a home folder named "new" hides nothing.
QList<QFileInfo> collectDumps(const QString &folder)
{
    QList<QFileInfo> dumps;
    const QDir database(folder);
    QDirIterator it(folder, {"*.dmp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        if (!("/" + database.relativeFilePath(file.absoluteFilePath())).contains("/new/"))
            dumps << file;
    }
    return dumps;
}

void deleteDump(const QFileInfo &dump)
{
    CrashFileChecker::removeMetaFile(dump.absoluteFilePath());
    QFile::remove(dump.absoluteFilePath());
}

} // namespace

void CrashFileChecker::checkCrashFiles()
{
    const QString folder = crashDatabasePath();
    logMessage("[INFO] Crash File checker :: directory + " + folder);
    const QList<QFileInfo> dumps = collectDumps(folder);
    if (dumps.isEmpty())
        return;

    if (Http_singleton::instance()->deleteCrashDumpsSilently()) {
        for (const QFileInfo &dump : dumps)
            deleteDump(dump);
        return;
    }

    QFileInfo newest = dumps.first();
    for (const QFileInfo &dump : dumps) {
        if (dump.lastModified() > newest.lastModified())
            newest = dump;
    }
    if (!QFile::exists(newest.absoluteFilePath()))
        return;
    for (const QFileInfo &dump : dumps) {
        if (dump.absoluteFilePath() != newest.absoluteFilePath())
            deleteDump(dump);
    }
    showReporter(newest.fileName(), newest.absoluteFilePath());
}

void CrashFileChecker::removeMetaFile(const QString &dumpPath)
{
    DumpSender::removeFile(dumpPath);
}

void CrashFileChecker::showReporter(const QString &dumpFileName, const QString &dumpPath)
{
    // Lives on its own, like a top-level window: nothing owns or deletes it.
    auto *reporter = new ReporterWidget(dumpFileName, dumpPath);
    reporter->setWindowFlag(Qt::WindowStaysOnTopHint);
    reporter->show();
}
