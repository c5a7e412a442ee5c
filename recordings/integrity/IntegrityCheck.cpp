#include "recordings/integrity/IntegrityCheck.h"

#include "app/base/ComponentLog.h"
#include "app/base/Logging.h"
#include "recordings/format/Encrypt.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace {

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
    m_stop.exchange(true);
    wait();
}

bool IntegrityCheck::is_excluded_file(const QFileInfo &file)
{
    const QString name = file.fileName();
    if (name == QLatin1String("index.ztnfo") || name == QLatin1String("hash.json") ||
        name == QLatin1String("ztvideoindex.json"))
        return true;
    if (name.startsWith(QLatin1String("ztindex_cache")))
        return true;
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
    if (path.isEmpty() || path.startsWith('/') || QDir::isAbsolutePath(path))
        return {};
    static const QRegularExpression driveLetter(QStringLiteral("^[A-Za-z]:"));
    if (driveLetter.match(path).hasMatch())
        return {};
    if (path.split('/').contains(QLatin1String("..")))
        return {};
    return dayFolder + "/" + path;
}

QString IntegrityCheck::absolute_entry_path(const QString &dayFolder, const QString &absolutePath)
{
    if (absolutePath.isEmpty())
        return {};
    const QString path = QDir::cleanPath(QString(absolutePath).replace('\\', '/'));
    const QString day = QDir::cleanPath(QString(dayFolder).replace('\\', '/'));
    if (!QDir::isAbsolutePath(path) || day.isEmpty() || !path.startsWith(day + "/"))
        return {};
    return path;
}

int IntegrityCheck::count_files(const QString &folder) const
{
    if (m_stop.load())
        return 0;
    int count = 0;
    for (const QFileInfo &file : folderEntries(folder, QDir::Files))
        count += is_excluded_file(file) ? 0 : 1;
    for (const QFileInfo &sub : folderEntries(folder, QDir::Dirs)) {
        if (!is_hidden_entry(sub))
            count += count_files(sub.absoluteFilePath());
    }
    return count;
}

QStringList IntegrityCheck::list_files(const QString &folder) const
{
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
    if (!QFileInfo::exists(manifestPath))
        return {};
    const QByteArray plain = Encrypt().decryptFile(manifestPath);
    if (plain.isEmpty()) {
        componentLog.error("get json array :: faild to openfile READ :: " + manifestPath);
        return {};
    }
    return QJsonDocument::fromJson(plain).array();
}

void IntegrityCheck::user_stop()
{
    componentLog.info("stopped by user");
    m_stop.exchange(true);
}

void IntegrityCheck::run()
{
    componentLog.info("start");
    check_integrity();
}

void IntegrityCheck::check_integrity()
{
    componentLog.info("check integrity in directory " + m_dayFolder);

    const int count = count_files(m_dayFolder);
    if (m_stop.load()) {
        componentLog.info("stopped by user during file count");
        m_valid = false;
        emit end_check(false);
        return;
    }
    componentLog.info(QStringLiteral("files count in root directory %1 : %2").arg(m_dayFolder).arg(count));

    const QString manifestPath = m_dayFolder + "/hash.json";
    const QJsonArray entries = get_json_array(manifestPath);
    if (entries.isEmpty()) {
        componentLog.error("check integrity :: array empty :: " + manifestPath);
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
        const QStringList files = list_files(m_dayFolder);
        if (m_stop.load()) {
            componentLog.info("stopped by user during file listing");
            emit file_count_check(false);
            emit end_check(false);
            return;
        }
        invalid_integrity(entries, files);
        emit file_count_check(false);
    }

    if (m_valid)
        check_entries(entries);

    if (m_valid)
        componentLog.info("INTEGRITY OK");
    else
        logMessage("[ERROR] " + kLogPrefix + "INTEGRITY NOT CONFIRMED");
    emit end_check(m_valid);
}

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

void IntegrityCheck::check_entries(const QJsonArray &entries)
{
    // The files are hashed ahead on a pool, several at once, while the
    // verdicts, the signals and the log lines follow the manifest's order.
    DigestPool pool(m_stop);
    QList<int> tickets(entries.size(), -1);
    QStringList targets(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject entry = entries.at(i).toObject();
        if (entry.value(QLatin1String("file")).toString().isEmpty())
            continue;
        const QString absolutePath = entry.value(QLatin1String("absolutepath")).toString();
        if (absolutePath.isEmpty())
            continue;
        targets[i] = entry_target(absolutePath, entry.value(QLatin1String("path")).toString()).path;
        if (!targets[i].isEmpty())
            tickets[i] = pool.add(targets[i]);
    }

    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (m_stop.load()) {
            m_valid = false;
            return;
        }
        const QJsonObject entry = entries.at(i).toObject();
        const QString file = entry.value(QLatin1String("file")).toString();
        const QString absolutePath = entry.value(QLatin1String("absolutepath")).toString();
        if (file.isEmpty() || absolutePath.isEmpty())
            continue;

        emit begin_check_file(file);
        const bool ok =
            check_entry(file, absolutePath, entry.value(QLatin1String("path")).toString(),
                        entry.value(QLatin1String("sha256")).toString(), pool, tickets.at(i), targets.at(i));
        emit end_check_file(file, ok);
        if (!ok) {
            m_valid = false;
            return;
        }
    }
}

bool IntegrityCheck::check_entry(const QString &file, const QString &absolutePath, const QString &relativePath,
                                 const QString &sha256, DigestPool &pool, int ticket, const QString &hashed)
{
    const EntryTarget target = entry_target(absolutePath, relativePath);
    switch (target.kind) {
    case EntryTarget::Absolute:
        break;
    case EntryTarget::NoRelativePath:
    case EntryTarget::Missing:
        componentLog.error("check integrity :: couldn't find file :: " + file);
        return false;
    case EntryTarget::OutsideDay:
        componentLog.error("check integrity :: path outside day folder :: " + relativePath);
        return false;
    case EntryTarget::Relative:
        componentLog.info("check integrity :: path file :: " + target.path + " exist");
        break;
    }
    // A file that appeared or went since the hashing was queued is hashed
    // now.
    const DigestPool::Result digest = pool.take(target.path == hashed && ticket >= 0 ? ticket : pool.add(target.path));
    const QString openError = target.kind == EntryTarget::Absolute
                                  ? "check integrity :: faile do open file :: " + target.path
                                  : "check integrity :: failed to open file :: " + target.path;
    return check_digest(target.path, sha256, openError, digest);
}

bool IntegrityCheck::check_digest(const QString &path, const QString &sha256, const QString &openError,
                                  const DigestPool::Result &digest)
{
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

void IntegrityCheck::invalid_integrity(const QJsonArray &entries, const QStringList &files) const
{
    QSet<QString> inManifest;
    for (const QJsonValue &value : entries) {
        if (value.isObject())
            inManifest.insert(value.toObject().value(QLatin1String("absolutepath")).toString());
    }
    const QSet<QString> onDisk(files.cbegin(), files.cend());
    for (const QString &path : inManifest - onDisk)
        componentLog.error("invalid integrity :: file missing :: " + path);
    for (const QString &path : onDisk - inManifest)
        componentLog.error("invalid integrity :: file added :: " + path);
}
