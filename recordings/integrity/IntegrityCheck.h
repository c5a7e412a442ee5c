#pragma once

#include "recordings/integrity/DigestPool.h"
#include "recordings/integrity/ManifestEntries.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

// Checks one day folder of a recording export against its encrypted SHA-256
// manifest "hash.json" on a thread of its own. The object lives on the GUI
// thread; its signals are emitted from the check thread and so reach GUI
// objects queued. Every run ends with exactly one end_check.
class IntegrityCheck : public QThread
{
    Q_OBJECT

public:
    // dayFolder: the export root, "/" and the day (yyyy-MM-dd).
    explicit IntegrityCheck(const QString &dayFolder);
    // Stops a running check (its hashing within a block) and waits for it.
    ~IntegrityCheck() override;

    // Files that never count: the program's own index files, the manifest,
    // the snapshot caches and hidden files.
    static bool is_excluded_file(const QFileInfo &file);
    // Sub-folders whose content never counts (".ztindex" and other hidden
    // folders).
    static bool is_hidden_entry(const QFileInfo &folder);

    // Where a manifest entry's relative "path" lies: the day folder, "/" and
    // the path, with "\" read as a separator. Empty when the path is empty,
    // absolute (also in drive-letter or UNC form) or holds a ".." segment, so
    // that no entry can make the check read a file outside the day folder.
    static QString resolve_entry_path(const QString &dayFolder, const QString &relativePath);
    // A manifest entry's "absolutepath", cleaned and with "\" read as a
    // separator, when it lies inside the day folder; empty for every other,
    // so that a path of the exporting machine or outside the day is never
    // opened.
    static QString absolute_entry_path(const QString &dayFolder, const QString &absolutePath);

    // The files that count below folder, counted or listed (absolute paths).
    // Both give nothing once a stop was requested.
    int count_files(const QString &folder) const;
    QStringList list_files(const QString &folder) const;

    // The manifest's top-level array; empty when the file is missing, cannot
    // be decrypted or is not a JSON array.
    static QJsonArray get_json_array(const QString &manifestPath);

public slots:
    void user_stop();

signals:
    void hash_file_found(bool found);
    void file_count(int count);
    void start_check();
    void file_count_check(bool sameCount);
    void begin_check_file(const QString &file);
    void end_check_file(const QString &file, bool ok);
    void end_check(bool valid);

protected:
    void run() override;

private:
    struct ManifestRead
    {
        ManifestEntries entries;
        bool undecryptable = false; // the file exists and did not decrypt
    };
    // get_json_array in two halves, the entries packed: the reading, which
    // may run on another thread, and its log line.
    static ManifestRead read_manifest(const QString &manifestPath);
    static void log_manifest_read(const QString &manifestPath, const ManifestRead &read);
    // count_files of one folder without its sub-folders, which it appends
    // to subFolders (those that count); and of a folder and everything below
    // it on the calling thread.
    int count_folder(const QString &folder, QStringList *subFolders) const;
    int count_below(const QString &folder) const;

    void check_integrity();
    // Which file an entry names, in the order of the rules: its absolute path
    // inside the day when that exists, else its relative path.
    struct EntryTarget
    {
        enum Kind { Absolute, Relative, NoRelativePath, OutsideDay, Missing } kind;
        QString path; // empty unless Absolute or Relative
    };
    EntryTarget entry_target(const QString &absolutePath, const QString &relativePath) const;
    void check_entries(const ManifestEntries &entries);
    // The next manifest entry queued for hashing when it has a "file" and an
    // "absolutepath" (entries without either are passed over without a
    // signal): true when it was. Its texts are read again from the manifest
    // when its turn comes (a second cursor), so that the window ahead holds
    // no copies of them.
    bool queue_entry(ManifestEntries::Cursor &queueing, DigestPool &pool) const;
    // One entry: true when its digest matched. Logs its own failure.
    bool check_entry(const ManifestEntries::Entry &entry, const DigestPool::Result &digest);
    bool check_digest(const QString &path, const QString &sha256, const QString &openError,
                      const DigestPool::Result &digest);
    void invalid_integrity(const ManifestEntries &entries, const QStringList &files) const;

    const QString m_dayFolder;
    // Touched only by the check thread once it runs.
    bool m_valid = true;
    // Set from the GUI thread, polled by the check thread on every folder,
    // after the count and before every manifest entry, and by the hashing
    // threads before every file and every block.
    std::atomic<bool> m_stop{false};
};
