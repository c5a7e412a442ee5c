#pragma once

#include <QSettings>
#include <QString>

// The store's file on disk, in Qt's INI form (IniText), read whole and
// written whole or not at all (an atomic save file with checked writes:
// a full disk or a size limit leaves the earlier file as it was).
//
// A file that did not read cleanly is copied beside itself
// ("<name>.damaged-<yyyyMMdd-HHmmss>", logged) before the first write over
// it; when the copy cannot be made, nothing is written over it.
class StoreFile
{
public:
    StoreFile() = delete;

    // The keys of path into *keys (none when there is no file). False, logged,
    // when a file is there but cannot be read.
    static bool read(const QString &path, QSettings::SettingsMap *keys);
    // Replaces path with the keys; false, logged, when the file stays as it was.
    static bool write(const QString &path, const QSettings::SettingsMap &keys);

    // Tests run hook with the file's name each time a store file was read
    // (nullptr: nothing).
    using ReadHook = void (*)(const QString &path);
    static void setReadHookForTests(ReadHook hook);

private:
    // Keeps the damaged text read from path beside it, once; false when the
    // copy could not be written.
    static bool keepDamagedCopy(const QString &path);
};
