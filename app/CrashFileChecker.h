#pragma once

#include <QObject>
#include <QString>

// The crash-dump check of the start-up: keeps the newest dump that the crash
// handler left in the crash database, deletes the older ones with their
// ".meta" twins, and offers the kept one in the crash-report dialog. GUI
// thread, once per start.
class CrashFileChecker : public QObject
{
    Q_OBJECT
public:
    static void checkCrashFiles();
    // Deletes the ".meta" twin of a path ending in ".dmp" (any case).
    static void removeMetaFile(const QString &dumpPath);
    // Opens the crash-report dialog for the dump, non-modal, above the other
    // windows. The dialog is not deleted when it closes.
    static void showReporter(const QString &dumpFileName, const QString &dumpPath);
};
