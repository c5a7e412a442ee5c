#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// One directory level as the tree hash sees it: the regular files and the
// sub-folders that QDir::entryInfoList gives with QDir::Files (or
// QDir::Dirs) | QDir::NoSymLinks | QDir::Readable | QDir::NoDotAndDotDot,
// sorted by QDir::Name. Hidden entries, symbolic links and special files
// are left out.
//
// QDir builds a QFileInfo and a local QDateTime for every entry, which costs
// several times the system calls themselves on a day of thousands of
// recording folders; on Unix the listing is read with readdir/fstatat
// instead, with the same selection and order.
class DirectoryListing
{
public:
    struct File
    {
        QString name;
        qint64 mtimeSecs = 0; // whole seconds since the epoch, as QFileInfo gives them
        qint64 size = 0;
    };

    enum class Detail {
        // Names, sizes, modification times; every entry checked as
        // QDir::Readable checks it.
        Full,
        // Names and kinds only: besides the directory read, one access test
        // per entry, so that it selects exactly the entries of a full one.
        NamesOnly,
    };

    bool ok = false; // the directory could be opened
    qint64 dirMtimeSecs = 0;
    QList<File> files; // sorted by name
    QStringList dirs;  // sorted by name

    static DirectoryListing read(const QString &dirPath, Detail detail);
    // The same through QDir::entryInfoList: the listing on other systems, and
    // the reference the fast one is held to.
    static DirectoryListing readWithQDir(const QString &dirPath);
};
