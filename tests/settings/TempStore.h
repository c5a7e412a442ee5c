#pragma once

#include <QString>
#include <QTemporaryDir>

#include <ostream>

// The two backing stores of the settings store.
enum class Backing { Ini, Native };
std::ostream &operator<<(std::ostream &out, Backing backing);

// A settings store in a temporary configuration folder: the INI file of the
// external configuration below it, or the native store redirected into it,
// and HOME (the per-user folder) moved there too. Restores all on
// destruction. Never touches the user's real store.
class TempStore
{
public:
    explicit TempStore(Backing backing);
    ~TempStore();
    TempStore(const TempStore &) = delete;
    TempStore &operator=(const TempStore &) = delete;

    // Folder that holds everything of this store.
    QString root() const { return m_dir.path(); }
    // The file that holds the store.
    QString storeFile() const;
    // The store file's text as it is on disk now.
    QByteArray storeFileText() const;
    // Points the backing store below folder instead (which may be unusable).
    void moveStoreTo(const QString &folder);

private:
    QTemporaryDir m_dir;
    Backing m_backing;
    QString m_base;
    QByteArray m_previousHome;
    QString m_previousBaseDir;
    bool m_previousPortable = false;
};
