/*
 * Builds a sample export tree and a JSON truth file that describes it. The layout is planned
 * first, worker threads then write the media, and later steps add camera lists, tags and a hash
 * manifest for each day. The steps note the files they write in fileTimes_, which the manifests,
 * the day lists and the final time stamping all walk through. Order matters: a day's manifest
 * hashes its files before damage() cuts or removes some of them, and times are set after that,
 * because such changes would disturb them.
 */
#include "tools/SampleExporter.h"

#include "tools/AudioBlockEncoder.h"
#include "tools/MetadataCipher.h"
#include "tools/OldFormScrambler.h"
#include "tools/SampleMarker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace sampleexport {

namespace {

// Has to equal the constant of the same name in RecordingWriter.cpp: file end times and the
// truth's frame_count are worked out from it here.
constexpr int kSecondsPerFile = 60;

// Reads date and time as UTC, as RecordingPlan::startTime() does, so the result does not depend on
// the machine's time zone.
qint64 epochOf(const QDate &date, const QTime &time)
{
    return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
}

// Works for files and folders. The access time is set to the same whole second as the modification
// time.
bool setModificationTime(const QString &path, qint64 secs)
{
    struct timespec times[2];
    times[0].tv_sec = time_t(secs);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Lowercase hex, or empty when the file cannot be opened. The hash reads from the device itself,
// so a large video file need not be loaded whole.
QString sha256Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

} // namespace

// Cameras count from 1, so camera 1 has the first name; numbers outside the list get a generated
// one, such as "Caméra 9". Camera lists, tags and truth all call this and therefore agree.
QString SampleExporter::cameraName(int camera)
{
    static const QStringList kNames{"Entrée",       "Quai n°2",       "Caisse",   "Réserve",
                                    "Parking nord", "Hall d'accueil", "Escalier", "Bureau"};
    if (camera >= 1 && camera <= kNames.size())
        return kNames[camera - 1];
    return QString("Caméra %1").arg(camera);
}

// Fills days_ and recordings_ without touching the disk. A day refers to its recordings by index,
// since the list is still growing. File numbers and alarm ids run on across days and cameras, so
// none is used twice.
void SampleExporter::plan()
{
    int fileNumber = 0;
    int alarmId = 100;
    for (int d = 0; d < options_.days; ++d) {
        Day day;
        day.date = options_.firstDay.addDays(d);
        day.path = rootPath() + "/" + day.date.toString("yyyy-MM-dd");
        for (int cam = 1; cam <= options_.cameras; ++cam) {
            // Marks where this camera's recordings of the day begin, so that the alarms below go
            // to these alone.
            const int firstOfCamera = int(recordings_.size());
            int slot = 0;
            // The slot counts minutes from the start time, made counts recordings. A gap therefore
            // pushes later recordings back and does not lower their number: 3 minutes with a gap
            // at slot 1 use slots 0, 2 and 3.
            for (int made = 0; made < options_.minutes; ++slot) {
                if (options_.gaps.contains(slot))
                    continue;
                RecordingPlan r;
                r.dayIndex = d;
                r.date = day.date;
                r.camera = cam;
                r.start = options_.start.addSecs(60 * slot);
                r.fileNumber = fileNumber++;
                r.hasAudio = options_.audio && !options_.silentCameras.contains(cam);
                // Cameras that record in the same minute share this folder; the camera number at
                // the front of the base name keeps their files apart.
                r.folder = day.path + "/" + r.start.toString("HHmmss");
                r.base = QString("%1_%2_%3").arg(cam).arg(day.date.toString("yyyyMMdd"), r.start.toString("HHmmss"));
                // Odd cameras get one preview suffix and even ones the other; dayLists()
                // recognizes both.
                r.preview = r.path(cam % 2 ? "_preview.jpg" : "_videopreview.jpg");
                day.recordings.append(int(recordings_.size()));
                recordings_.append(r);
                ++made;
            }
            const int count = int(recordings_.size()) - firstOfCamera;
            for (int k = 0; k < options_.alarms; ++k) {
                // Deals the alarms round the camera's recordings: with 3 of them, alarms 0 to 4 go
                // to recordings 0, 1, 2, 0, 1. The modulo needs at least one recording, so
                // options_.minutes has to be 1 or more if there are alarms.
                RecordingPlan &r = recordings_[firstOfCamera + k % count];
                AlarmPlan a;
                a.alarmId = alarmId++;
                // Stays within seconds 20 to 59, inside the one-minute file: k = 5 gives 55 and k
                // = 6 gives 22.
                a.second = 20 + (7 * k) % 40;
                const QString name =
                    QString("%1_%2_%3_%4")
                        .arg(cam)
                        .arg(a.alarmId)
                        .arg(r.date.toString("yyyyMMdd"), r.start.addSecs(a.second).toString("HHmmss"));
                a.picture = r.folder + "/" + name + ".jpg";
                a.thumbnail = r.folder + "/" + name + "-thumb.jpg";
                r.alarms.append(a);
            }
        }
        days_.append(day);
    }
}

// Writes the recordings in parallel, then collects their errors and file times on the calling
// thread. The threads work on the elements of recordings_ directly, so the list must keep its size
// until they are joined.
bool SampleExporter::writeRecordings(QString *error)
{
    const RecordingWriter writer(options_);
    std::atomic<int> next{0};
    // At least one worker, as hardware_concurrency() may return 0, and no more than there are
    // recordings: 3 recordings on 8 cores get 3 threads.
    const int workers =
        std::max(1, std::min(int(recordings_.size()),
                             options_.threads > 0 ? options_.threads : int(std::thread::hardware_concurrency())));
    std::vector<std::thread> pool;
    for (int w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            // The atomic counter hands out each index once, so no two threads share a plan. The
            // result of write() is not used here; a failure is read from the plan's error after
            // the join, and the other recordings are still written.
            for (int i = next++; i < recordings_.size(); i = next++)
                writer.write(&recordings_[i]);
        });
    }
    for (std::thread &t : pool)
        t.join();
    for (const RecordingPlan &r : recordings_) {
        if (!r.error.isEmpty()) {
            *error = r.error;
            return false;
        }
        // Files are dated to the end of the recording and the folder 5 seconds later: a start at
        // 10:00:00 gives 10:01:00 and 10:01:05.
        const qint64 end = epochOf(r.date, r.start) + kSecondsPerFile;
        for (const QString &f : r.files)
            fileTimes_[f] = end;
        // The alarm pictures are in r.files too, so this has to follow the loop above to replace
        // the end time with the second of the alarm.
        for (const AlarmPlan &a : r.alarms) {
            fileTimes_[a.picture] = epochOf(r.date, r.start) + a.second;
            fileTimes_[a.thumbnail] = epochOf(r.date, r.start) + a.second;
        }
        // Several cameras can share the folder, so the latest time wins.
        dirTimes_[r.folder] = std::max(dirTimes_.value(r.folder), end + 5);
    }
    return true;
}

// Chooses the key pair by kind, which is "nfo", "tag" or "manifest" for the callers here. A kind
// listed as both undecryptable and fallback is treated as undecryptable.
QByteArray SampleExporter::encryptAs(const QString &kind, const QByteArray &plain) const
{
    if (options_.undecryptableKinds.contains(kind)) {
        // Trailing blanks keep the JSON as it is; one of them gives a
        // ciphertext that neither pair decrypts (a wrong key passes the
        // padding test about once in 256).
        for (QByteArray p = plain;; p.append(' ')) {
            // The first round encrypts the text unchanged; a blank is added only after a
            // ciphertext that one of the two pairs could unpad.
            const QByteArray c = MetadataCipher::encrypt(p, keys_.strangerKey(), keys_.strangerIv());
            if (!MetadataCipher::decrypts(c, keys_.primaryKey, keys_.primaryIv) &&
                !MetadataCipher::decrypts(c, keys_.fallbackKey, keys_.fallbackIv))
                return c;
        }
    }
    if (options_.fallbackKinds.contains(kind))
        return MetadataCipher::encrypt(plain, keys_.fallbackKey, keys_.fallbackIv);
    return MetadataCipher::encrypt(plain, keys_.primaryKey, keys_.primaryIv);
}

// Writes a whole file and notes the time it should carry. The time is put on the file later, by
// setTimes().
bool SampleExporter::writeFile(const QString &path, const QByteArray &bytes, qint64 mtime, QString *error)
{
    QFile f(path);
    // Empty bytes count as a failure because that is how MetadataCipher::encrypt() reports one.
    // The test comes before open(), so no empty file is created.
    if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        *error = "cannot write " + path;
        return false;
    }
    f.close();
    fileTimes_[path] = mtime;
    return true;
}

// Puts a camera list beside each recording. Each one names only that recording's camera; the List
// form is an array with a single entry.
bool SampleExporter::writeCameraLists(QString *error)
{
    for (const RecordingPlan &r : recordings_) {
        const QString name = cameraName(r.camera);
        QByteArray bytes;
        switch (options_.nfoForm) {
        case NfoForm::Single:
            bytes = encryptAs("nfo", compact(QJsonObject{{"cam_id", r.camera}, {"cam_name", name}}));
            break;
        case NfoForm::List:
            bytes = encryptAs(
                "nfo",
                compact(QJsonObject{{"cameras", QJsonArray{QJsonObject{{"cam_id", r.camera}, {"cam_name", name}}}}}));
            break;
        // The old form is scrambled and does not pass through encryptAs(), so the fallback and
        // undecryptable options have no effect on it.
        case NfoForm::Old: {
            const QString payload =
                OldFormScrambler::payload(QString("id=%1|name=%2").arg(r.camera).arg(name), keys_.substitutionTable);
            bytes = QString("%1_%2\n").arg(r.camera).arg(payload).toUtf8();
            break;
        }
        }
        if (!writeFile(r.path(".ztnfo"), bytes, epochOf(r.date, r.start) + kSecondsPerFile, error))
            return false;
    }
    return true;
}

// Deals each camera's tags over its recordings of the day, writes one file for each tag and keeps
// its JSON in day.tags for the truth. Tag ids run on across cameras and days, so file names stay
// distinct.
bool SampleExporter::writeTags(QString *error)
{
    int tagId = 5000;
    for (Day &day : days_) {
        for (int cam = 1; cam <= options_.cameras; ++cam) {
            // Indices of this camera's recordings on this day. As with the alarms, there must be
            // at least one for the modulo below.
            QList<int> own;
            for (int i : day.recordings) {
                if (recordings_[i].camera == cam)
                    own.append(i);
            }
            for (int k = 0; k < options_.tags; ++k) {
                const RecordingPlan &r = recordings_[own[k % own.size()]];
                // Falls between seconds 30 and 58 of the recording: k = 0, 1, 2, 3 give 30, 41, 52
                // and 34.
                const QTime at = r.start.addSecs(30 + (11 * k) % 29);
                const QString id = QString::number(tagId++);
                const QString when = r.date.toString("yyyyMMdd") + at.toString("HHmmss");
                QJsonObject tag{
                    {"tag_id", id},
                    {"tag_datetime", when},
                    {"tag_user_id", "op-01"},
                    {"tag_name", QString("Marqueur %1").arg(k + 1)},
                    {"tag_created_at", r.date.toString("yyyy-MM-dd ") + at.toString("HH:mm:ss")},
                    {"tag_description", QString("Passage signalé près de l'accès — %1").arg(cameraName(cam))},
                    {"file_encoded_at", r.date.toString("yyyy-MM-dd ") + r.start.addSecs(300).toString("HH:mm:ss")},
                    {"tag_cam_id", cam}};
                const QString path = QString("%1/%2_%3_%4.zttag")
                                         .arg(r.folder)
                                         .arg(cam)
                                         .arg(id, when.left(8) + "_" + at.toString("HHmmss"));
                QByteArray bytes;
                switch (options_.tagForm) {
                case TagForm::Single:
                    bytes = encryptAs("tag", compact(tag));
                    break;
                case TagForm::Array:
                    bytes = encryptAs("tag", compact(QJsonObject{{"tags", QJsonArray{tag}}}));
                    break;
                case TagForm::Old: {
                    // The values are taken from the JSON object, so the old line and the truth say
                    // the same; only the field names differ, and "|" parts the fields.
                    const QString fields = QString("cam_id=%1|user_id=%2|id=%3|datetime=%4|name=%5|created_at=%6|"
                                                   "description=%7|encoded_at=%8")
                                               .arg(cam)
                                               .arg(tag["tag_user_id"].toString(), id, when, tag["tag_name"].toString(),
                                                    tag["tag_created_at"].toString(), tag["tag_description"].toString(),
                                                    tag["file_encoded_at"].toString());
                    bytes = QString("%1_%2\n")
                                .arg(cam)
                                .arg(OldFormScrambler::payload(fields, keys_.substitutionTable))
                                .toUtf8();
                    break;
                }
                }
                if (!writeFile(path, bytes, epochOf(r.date, at), error))
                    return false;
                // Added once the bytes are written, so the path is in the truth but not in the tag
                // file itself.
                tag["file"] = path;
                day.tags.append(tag);
            }
        }
    }
    return true;
}

// Hashes the day's files into two lists: the entries that go into hash.json, and the same entries
// with a "wrong" flag for the truth. It has to run before damage(), so that a cut or removed file
// no longer agrees with its entry.
bool SampleExporter::writeManifest(Day &day, QString *error)
{
    // Every file of the day written so far is one the integrity check
    // counts: the generator writes no hidden file and no index of its own.
    QJsonArray entries;
    QJsonArray truth;
    qint64 latest = 0;
    int n = 0;
    for (auto it = fileTimes_.cbegin(); it != fileTimes_.cend(); ++it) {
        // The slash limits the match to paths below this day's folder.
        if (!it.key().startsWith(day.path + "/"))
            continue;
        latest = std::max(latest, it.value());
        const QString rel = it.key().mid(day.path.size() + 1);
        QString digest = sha256Of(it.key());
        // Files are counted from 0 within each day, and the one at this position gets a false
        // digest. A negative number, or one past the last file, leaves all digests right.
        const bool wrong = n++ == options_.wrongDigest;
        // Changing the first digit keeps the length and the hex form, so the entry looks normal
        // but cannot match the file.
        if (wrong)
            digest[0] = digest[0] == '0' ? '1' : '0';
        // With foreignPaths the absolute path does not exist on this machine, and a reader has to
        // find the file by the relative path, which stays correct.
        const QString absolute =
            options_.foreignPaths
                ? QString("D:/Exports/%1/%2/%3").arg(options_.rootName, day.date.toString("yyyy-MM-dd"), rel)
                : it.key();
        const QJsonObject entry{
            {"file", QFileInfo(it.key()).fileName()}, {"absolutepath", absolute}, {"path", rel}, {"sha256", digest}};
        entries.append(entry);
        QJsonObject t = entry;
        t["wrong"] = wrong;
        truth.append(t);
    }
    day.manifest = truth;
    // One minute after the newest file of the day; setTimes() gives the day's folder the same
    // time.
    day.manifestTime = latest + 60;
    const QByteArray plain = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    return writeFile(day.path + "/hash.json", encryptAs("manifest", plain), day.manifestTime, error);
}

// Spoils files after the manifest has been written, and records what was done in truncated_ and
// day.missing so that the truth can report it.
void SampleExporter::damage(Day &day)
{
    if (options_.truncate && !day.recordings.isEmpty()) {
        // The last video data file of the day in folder and name order.
        int last = day.recordings.first();
        for (int i : day.recordings) {
            const RecordingPlan &r = recordings_[i];
            const RecordingPlan &l = recordings_[last];
            // Compares as text, folder first. Recordings are planned camera by camera, so the last
            // index need not have the last name; within a folder, camera 10 sorts before camera 2.
            if (std::make_pair(r.folder, r.base) > std::make_pair(l.folder, l.base))
                last = i;
        }
        QFile f(recordings_[last].path(".ztvideo"));
        // Keeps the first half, rounded down: 1001 bytes become 500. The index is left alone, so
        // its later entries point past the end of the data.
        const qint64 kept = f.size() / 2;
        f.resize(kept);
        truncated_[last] = kept;
    }
    if (options_.missingFile) {
        // Ends up as the last planned recording of camera 1 on this day, or -1 if there is none.
        int victim = -1;
        for (int i : day.recordings) {
            if (recordings_[i].camera == 1)
                victim = i;
        }
        if (victim >= 0) {
            const QString path = recordings_[victim].preview;
            QFile::remove(path);
            // Without this, setTimes() would fail on a path that is gone, and dayLists() would
            // still list it. The manifest entry stays.
            fileTimes_.remove(path);
            day.missing.append(path);
        }
    }
}

// Puts the noted times on files and folders. It follows the manifests and damage(), because adding
// or removing a file changes the time of its folder.
bool SampleExporter::setTimes(QString *error)
{
    for (auto it = fileTimes_.cbegin(); it != fileTimes_.cend(); ++it) {
        if (!setModificationTime(it.key(), it.value())) {
            *error = "cannot set the time of " + it.key();
            return false;
        }
    }
    qint64 rootTime = 0;
    for (const Day &day : days_) {
        // A day's folder takes the time of its manifest, and the root the latest of the days.
        dirTimes_[day.path] = day.manifestTime;
        rootTime = std::max(rootTime, day.manifestTime);
    }
    dirTimes_[rootPath()] = rootTime;
    // Deepest first: setting a folder's time never changes its parent's.
    QStringList dirs = dirTimes_.keys();
    // A folder's path is always longer than its parent's, so sorting by length, longest first,
    // puts children before parents.
    std::sort(dirs.begin(), dirs.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &d : dirs) {
        if (!setModificationTime(d, dirTimes_.value(d))) {
            *error = "cannot set the time of " + d;
            return false;
        }
    }
    return true;
}

// Sorts the day's files into five lists by suffix. The lists keep the order in which fileTimes_ is
// walked, so that has to be path order. As it runs after damage(), a removed preview is absent,
// while a shortened video stays in as long as it has bytes.
QJsonObject SampleExporter::dayLists(const Day &day) const
{
    // The day's files sorted as the player sorts them: recording folders in
    // name order, files by name inside each, data files only with a
    // non-empty index twin.
    QJsonArray video, alarm, tag, audio, preview;
    for (auto it = fileTimes_.cbegin(); it != fileTimes_.cend(); ++it) {
        const QString &path = it.key();
        if (!path.startsWith(day.path + "/"))
            continue;
        const QFileInfo fi(path);
        // Files directly in the day's folder, such as hash.json, belong to no list.
        if (fi.absolutePath() == day.path)
            continue;
        const QString suffix = fi.suffix().toLower();
        // Only the last suffix is cut off, so "1_a.ztvideo" is paired with "1_a.ztseek". QFileInfo
        // gives size 0 for a file that does not exist, so a missing index counts as an empty one.
        const QString twinBase = fi.absolutePath() + "/" + fi.completeBaseName();
        auto twinOk = [&](const QString &ext) { return QFileInfo(twinBase + ext).size() > 0 && fi.size() > 0; };
        if (suffix == "ztvideo" && twinOk(".ztseek"))
            video.append(path);
        else if (suffix == "ztaudio" && twinOk(".ztaudioseek"))
            audio.append(path);
        else if (suffix == "zttag")
            tag.append(path);
        else if (suffix == "jpg") {
            // Both endings have to be tested, as "_videopreview.jpg" does not end in
            // "_preview.jpg". Other JPEGs count as alarm files, thumbnails included.
            const QString lower = fi.fileName().toLower();
            (lower.endsWith("_preview.jpg") || lower.endsWith("_videopreview.jpg") ? preview : alarm).append(path);
        }
    }
    return QJsonObject{{"ztvideo_files", video},
                       {"ztalarm_files", alarm},
                       {"zttag_files", tag},
                       {"ztaudio_files", audio},
                       {"ztpreview_files", preview}};
}

// The argument must be an element of recordings_ and not a copy: its index, which is the key into
// truncated_, is worked out from its address.
QJsonObject SampleExporter::recordingTruth(const RecordingPlan &r) const
{
    const int index = int(&r - recordings_.constData());
    QJsonArray alarms;
    // The frame number is computed as in RecordingWriter::writeStills(), so it names the frame
    // that the picture shows.
    for (const AlarmPlan &a : r.alarms) {
        alarms.append(QJsonObject{{"alarm_id", a.alarmId},
                                  {"picture", a.picture},
                                  {"thumbnail", a.thumbnail},
                                  {"second", a.second},
                                  {"frame", int(a.second * options_.fps)}});
    }
    // A recording without sound gets empty audio paths. Frames, audio blocks and dropped line
    // counts are those noted while the files were written.
    QJsonObject o{{"day", r.date.toString("yyyy-MM-dd")},
                  {"folder", r.folder},
                  {"folder_name", r.start.toString("HHmmss")},
                  {"camera", r.camera},
                  {"camera_name", cameraName(r.camera)},
                  {"file_number", r.fileNumber},
                  {"base", r.base},
                  {"start", r.startTime().toString("yyyyMMddHHmmsszzz")},
                  {"start_ms_of_day", r.start.msecsSinceStartOfDay()},
                  {"video", r.path(".ztvideo")},
                  {"video_index", r.path(".ztseek")},
                  {"audio", r.hasAudio ? r.path(".ztaudio") : QString()},
                  {"audio_index", r.hasAudio ? r.path(".ztaudioseek") : QString()},
                  {"nfo", r.path(".ztnfo")},
                  {"preview", r.preview},
                  {"alarms", alarms},
                  {"frame_count", int(kSecondsPerFile * options_.fps)},
                  {"dropped_video_lines", r.droppedVideoLines},
                  {"dropped_audio_lines", r.droppedAudioLines},
                  {"frames", r.frames},
                  {"audio_blocks", r.audioBlocks}};
    if (truncated_.contains(index))
        o["truncated_to"] = truncated_.value(index);
    return o;
}

// Gathers the options, the plan and the recorded results into one JSON file. It runs last, when
// manifests, tags, missing files and cut lengths are all known.
bool SampleExporter::writeTruth(QString *error) const
{
    QJsonArray cameras;
    for (int cam = 1; cam <= options_.cameras; ++cam) {
        cameras.append(QJsonObject{{"id", cam},
                                   {"name", cameraName(cam)},
                                   {"audio", options_.audio && !options_.silentCameras.contains(cam)}});
    }
    QJsonArray days;
    QJsonArray dayNames;
    for (const Day &day : days_) {
        QJsonArray recs;
        for (int i : day.recordings)
            recs.append(recordingTruth(recordings_[i]));
        // The day's alarms in one flat list, in recording order; the same alarms also stand under
        // their recordings, with second and frame.
        QJsonArray alarms;
        for (int i : day.recordings) {
            for (const AlarmPlan &a : recordings_[i].alarms)
                alarms.append(QJsonObject{{"camera", recordings_[i].camera},
                                          {"alarm_id", a.alarmId},
                                          {"picture", a.picture},
                                          {"thumbnail", a.thumbnail}});
        }
        days.append(QJsonObject{{"date", day.date.toString("yyyy-MM-dd")},
                                {"path", day.path},
                                {"manifest_path", day.path + "/hash.json"},
                                {"manifest", day.manifest},
                                {"missing", QJsonArray::fromStringList(day.missing)},
                                {"lists", dayLists(day)},
                                {"tags", day.tags},
                                {"alarms", alarms},
                                {"recordings", recs}});
        dayNames.append(day.date.toString("yyyy-MM-dd"));
    }
    const QString codec = codecOptionName(options_.codec);
    const QJsonObject truth{
        {"format", 1},
        {"root", rootPath()},
        {"root_name", options_.rootName},
        {"settings", options_.writeSettingsPath.isEmpty() ? options_.settingsPath : options_.writeSettingsPath},
        {"day_names", dayNames},
        {"cameras", cameras},
        {"video", QJsonObject{{"codec", codec},
                              {"codec_text", codecIndexText(options_.codec)},
                              {"width", options_.size.width()},
                              {"height", options_.size.height()},
                              {"fps", options_.fps},
                              {"gop", options_.gop},
                              {"seconds_per_file", kSecondsPerFile},
                              {"stream_id", options_.streamId},
                              {"interleave_id", options_.interleaveId},
                              {"crlf", options_.crlf}}},
        {"audio",
         QJsonObject{{"codec_text", "AAC"},
                     {"stream_id", "1"},
                     {"sample_rate", AudioBlockEncoder::kSampleRate},
                     {"channels", 1},
                     {"pitch_rule", "frequency = 300 + 50 * (second % 20) Hz, second counted from the file start"}}},
        {"marker", QJsonObject{{"cells", samplemarker::kCells},
                               {"file_bits", samplemarker::kFileBits},
                               {"frame_bits", samplemarker::kFrameBits},
                               {"header", "tools/SampleMarker.h"}}},
        {"nfo_form", options_.nfoForm == NfoForm::Single ? "single"
                     : options_.nfoForm == NfoForm::List ? "list"
                                                         : "old"},
        {"tag_form", options_.tagForm == TagForm::Single  ? "single"
                     : options_.tagForm == TagForm::Array ? "array"
                                                          : "old"},
        {"fallback_kinds", QJsonArray::fromStringList(options_.fallbackKinds)},
        {"undecryptable_kinds", QJsonArray::fromStringList(options_.undecryptableKinds)},
        {"days", days}};
    QFile f(options_.truthPath);
    // The constructor above only stores the path, so the folder can still be created before open()
    // needs it.
    QDir().mkpath(QFileInfo(options_.truthPath).absolutePath());
    const QByteArray bytes = QJsonDocument(truth).toJson(QJsonDocument::Compact);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        *error = "cannot write " + options_.truthPath;
        return false;
    }
    return true;
}

// Runs the whole export and stops at the first step that fails, with its reason in error. Since
// plan() appends to the lists, an exporter object serves for one run.
bool SampleExporter::run(QString *error)
{
    if (options_.outDir.isEmpty()) {
        *error = "no --out folder";
        return false;
    }
    QDir root(rootPath());
    // An existing folder of this name is deleted with all its contents, whether or not an earlier
    // run wrote them.
    if (root.exists() && !root.removeRecursively()) {
        *error = "cannot empty " + rootPath();
        return false;
    }
    if (!QDir().mkpath(rootPath())) {
        *error = "cannot create " + rootPath();
        return false;
    }
    plan();
    // File numbers start at 0, so the highest is one less than the count: if kMaxFile were 7,
    // eight recordings would pass and nine would be refused.
    if (recordings_.size() > samplemarker::kMaxFile + 1) {
        *error = "too many recordings for the frame marker";
        return false;
    }
    if (!writeRecordings(error) || !writeCameraLists(error) || !writeTags(error))
        return false;
    // Each day is hashed and then damaged before the next one. This works because a manifest
    // covers only files under its own day's folder.
    for (Day &day : days_) {
        if (!writeManifest(day, error))
            return false;
        damage(day);
    }
    return setTimes(error) && writeTruth(error);
}

} // namespace sampleexport
