#pragma once

#include <QSettings>

// The settings format of the store's files (the INI file of the external
// configuration, and the native store where it is a file).
//
// Qt's own INI writer can commit a file cut short by a full disk without an
// error. This format writes the whole new file to a temporary name beside
// the store, checks every write and the file's size, and lets Qt rename it
// over the store only when complete; otherwise the store on disk stays the
// one before the save, the handles keep their changes in memory and the
// save's status is an access error. Qt's save takes its lock file beside the
// store and reads the file again when another process changed it, so saves
// of several processes merge; the store's own lock (StoreLock) keeps that
// check true. Text and keys are Qt's INI form (IniText).
//
// A file that did not read cleanly is copied beside itself
// ("<name>.damaged-<yyyyMMdd-HHmmss>", logged) before the first save over
// it; when the copy cannot be made, nothing is written over it.
class StoreFileFormat
{
public:
    StoreFileFormat() = delete;

    // The registered format (registered on first use).
    static QSettings::Format format();
    // The format of the native store: the registry on Windows, else this one.
    static QSettings::Format nativeFormat();

    // Tests run hook with the file's name each time a store file was read,
    // before Qt notes the file's state (nullptr: nothing).
    using ReadHook = void (*)(const QString &path);
    static void setReadHookForTests(ReadHook hook);

private:
    static bool read(QIODevice &device, QSettings::SettingsMap &map);
    static bool write(QIODevice &device, const QSettings::SettingsMap &map);
    // Keeps the damaged text read from path beside it, once; false when the
    // copy could not be written.
    static bool keepDamagedCopy(const QString &path);
};
