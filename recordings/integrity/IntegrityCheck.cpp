/*
 * Compares a day folder with its manifest in two stages: the number of files against the number of
 * entries, then, only when those agree, the SHA-256 of the files named, up to the first failure.
 * Counting and hashing are spread over other threads, while the check thread alone emits the
 * signals and changes m_valid. In a run m_valid only turns false and m_stop only true, and nothing
 * sets them back, so one object serves one run. Counting and listing apply the same exclusions,
 * because the listing has to explain a mismatch the count found.
 */
#include "recordings/integrity/IntegrityCheck.h"

#include "app/base/ComponentLog.h"
#include "app/base/Logging.h"
#include "recordings/format/Encrypt.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <deque>

namespace {

// Must stay above componentLog, which is built from it: statics of one file are initialised from
// top to bottom.
const QString kLogPrefix = QStringLiteral("Integrity check :: ");
const ComponentLog componentLog(kLogPrefix);

// Hidden entries are listed too: the exclusions decide what counts.
QFileInfoList folderEntries(const QString &folder, QDir::Filters kind)
{
    return QDir(folder).entryInfoList(kind | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

IntegrityCheck::IntegrityCheck(const QString &dayFolder) : m_dayFolder(dayFolder) {}

IntegrityCheck::~IntegrityCheck()
{
    // Set before the wait, which would otherwise last until the whole day was checked. The thread
    // uses this object's members, so it has to end before they go.
    m_stop.exchange(true);
    wait();
}

bool IntegrityCheck::is_excluded_file(const QFileInfo &file)
{
    const QString name = file.fileName();
    if (name == QLatin1String("index.ztnfo") || name == QLatin1String("hash.json") ||
        name == QLatin1String("ztvideoindex.json"))
        return true;
    // A prefix match, so any ending after it is excluded too.
    if (name.startsWith(QLatin1String("ztindex_cache")))
        return true;
    // Both tests are needed: on Windows a leading dot does not hide a file, and a hidden file need
    // not have one.
    return name.startsWith('.') || file.isHidden();
}

bool IntegrityCheck::is_hidden_entry(const QFileInfo &folder)
{
    return folder.fileName().startsWith('.') || folder.isHidden();
}

QString IntegrityCheck::resolve_entry_path(const QString &dayFolder, const QString &relativePath)
{
    // The manifest comes from a Windows server: "\" separates folders there.
    const QString path = QString(relativePath).replace('\\', '/');
    // Tested after the separators were turned, so that "\\host\x" is seen as "//host/x" and
    // refused.
    if (path.isEmpty() || path.startsWith('/') || QDir::isAbsolutePath(path))
        return {};
    // Outside Windows QDir takes "C:/x" for a relative path, and "C:x" is not absolute on Windows
    // either, so drive letters are refused by their form.
    static const QRegularExpression driveLetter(QStringLiteral("^[A-Za-z]:"));
    if (driveLetter.match(path).hasMatch())
        return {};
    // Whole segments are compared: "a/../b" is refused, "a..b/c" is a plain name and passes.
    if (path.split('/').contains(QLatin1String("..")))
        return {};
    return dayFolder + "/" + path;
}

QString IntegrityCheck::absolute_entry_path(const QString &dayFolder, const QString &absolutePath)
{
    if (absolutePath.isEmpty())
        return {};
    // Cleaning folds ".." away before the prefix is compared: with the day "/e/day", "/e/day/../x"
    // becomes "/e/x" and is refused.
    const QString path = QDir::cleanPath(QString(absolutePath).replace('\\', '/'));
    const QString day = QDir::cleanPath(QString(dayFolder).replace('\\', '/'));
    // The added "/" keeps "/e/day2/a" from passing as inside "/e/day". An empty day is refused
    // because its prefix would be "/" alone, which begins every absolute Unix path.
    if (!QDir::isAbsolutePath(path) || day.isEmpty() || !path.startsWith(day + "/"))
        return {};
    return path;
}

int IntegrityCheck::count_files(const QString &folder) const
{
    // A day holds a folder a minute: they are counted side by side on the
    // thread pool, each by one task, in one listing each.
    QStringList subFolders;
    // Fills subFolders before the map below uses it. Two files here and sub-folders holding 3 and
    // 4 give 2 + 7 = 9. The order in which the sums arrive does not matter.
    const int here = count_folder(folder, &subFolders);
    return here + QtConcurrent::blockingMappedReduced<int>(
                      subFolders, [this](const QString &sub) { return count_below(sub); },
                      [](int &total, int count) { total += count; });
}

int IntegrityCheck::count_below(const QString &folder) const
{
    QStringList subFolders;
    int count = count_folder(folder, &subFolders);
    // Recurses on the calling thread, so that no pool task has to wait for other pool tasks.
    for (const QString &sub : std::as_const(subFolders))
        count += count_below(sub);
    return count;
}

int IntegrityCheck::count_folder(const QString &folder, QStringList *subFolders) const
{
    // A stop makes the total too small rather than marking it, so the caller must look at m_stop
    // before it uses the count.
    if (m_stop.load())
        return 0;
    int count = 0;
    // One unsorted listing: the count needs neither an order nor a look at
    // each file beyond its name and kind.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        // A hidden folder is dropped with everything below it, as in list_files; the two must
        // agree on what counts.
        if (entry.isDir()) {
            if (!is_hidden_entry(entry))
                subFolders->append(entry.absoluteFilePath());
        } else if (!is_excluded_file(entry)) {
            ++count;
        }
    }
    return count;
}

QStringList IntegrityCheck::list_files(const QString &folder) const
{
    // As with the count, a stop leaves the list incomplete without a sign of it.
    if (m_stop.load())
        return {};
    QStringList files;
    for (const QFileInfo &file : folderEntries(folder, QDir::Files)) {
        if (!is_excluded_file(file))
            files << file.absoluteFilePath();
    }
    for (const QFileInfo &sub : folderEntries(folder, QDir::Dirs)) {
        if (!is_hidden_entry(sub))
            files << list_files(sub.absoluteFilePath());
    }
    return files;
}

QJsonArray IntegrityCheck::get_json_array(const QString &manifestPath)
{
    // A missing manifest gives an empty array without a log line; only one that exists and does
    // not decrypt is logged.
    if (!QFileInfo::exists(manifestPath))
        return {};
    const QByteArray plain = Encrypt().decryptFile(manifestPath);
    if (plain.isEmpty()) {
        log_manifest_read(manifestPath, {{}, true});
        return {};
    }
    // Text that does not parse gives a null document, whose array() is empty.
    return QJsonDocument::fromJson(plain).array();
}

// Static and without logging, so that it can run on a pool thread beside the count and touches
// nothing of the object. A missing file gives empty entries with undecryptable left false.
IntegrityCheck::ManifestRead IntegrityCheck::read_manifest(const QString &manifestPath)
{
    if (!QFileInfo::exists(manifestPath))
        return {};
    // Read, decrypted and parsed in one buffer: one copy of the text, and
    // none once it is packed.
    const Encrypt::Plaintext plain = Encrypt().decryptFileKept(manifestPath);
    if (plain.length <= 0)
        return {{}, true};
    // The plaintext is released on return; the entries keep their own packed copy in their store.
    return {ManifestEntries::parse(reinterpret_cast<const char *>(plain.bytes.get()), plain.length), false};
}

void IntegrityCheck::log_manifest_read(const QString &manifestPath, const ManifestRead &read)
{
    if (read.undecryptable)
        componentLog.error("get json array :: faild to openfile READ :: " + manifestPath);
}

void IntegrityCheck::user_stop()
{
    componentLog.info("stopped by user");
    // Only raises the flag: the check thread ends at its next poll and reports through end_check
    // itself.
    m_stop.exchange(true);
}

void IntegrityCheck::run()
{
    // No event loop is started: the thread finishes when check_integrity returns.
    componentLog.info("start");
    check_integrity();
}

void IntegrityCheck::check_integrity()
{
    componentLog.info("check integrity in directory " + m_dayFolder);

    // The manifest is decrypted and parsed while the day is counted (a day
    // of many files has a manifest of megabytes); its log line, if any,
    // still follows the count's.
    const QString manifestPath = m_dayFolder + "/hash.json";
    QFuture<ManifestRead> manifest = QtConcurrent::run(&IntegrityCheck::read_manifest, manifestPath);
    const int count = count_files(m_dayFolder);
    // Tested before the count is used, since a stopped count is partial and would be reported as a
    // mismatch.
    if (m_stop.load()) {
        componentLog.info("stopped by user during file count");
        m_valid = false;
        // A QFuture does not wait when destroyed, so the reading is waited for here and no task of
        // this run outlives it.
        manifest.waitForFinished();
        emit end_check(false);
        return;
    }
    componentLog.info(QStringLiteral("files count in root directory %1 : %2").arg(m_dayFolder).arg(count));

    // Blocks until the reading is done, and moves the entries out instead of copying them.
    const ManifestRead read = manifest.takeResult();
    log_manifest_read(manifestPath, read);
    const ManifestEntries &entries = read.entries;
    if (entries.isEmpty()) {
        componentLog.error("check integrity :: array empty :: " + manifestPath);
        // Needed for an empty day with an empty manifest: 0 equals 0, so the count test below
        // passes, and only this keeps the run from ending valid.
        m_valid = false;
    }

    emit hash_file_found(!entries.isEmpty());
    emit file_count(int(entries.size()));
    emit start_check();

    if (count == entries.size()) {
        emit file_count_check(true);
    } else {
        componentLog.error(QStringLiteral("check integrity :: size not valid :: %1(size) != %2(count)")
                               .arg(entries.size())
                               .arg(count));
        m_valid = false;
        // The sorted listing is paid for only on a mismatch; the count alone is enough when the
        // numbers agree.
        const QStringList files = list_files(m_dayFolder);
        // A list cut short by a stop would make invalid_integrity log files as missing that are
        // there.
        if (m_stop.load()) {
            componentLog.info("stopped by user during file listing");
            emit file_count_check(false);
            emit end_check(false);
            return;
        }
        invalid_integrity(entries, files);
        emit file_count_check(false);
    }

    // After a mismatch or an empty manifest nothing is hashed, and no file signals are sent.
    if (m_valid)
        check_entries(entries);

    if (m_valid)
        componentLog.info("INTEGRITY OK");
    else
        logMessage("[ERROR] " + kLogPrefix + "INTEGRITY NOT CONFIRMED");
    emit end_check(m_valid);
}

// Runs on the hashing threads, so it reads only the constant m_dayFolder and leaves logging to
// check_entry. A day exported to "D:\exp\day" and checked in "/mnt/day" fails the absolute test,
// and its path "00\a.bin" then leads to "/mnt/day/00/a.bin".
IntegrityCheck::EntryTarget IntegrityCheck::entry_target(const QString &absolutePath, const QString &relativePath) const
{
    // The entry's "absolutepath" names the file where the manifest was
    // written; it is opened only when it lies inside the day being checked,
    // so that a manifest cannot make the check vouch for another file.
    const QString absolute = absolute_entry_path(m_dayFolder, absolutePath);
    if (!absolute.isEmpty() && QFileInfo::exists(absolute))
        return {EntryTarget::Absolute, absolute};
    if (relativePath.isEmpty())
        return {EntryTarget::NoRelativePath, {}};
    const QString path = resolve_entry_path(m_dayFolder, relativePath);
    if (path.isEmpty())
        return {EntryTarget::OutsideDay, {}};
    if (!QFileInfo::exists(path))
        return {EntryTarget::Missing, {}};
    return {EntryTarget::Relative, path};
}

void IntegrityCheck::check_entries(const ManifestEntries &entries)
{
    // The files are hashed ahead on a pool, several at once and a window of
    // entries ahead of this thread, while the verdicts, the signals and the
    // log lines follow the manifest's order. Which file an entry names is
    // found on the hashing thread, when its file is opened.
    DigestPool pool(m_stop, [this](const QString &absolutePath, const QString &relativePath) {
        const EntryTarget target = entry_target(absolutePath, relativePath);
        return DigestPool::Located{int(target.kind), target.path};
    });
    // Holds the entries from i up to next, also those not queued, so both cursors can be kept in
    // step. With a window of 3 and room in the pool, the first pass takes in entries 0 to 2, and
    // the second, after 0 was popped, adds entry 3.
    std::deque<bool> ahead; // whether each entry ahead was queued
    ManifestEntries::Cursor queueing(entries);
    ManifestEntries::Cursor checking(entries);
    qsizetype next = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        for (; next < entries.size() && qsizetype(ahead.size()) < pool.window() && pool.hasRoom(); ++next)
            ahead.push_back(queue_entry(queueing, pool));
        // Without this m_valid would stay true for a run whose remaining entries were not checked.
        if (m_stop.load()) {
            m_valid = false;
            return;
        }
        const bool queued = ahead.front();
        ahead.pop_front();
        // Read before the skip below, because this cursor has to pass over each entry the other
        // one passed.
        const ManifestEntries::Entry entry = checking.next();
        if (!queued)
            continue;

        emit begin_check_file(entry.file);
        // Exactly one take() for each add(), in the same order; otherwise an entry would be judged
        // by another file's digest.
        const bool ok = check_entry(entry, pool.take());
        emit end_check_file(entry.file, ok);
        // The first failure decides the day, so later entries get no signals even when they were
        // already hashed.
        if (!ok) {
            m_valid = false;
            return;
        }
    }
}

bool IntegrityCheck::queue_entry(ManifestEntries::Cursor &queueing, DigestPool &pool) const
{
    // Advances the cursor even when the entry is then passed over.
    const ManifestEntries::Entry entry = queueing.next();
    if (entry.file.isEmpty() || entry.absolutePath.isEmpty())
        return false;
    pool.add(entry.absolutePath, entry.path);
    return true;
}

bool IntegrityCheck::check_entry(const ManifestEntries::Entry &entry, const DigestPool::Result &digest)
{
    // The pool carries the kind as a plain int, put there by the lambda in check_entries; here it
    // becomes the enum again.
    const auto kind = EntryTarget::Kind(digest.located.kind);
    const QString &path = digest.located.path;
    switch (kind) {
    case EntryTarget::Absolute:
        break;
    case EntryTarget::NoRelativePath:
    case EntryTarget::Missing:
        componentLog.error("check integrity :: couldn't find file :: " + entry.file);
        return false;
    case EntryTarget::OutsideDay:
        componentLog.error("check integrity :: path outside day folder :: " + entry.path);
        return false;
    case EntryTarget::Relative:
        componentLog.info("check integrity :: path file :: " + path + " exist");
        break;
    }
    // The wording tells which route led to the file; it is logged only if the file did not open.
    const QString openError = kind == EntryTarget::Absolute ? "check integrity :: faile do open file :: " + path
                                                            : "check integrity :: failed to open file :: " + path;
    return check_digest(path, entry.sha256, openError, digest);
}

bool IntegrityCheck::check_digest(const QString &path, const QString &sha256, const QString &openError,
                                  const DigestPool::Result &digest)
{
    // The order of the tests picks the log line: a file that did not open is reported as that,
    // even when its entry has no hash either.
    if (!digest.opened) {
        componentLog.error(openError);
        return false;
    }
    if (sha256.isEmpty()) {
        componentLog.error("check integrity :: no hash log for file " + path);
        return false;
    }
    // Stopped by the user: its own line was logged, the file is not vouched
    // for.
    if (digest.stopped)
        return false;
    // Has to follow the stop test: a stopped digest is empty too and would be logged as a read
    // failure.
    if (digest.digest.isEmpty()) {
        componentLog.error("check integrity :: failed to read file :: " + path);
        return false;
    }
    if (digest.digest != sha256.toLatin1()) {
        componentLog.error("check integrity :: failed " + sha256 + " != " + QString::fromLatin1(digest.digest));
        return false;
    }
    return true;
}

void IntegrityCheck::invalid_integrity(const ManifestEntries &entries, const QStringList &files) const
{
    QSet<QString> inManifest;
    ManifestEntries::Cursor cursor(entries);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ManifestEntries::Entry entry = cursor.next();
        // Elements that are not objects count as entries but carry no path to compare.
        if (entry.isObject)
            inManifest.insert(entry.absolutePath);
    }
    const QSet<QString> onDisk(files.cbegin(), files.cend());
    // With a and b in the manifest and b and c on disk, a is logged as missing and c as added.
    // Sets have no fixed order, so neither do these lines.
    for (const QString &path : inManifest - onDisk)
        componentLog.error("invalid integrity :: file missing :: " + path);
    for (const QString &path : onDisk - inManifest)
        componentLog.error("invalid integrity :: file added :: " + path);
}
