/*
 * Builds, writes and reads back the JSON index of one day folder, and merges the day's camera
 * lists into one table. For writing, background_generation sorts the files of the recording
 * folders into lists, regenerates the camera table, then stores the lists together with the tree
 * hash. For reading, get_value_from_indexfile rebuilds the lists, rebases entries whose folder has
 * moved and drops those that end outside the day. The methods keep no state in the object: what
 * links writing and reading is the file, which both find by way of get_root_and_day.
 */
#include "recordings/index/ZTIndexManager.h"

#include "app/base/ComponentLog.h"
#include "app/base/Logging.h"
#include "platform/AtomicFile.h"
#include "recordings/index/BigEndian.h"
#include "recordings/format/CameraNameTable.h"
#include "recordings/format/NumberedNameOrder.h"
#include "recordings/format/RecordingLayout.h"
#include "recordings/index/ZTDirectorySnapshot.h"
#include "recordings/format/ZTFile.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentMap>

namespace {

const QString kLog = QStringLiteral("ZTIndex Manager :: ");
// Must stay below kLog: objects at file level are built in the order of their definition, and this
// constructor takes kLog.
const ComponentLog componentLog(kLog);

// Keys of the five lists, in the order the reader walks them.
const char *const kVideoKey = "ztvideo_files";
const char *const kAlarmKey = "ztalarm_files";
const char *const kTagKey = "zttag_files";
const char *const kAudioKey = "ztaudio_files";
const char *const kPreviewKey = "ztpreview_files";

bool isDate(const QString &name)
{
    return QDate::fromString(name, QStringLiteral("yyyy-MM-dd")).isValid();
}

// A data file counts when it and its index twin are both non-empty.
bool hasIndexTwin(const QFileInfo &data, const char *twinSuffix)
{
    // An empty data file is refused before its twin is looked up on disk.
    if (data.size() <= 0)
        return false;
    // completeBaseName cuts at the last dot: "a.b.ztvideo" gives "a.b", to which the suffix is
    // added as it stands.
    const QFileInfo twin(data.absolutePath() + QLatin1Char('/') + data.completeBaseName() + QLatin1String(twinSuffix));
    return twin.exists() && twin.size() > 0;
}

// The files of one recording folder by kind. Each parallel task fills one of its own, so no lock
// is needed.
struct SortedLists
{
    QFileInfoList video, alarm, tag, audio, preview, ztnfo;
};

// The sorting table, applied to the files of one recording folder in name
// order.
void sortFolder(const QString &folder, SortedLists *out)
{
    static const QStringList patterns = {"*.ztvideo", "*.ztaudio", "*.jpg", "*.zttag", "*.ztnfo"};
    const QFileInfoList files = QDir(folder).entryInfoList(patterns, QDir::Files, QDir::Name);
    for (const QFileInfo &file : files) {
        // QDir matches the patterns without regard to case, so "A.JPG" gets here too and has to be
        // lowered for the comparisons.
        const QString suffix = file.suffix().toLower();
        if (suffix == QLatin1String("ztvideo")) {
            if (hasIndexTwin(file, RecordingLayout::kVideoIndexSuffix))
                out->video.append(file);
        } else if (suffix == QLatin1String("ztaudio")) {
            if (hasIndexTwin(file, RecordingLayout::kAudioIndexSuffix))
                out->audio.append(file);
        } else if (suffix == QLatin1String("jpg")) {
            (RecordingLayout::isPreviewPicture(file.fileName()) ? out->preview : out->alarm).append(file);
        } else if (suffix == QLatin1String("zttag")) {
            // Tags and camera lists have no twin and are taken even when empty.
            out->tag.append(file);
        } else if (suffix == QLatin1String("ztnfo")) {
            out->ztnfo.append(file);
        }
    }
}

QJsonArray pathsOf(const QFileInfoList &files)
{
    QJsonArray array;
    for (const QFileInfo &file : files)
        array.append(file.absoluteFilePath());
    return array;
}

// normalized is the text's normalised form.
bool isAbsoluteText(const QString &text, const QString &normalized)
{
    // isRelativePath judges by the rules of the running platform; the tests below add forms that
    // an index from another platform may hold.
    if (!QDir::isRelativePath(text))
        return true;
    const QString &n = normalized;
    // Accepts "C:\rec\a", normalised to "C:/rec/a", on systems where a drive letter means nothing.
    // The size test comes first because at(2) needs three characters.
    if (n.size() > 2 && n.at(0).isLetter() && n.at(1) == QLatin1Char(':') && n.at(2) == QLatin1Char('/'))
        return true;
    return n.startsWith(QLatin1String("//"));
}

// Entries that name files of the day are compared the way the file system
// compares names.
constexpr Qt::CaseSensitivity kFileNameCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

// A folder in the two forms ZTIndexManager::is_under_root compares with,
// normalised once for all the entries of an index.
struct Base
{
    QString withSlash;
    QString withoutSlash;

    explicit Base(const QString &path)
    {
        // An empty path ends up as "/", which would hold every absolute path. Relocation therefore
        // keeps haveStoredRoot beside storedRoot.
        withSlash = ZTIndexManager::normalize_path(path);
        if (!withSlash.endsWith(QLatin1Char('/')))
            withSlash += QLatin1Char('/');
        withoutSlash = withSlash.left(withSlash.size() - 1);
    }
    // As is_under_root, for a path already normalised.
    bool holds(const QString &normalized, Qt::CaseSensitivity cs) const
    {
        // The closing slash keeps "/rec/day10/a" from counting as inside "/rec/day1". The folder
        // itself counts as held.
        return normalized == withoutSlash || normalized.startsWith(withSlash, cs);
    }
};

// What readKey and relocate need to know about the old and the new place of a day. One object
// serves all five lists, so a change found in one is known to the next.
struct Relocation
{
    QString day; // D: the day folder being read, normalised
    Base dayBase;
    Base root; // P: its parent, the recording root
    bool haveStoredRoot;
    Base storedRoot; // S: "root_directory" of the file
    bool changed = false;

    // dayFolder must come normalised: with a slash at its end, absolutePath would return the day
    // itself and not its parent.
    Relocation(const QString &dayFolder, const QString &stored)
        : day(dayFolder), dayBase(dayFolder), root(QFileInfo(dayFolder).absolutePath()),
          haveStoredRoot(!ZTIndexManager::normalize_path(stored).isEmpty()), storedRoot(stored)
    {
    }
};

// rest taken inside the day folder. Indexes written on Windows separate
// with "\"; here that would be part of a file name.
QString inDay(QString rest, const Relocation &r)
{
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (rest.isEmpty())
        return r.day;
    // A rest that is absolute stays as it is and is left to the day folder test in readKey.
    return QDir::isAbsolutePath(rest) ? rest : r.day + QLatin1Char('/') + rest;
}

// Where one stored element points now that the day lies at r.day.
QString relocate(const QString &value, const QString &normalized, const Relocation &r)
{
    static const QRegularExpression datePattern(QStringLiteral("(\\d{4}-\\d{2}-\\d{2})"));
    // The cases go from the surest to the weakest: a relative text, a path below the stored root,
    // a path below the present recording root, and last a date found in the text.
    if (!isAbsoluteText(value, normalized))
        return inDay(value, r);
    if (r.haveStoredRoot && r.storedRoot.holds(normalized, Qt::CaseInsensitive))
        return inDay(normalized.mid(r.storedRoot.withSlash.size()), r);
    if (r.root.holds(normalized, Qt::CaseInsensitive))
        return value;
    QRegularExpressionMatch last;
    // The last date counts, since a parent folder may carry one too: in
    // "/bak/2024-06-02/2024-05-01/10/a.jpg" the cut comes after the second, which leaves
    // "10/a.jpg".
    for (auto it = datePattern.globalMatch(value); it.hasNext();)
        last = it.next();
    // Without a date there is nothing to cut at; readKey drops the value if it lies outside the
    // day.
    if (!last.hasMatch())
        return value;
    QString rest = value.mid(last.capturedEnd(1));
    if (rest.startsWith(QLatin1Char('/')) || rest.startsWith(QLatin1Char('\\')))
        rest.remove(0, 1);
    return inDay(rest, r);
}

// Rebuilds one key's list from the stored array; once any entry of the file
// has moved, the key's array is replaced by the rebased one.
void readKey(QJsonObject *object, const char *key, QFileInfoList *list, Relocation *r)
{
    const QJsonArray stored = object->value(QLatin1String(key)).toArray();
    list->reserve(list->size() + stored.size());
    QJsonArray rewritten;
    for (const QJsonValue &element : stored) {
        const QString value = element.toString();
        if (value.isEmpty()) {
            // Empty elements, and those that are not strings, keep their place in the array but
            // give the list no file.
            rewritten.append(QString());
            continue;
        }
        const QString normalized = ZTIndexManager::normalize_path(value);
        // An index is outside input: whatever it names must lie in the day
        // folder, or the day's lists would offer files from anywhere. The
        // path checked is the path kept: a raw text with "\" would name
        // another file here than its normalised form.
        const QString entry = ZTIndexManager::normalize_path(relocate(value, normalized, *r));
        if (!r->dayBase.holds(entry, kFileNameCase)) {
            componentLog.warn(QStringLiteral("get_value_from_indexfile :: entry outside the day folder dropped :: ") +
                              value);
            // The entry is left out of the list and of the rewritten array. Dropping it does not
            // set changed, so it stays in the file until this array is rewritten for a moved
            // entry.
            continue;
        }
        const bool absolute = isAbsoluteText(value, normalized);
        // A relative text is stored again as it was, since it holds wherever the day lies; an
        // absolute one is replaced by its new place.
        rewritten.append(absolute ? entry : value);
        // A mere change of form counts as well: "D:\rec\a" against "D:/rec/a" leads to a rewrite.
        if (absolute && entry != value)
            r->changed = true;
        list->append(QFileInfo(entry));
    }
    // changed may come from an earlier key: once the video list has moved entries, the arrays read
    // after it are replaced too.
    if (r->changed)
        object->insert(QLatin1String(key), rewritten);
}

bool saveIndex(const QString &path, const QJsonObject &object)
{
    QString error;
    if (!writeFileAtomically(path, QJsonDocument(object).toJson(QJsonDocument::Compact), &error)) {
        // A failure costs no more than the rewrite: the caller's lists are filled by then, and the
        // next read rebases the entries again.
        componentLog.warn(QStringLiteral("get_value_from_indexfile :: cannot rewrite index: ") + error);
        return false;
    }
    return true;
}

// Feeds every file below folder into one running hash, in name order. Sub-folders add no record of
// their own, so an empty one leaves no trace. start stays the same through the recursion, which
// keeps the paths relative to the top.
void feedFlatSnapshot(QCryptographicHash &hash, const QDir &start, const QString &folder)
{
    const QDir dir(folder);
    for (const QFileInfo &file : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString name = file.fileName();
        if (name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive) ||
            name.endsWith(QLatin1String(".ztnfo"), Qt::CaseInsensitive))
            continue;
        hash.addData(
            start.relativeFilePath(file.absoluteFilePath()).replace(QLatin1Char('\\'), QLatin1Char('/')).toUtf8());
        // Ends the path, so that its last characters cannot run into the bytes of the time. The
        // length is explicit because the literal would otherwise count as empty.
        hash.addData(QByteArrayView("\0", 1));
        addBigEndian64(hash, file.lastModified().toSecsSinceEpoch());
        addBigEndian64(hash, file.size());
    }
    static const QStringList skipped = {".locks", ".git", ".svn"};
    for (const QFileInfo &sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!skipped.contains(sub.fileName()))
            feedFlatSnapshot(hash, start, sub.absoluteFilePath());
    }
}

} // namespace

ZTIndexManager::ZTIndexManager(QObject *parent) : QObject(parent) {}

// "\" becomes "/" before the cleaning, so that ".." written with either
// separator is resolved.
QString ZTIndexManager::normalize_path(const QString &path)
{
    return QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

bool ZTIndexManager::is_under_root(const QString &path, const QString &base, Qt::CaseSensitivity cs)
{
    // The path is cleaned before the comparison: "/rec/day/../x" becomes "/rec/x" and is not under
    // "/rec/day". The base itself counts as under it.
    return Base(base).holds(normalize_path(path), cs);
}

void ZTIndexManager::background_generation(QString root_directory)
{
    static const QRegularExpression rootPattern(QLatin1String(RecordingLayout::kRootInPathPattern),
                                                QRegularExpression::CaseInsensitiveOption);
    // The slash is added before both path tests, so a folder is judged alike whether the caller
    // wrote the slash or not.
    QString path = root_directory;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    QString error;
    bool ok = false;
    if (!rootPattern.match(path).hasMatch()) {
        componentLog.warn(QStringLiteral("failed to start background generation in :: ") + path);
        error = QStringLiteral("Le dossier ") + path + QStringLiteral(" n'est pas un dossier mirevo.");
    } else if (RecordingLayout::pathNamesDayFolder(path, false)) {
        componentLog.info(QStringLiteral("start background generation in :: ") + path);
        QElapsedTimer clock;
        clock.start();
        SortedLists lists;
        parse_informations_with_multiple_directory(path, &lists.video, &lists.alarm, &lists.tag, &lists.audio,
                                                   &lists.preview, &lists.ztnfo);
        // The camera table belongs in the day folder, so it comes before the tree hash: a file
        // created there afterwards would alter the modification time that the snapshot cache has
        // just stored for the day.
        regenerate_ztnfo_index_with_filelist(path, lists.ztnfo);
        const bool written = create_ztindexfile(path, lists.video, lists.alarm, lists.tag, lists.audio, lists.preview);
        // Tested after the write: a day without videos gets its index all the same, but is
        // reported as an error.
        if (lists.video.isEmpty()) {
            componentLog.warn(QStringLiteral("background generation :: no video data found in ") + path);
            error = QStringLiteral("Aucun enregistrement trouvé dans le dossier ") + path;
        } else if (written) {
            const double ms = double(clock.nsecsElapsed()) / 1000000.0;
            componentLog.info(QStringLiteral("background generation :: regenerated index for ") + path +
                              QStringLiteral(" in ") + QString::asprintf("%g", ms) + QStringLiteral(" ms"));
            ok = true;
        } else {
            componentLog.error(QStringLiteral("background generation :: index write failed for ") + path);
            error = QStringLiteral("Échec d'écriture de l'index pour ") + path;
        }
    } else {
        // A recording root that is not itself a day counts as success, with nothing generated.
        componentLog.info(QStringLiteral("base mirevo directory :: ") + path);
        ok = true;
    }

    // One of the two signals goes out, since each branch above sets either ok or an error text.
    if (ok) {
        emit success();
    } else if (!error.isEmpty()) {
        componentLog.info(QStringLiteral("error Occurred :: ") + error);
        emit errorOccurred(error);
    }
    // Sent on every path through this method. ZTIndexController counts it to know when the run is
    // over, and it also ends the worker thread and deletes this object.
    emit finished();
}

void ZTIndexManager::parse_informations_with_multiple_directory(const QString &dayPath, QFileInfoList *video,
                                                                QFileInfoList *alarm, QFileInfoList *tag,
                                                                QFileInfoList *audio, QFileInfoList *preview,
                                                                QFileInfoList *ztnfo)
{
    // All six lists are required. They are appended to, not cleared, so a caller that wants this
    // day alone passes empty ones.
    if (!video || !alarm || !tag || !audio || !preview || !ztnfo) {
        componentLog.error(QStringLiteral("parse_informations_with_multiple_directory :: null output list"));
        return;
    }
    if (dayPath.isEmpty()) {
        componentLog.warn(QStringLiteral("parse_informations_with_multiple_directory :: empty root"));
        return;
    }
    const QDir day(dayPath);
    if (!day.exists()) {
        componentLog.warn(QStringLiteral("parse_informations_with_multiple_directory :: root not found: ") + dayPath);
        return;
    }
    // One level is enough: files that lie directly in the day folder, or deeper than a recording
    // folder, are not indexed.
    const QFileInfoList folders = day.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    componentLog.info(QStringLiteral("videolist with multiple directory :: dir list count : ") +
                      QString::number(folders.size()));
    // The folders are listed side by side on the thread pool (a day holds a
    // folder a minute, each a directory read and a look at every twin); their
    // lists are joined in the folders' order.
    QStringList paths;
    for (const QFileInfo &folder : folders)
        paths << folder.absoluteFilePath();
    const QList<SortedLists> sorted = QtConcurrent::blockingMapped<QList<SortedLists>>(paths, [](const QString &folder) {
        SortedLists lists;
        sortFolder(folder, &lists);
        return lists;
    });
    for (const SortedLists &local : sorted) {
        *video += local.video;
        *alarm += local.alarm;
        *tag += local.tag;
        *audio += local.audio;
        *preview += local.preview;
        *ztnfo += local.ztnfo;
    }
}

bool ZTIndexManager::create_ztindexfile(const QString &dayPath, QFileInfoList video, QFileInfoList alarm,
                                        QFileInfoList tag, QFileInfoList audio, QFileInfoList preview)
{
    QJsonArray dates;
    const QDir day(dayPath);
    if (day.exists()) {
        for (const QFileInfo &sub : day.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)) {
            if (isDate(sub.fileName()))
                dates.append(sub.absoluteFilePath());
        }
    } else {
        componentLog.warn(QStringLiteral("create ztindexfile :: get available days :: ") + dayPath +
                          QStringLiteral("is not a directory"));
    }

    ZTDirectorySnapshot snapshot;
    QStringList rehashed;
    // Runs to the end without reports, as neither cancelFlag nor progress is set. The hash is
    // empty when the folder is missing.
    const QString hash = snapshot.twoPhase(dayPath, &rehashed, true);
    if (!rehashed.isEmpty())
        logMessage(QStringLiteral("[INFO] Snapshot: deep verified subtrees = ") + rehashed.join(QStringLiteral(", ")));

    QJsonObject object;
    object.insert(QLatin1String(kVideoKey), pathsOf(video));
    object.insert(QLatin1String(kAlarmKey), pathsOf(alarm));
    object.insert(QLatin1String(kTagKey), pathsOf(tag));
    object.insert(QLatin1String(kAudioKey), pathsOf(audio));
    object.insert(QLatin1String(kPreviewKey), pathsOf(preview));
    // Kept as an absolute path because relocate cuts this prefix from the entries when the day has
    // moved. The slash that background_generation adds does no harm: Base evens it out.
    object.insert(QLatin1String("root_directory"),
                  QDir::isAbsolutePath(dayPath) ? dayPath : QDir::current().absoluteFilePath(dayPath));
    object.insert(QLatin1String("date_directory"), dates);
    // This is the value that get_ztvideo_indexfile_lastmodified_hash returns, for comparison with
    // a newer tree hash.
    object.insert(QLatin1String("last_modified"), hash);
    componentLog.info(QStringLiteral("create ztindexfile :: last modified value ") + hash);

    QString written;
    if (!writeDayIndexJson(QFileInfo(dayPath), QJsonDocument(object).toJson(QJsonDocument::Compact), &written)) {
        componentLog.error(QStringLiteral("create ztindexfile :: writeDayIndexJson failed"));
        return false;
    }
    componentLog.info(QStringLiteral("create ztindexfile :: index written at ") + written);
    return true;
}

bool ZTIndexManager::get_root_and_day(const QFileInfo &info, QString *day, QString *root)
{
    static const QRegularExpression dayPattern{QLatin1String(RecordingLayout::kDayFolderPattern)};
    // Anything that is not an existing folder is treated as a file, and the folder it lies in is
    // taken as the day.
    QDir folder(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
    const QString name = folder.dirName();
    // On failure both outputs stay untouched. For "/rec/2024-05-01", if the pattern accepts the
    // name, day becomes "2024-05-01" and root "/rec".
    if (!dayPattern.match(name).hasMatch() || !folder.cdUp())
        return false;
    if (day)
        *day = name;
    if (root)
        *root = normalize_path(folder.absolutePath());
    return true;
}

QString ZTIndexManager::get_ztvideo_indexfile_path(const QFileInfo &dayFolder)
{
    QString day;
    QString root;
    // An empty path tells the callers that this is no day folder; they test for it before they use
    // the file.
    if (!get_root_and_day(dayFolder, &day, &root))
        return QString();
    return RecordingLayout::dayIndexPath(root, day);
}

bool ZTIndexManager::writeDayIndexJson(const QFileInfo &dayFolder, const QByteArray &json, QString *writtenPath)
{
    QString day;
    QString root;
    if (!get_root_and_day(dayFolder, &day, &root))
        return false;
    // Lies under the recording root, beside the day and not in it, so writing the index leaves the
    // day folder's own time alone. It has to be the place that dayIndexPath names, or the readers
    // would not find what is written here.
    const QString folder = QDir(QDir(root).filePath(QLatin1String(RecordingLayout::kIndexFolderName))).filePath(day);
    if (!QDir().mkpath(folder))
        return false;
    const QString path = QDir(folder).filePath(QLatin1String(RecordingLayout::kDayIndexName));
    if (!writeFileAtomically(path, json))
        return false;
    if (writtenPath)
        *writtenPath = path;
    return true;
}

void ZTIndexManager::get_value_from_indexfile(const QString &dayPath, QFileInfoList *video, QFileInfoList *alarm,
                                              QFileInfoList *tag, QFileInfoList *audio, QFileInfoList *preview)
{
    // Every early return leaves the lists as they were, and just the log tells why: to the caller,
    // a missing index and an empty one look the same.
    if (!video || !alarm || !tag || !audio || !preview) {
        componentLog.error(QStringLiteral("get_value_from_indexfile :: null output list"));
        return;
    }
    const QString indexPath = get_ztvideo_indexfile_path(QFileInfo(dayPath));
    componentLog.info(QStringLiteral("get_value_from_indexfile :: ztvideoindex.json path :: ") + indexPath);
    if (indexPath.isEmpty()) {
        componentLog.warn(QStringLiteral("get_value_from_indexfile :: empty index path (bad root?)"));
        return;
    }
    QFile file(indexPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        componentLog.warn(QStringLiteral("get_value_from_indexfile :: failed to open index file: ") +
                          file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        componentLog.warn(QStringLiteral("get_value_from_indexfile :: invalid JSON: ") + parseError.errorString());
        return;
    }
    QJsonObject object = document.object();

    // The old root is read before anything is rewritten: all five lists have to be rebased against
    // the same one.
    Relocation r(normalize_path(QFileInfo(dayPath).absoluteFilePath()),
                 object.value(QLatin1String("root_directory")).toString());
    readKey(&object, kVideoKey, video, &r);
    readKey(&object, kAlarmKey, alarm, &r);
    readKey(&object, kTagKey, tag, &r);
    readKey(&object, kAudioKey, audio, &r);
    readKey(&object, kPreviewKey, preview, &r);
    // An index whose entries still point to the right place is not written again, so a plain read
    // leaves the file alone.
    if (!r.changed)
        return;
    // With the new root stored, the next read finds each absolute entry below it, rebuilds the
    // same text and leaves changed false. last_modified can stay, as the tree hash is taken over
    // paths relative to the day.
    object.insert(QLatin1String("root_directory"), r.day);
    componentLog.info(QStringLiteral("get_value_from_indexfile :: root moved — rewriting index"));
    saveIndex(indexPath, object);
}

QString ZTIndexManager::get_ztvideo_indexfile_lastmodified_hash(const QFileInfo &dayFolder)
{
    const QString indexPath = get_ztvideo_indexfile_path(dayFolder);
    componentLog.info(QStringLiteral("get_ztvideo_indexfile_lastmodified_hash :: ztvideoindex.json path :: ") +
                      indexPath);
    QFile file(indexPath);
    // An empty result stands for "no usable index" and cannot equal a real tree hash, which has 64
    // characters.
    if (indexPath.isEmpty() || !file.exists())
        return QString();
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        componentLog.warn(QStringLiteral("get_ztvideo_indexfile_lastmodified_hash :: open failed: ") +
                          file.errorString());
        return QString();
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Broken JSON gives a null document, whose object is empty, so this too ends in an empty
    // string.
    return document.object().value(QLatin1String("last_modified")).toString();
}

QFileInfoList ZTIndexManager::ztnfo_with_multiple_directory(const QString &dayPath)
{
    QFileInfoList result;
    if (dayPath.isEmpty())
        return result;
    const QFileInfoList folders = QDir(dayPath).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    componentLog.info(QStringLiteral("ztnfo with multiple directory :: dir list count :: ") +
                      QString::number(folders.size()));
    for (const QFileInfo &folder : folders) {
        if (!folder.isDir()) {
            componentLog.warn(QStringLiteral("ztnfo with multiple directory :: invalid dir :: ") +
                              folder.absoluteFilePath());
            continue;
        }
        // Unlike the sort for the index, this looks for camera lists alone and so spares the check
        // of every twin.
        result +=
            QDir(folder.absoluteFilePath())
                .entryInfoList({QStringLiteral("*.ztnfo")}, QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort);
    }
    // The camera table keeps the order its lists are read in, and its first
    // camera is the one the player opens on: the lists go in the order of
    // the numbers in their names (camera 2's before camera 10's), the same
    // on every file system.
    NumberedNameOrder::sort(result);
    return result;
}

void ZTIndexManager::regenerate_ztnfo_index_with_filelist(const QString &dayPath, QFileInfoList files)
{
    // Serves a caller that has already listed the day: background_generation passes on what its
    // own sort found, and the folders are not read twice.
    regenerate_ztnfo(dayPath, files, "regenerate ztnfo index with filelist");
}

void ZTIndexManager::regenerate_ztnfo_index_for_directory(const QString &dayPath)
{
    const QFileInfo day(dayPath);
    if (!day.isDir()) {
        componentLog.error(QStringLiteral("Le chemin n'existe pas : ") + dayPath);
        return;
    }
    regenerate_ztnfo(dayPath, ztnfo_with_multiple_directory(day.absoluteFilePath()),
                     "regenerate ztnfo index for directory");
}

void ZTIndexManager::regenerate_ztnfo(const QString &dayPath, QFileInfoList files, const char *operation)
{
    // The callers' orders differ: a list from the day sort is in folder and name order. Sorted
    // here, both ways give the same table. files is a copy, so the caller's list keeps its order.
    NumberedNameOrder::sort(files);
    // A day holds a camera list per camera and minute: their bytes are read
    // side by side on the thread pool, and then taken in the list's order,
    // each with its log line. A file that did not read is read again in
    // turn, so that its failure is logged where it always was.
    const QList<QByteArray> bytes = QtConcurrent::blockingMapped<QList<QByteArray>>(files, [](const QFileInfo &file) {
        QFile in(file.filePath());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    });
    CameraNameTable table;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QFileInfo &file = files.at(i);
        componentLog.info(QLatin1String(operation) + QStringLiteral(" :: ztnfo path ") + file.absoluteFilePath());
        // Each call takes the table so far and returns the next one, so the files have to be taken
        // one after another, even though their bytes were read in parallel.
        table = bytes.at(i).isEmpty() ? ZTFile::check_and_parse_nfo_file(file, table)
                                      : ZTFile::check_and_parse_nfo_file(file, bytes.at(i), table);
    }
    // The old format is tried when no file at all gave a camera in the new one; the two are not
    // mixed within a day.
    if (table.isEmpty()) {
        for (const QFileInfo &file : files)
            table = ZTFile::check_and_parse_nfo_file_old_format(file, table);
    }
    // When no camera was found nothing is written, and a table from an earlier run stays in place.
    if (!table.isEmpty())
        ZTFile::create_ztnfo_index_file(QDir::cleanPath(QFileInfo(dayPath).absoluteFilePath() + QLatin1Char('/') +
                                                        QLatin1String(RecordingLayout::kDayCameraListName)),
                                        table);
}

QFileInfoList ZTIndexManager::get_available_dates_from_index(const QFileInfo &dayFolder)
{
    QFileInfoList result;
    const QString indexPath = get_ztvideo_indexfile_path(dayFolder);
    componentLog.info(QStringLiteral("get_available_dates_from_index :: ztvideoindex.json path :: ") + indexPath);
    QFile file(indexPath);
    if (indexPath.isEmpty() || !file.exists())
        return result;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        componentLog.warn(QStringLiteral("get_available_dates_from_index :: open failed: ") + file.errorString());
        return result;
    }
    // Broken JSON, or an index without this key, gives an empty array and so an empty result.
    const QJsonArray dates = QJsonDocument::fromJson(file.readAll()).object().value("date_directory").toArray();
    for (const QJsonValue &date : dates) {
        // The paths are returned as stored, with no test that the folders still exist.
        if (date.isString())
            result.append(QFileInfo(date.toString()));
    }
    return result;
}

QString ZTIndexManager::generate_directory_snapshot(const QString &path)
{
    const QDir start(path);
    if (!start.exists()) {
        logMessage(QStringLiteral("[WARNING] ") + kLog + QStringLiteral("snapshot :: Directory does not exist: ") +
                   path);
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Made absolute and clean, so that a relative path or one with a slash at its end gives the
    // same names to hash.
    const QString folder = QDir::cleanPath(start.absolutePath());
    // Reads the metadata of every file on each call, without a cache. For a tree with sub-folders
    // the result differs from the hash of ZTDirectorySnapshot, which feeds one digest per
    // sub-folder, so the two must not be compared.
    feedFlatSnapshot(hash, QDir(folder), folder);
    return QString::fromLatin1(hash.result().toHex());
}

void ZTIndexManager::parse_informations(const QString &path, QFileInfoList *video, QFileInfoList *alarm,
                                        QFileInfoList *tag, QFileInfoList *audio, QFileInfoList *preview)
{
    // Ends without a log line, and the lists stay as they were.
    if (path.isEmpty() || !video || !alarm || !tag || !audio || !preview)
        return;
    // Its own rules, not those of the day sort: entries of any kind in
    // directory order, a video kept unless its twin is missing or both are
    // empty, previews by a case-sensitive "contains". Audio files are paired
    // with their index twins as the day sort pairs them.
    const QDir dir(path);
    const QDir::Filters anyKind = QDir::AllEntries | QDir::System | QDir::Hidden;
    for (const QFileInfo &file : dir.entryInfoList({QStringLiteral("*.ztvideo")}, anyKind, QDir::Unsorted)) {
        // For "a.ztvideo" the twin is "a.ztseek" in the same folder.
        const QFileInfo twin(dir.filePath(QString(file.fileName()).replace(QLatin1String("ztvideo"), QLatin1String("ztseek"))));
        if (!twin.exists() || (twin.size() == 0 && file.exists() && file.size() == 0))
            continue;
        video->append(file);
    }
    *tag += dir.entryInfoList({QStringLiteral("*.zttag")}, anyKind, QDir::Unsorted);
    for (const QFileInfo &file : dir.entryInfoList({QStringLiteral("*.jpg")}, anyKind, QDir::Unsorted)) {
        const QString name = file.fileName();
        // Both texts are needed: "a_videopreview.jpg" does not contain "_preview.jpg", because
        // "video" stands between the underscore and "preview".
        const bool isPreview = name.contains(QLatin1String("_preview.jpg")) ||
                               name.contains(QLatin1String("_videopreview.jpg"));
        (isPreview ? preview : alarm)->append(file);
    }
    for (const QFileInfo &file : dir.entryInfoList({QStringLiteral("*.ztaudio")}, QDir::Files, QDir::Name)) {
        if (hasIndexTwin(file, RecordingLayout::kAudioIndexSuffix))
            audio->append(file);
    }
}
