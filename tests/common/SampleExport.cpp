/*
 * Runs the generator program and turns the JSON it writes into structs. makeSampleExport picks the
 * folder, runs the program, parses the truth file from the top level down through days to
 * recordings, and on success points DeploymentSettings at the new settings file.
 * sharedSampleExport caches these results by option list under a mutex and sets the override again
 * on each call, since another export may have changed it in between. Failures of the run or the
 * parse come back in the result's ok and error fields.
 */
#include "tests/common/SampleExport.h"

#include "app/base/DeploymentSettings.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <map>

namespace testsupport {

namespace {

// A value that is not an array gives an empty list, and an element that is not a string gives an
// empty string, so a missing key passes without an error.
QStringList strings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

SampleRecording parseRecording(const QJsonObject &o)
{
    SampleRecording r;
    r.day = o["day"].toString();
    r.folder = o["folder"].toString();
    r.folderName = o["folder_name"].toString();
    r.camera = o["camera"].toInt();
    r.cameraName = o["camera_name"].toString();
    r.fileNumber = o["file_number"].toInt();
    r.base = o["base"].toString();
    r.start = o["start"].toString();
    r.startMsOfDay = o["start_ms_of_day"].toInt();
    r.video = o["video"].toString();
    r.videoIndex = o["video_index"].toString();
    r.audio = o["audio"].toString();
    r.audioIndex = o["audio_index"].toString();
    r.nfo = o["nfo"].toString();
    r.preview = o["preview"].toString();
    r.frameCount = o["frame_count"].toInt();
    r.droppedVideoLines = o["dropped_video_lines"].toInt();
    r.droppedAudioLines = o["dropped_audio_lines"].toInt();
    // The default must be -1, because 0 would read as a file cut to nothing.
    r.truncatedTo = o["truncated_to"].toInteger(-1);
    for (const QJsonValue &v : o["alarms"].toArray()) {
        const QJsonObject a = v.toObject();
        // The values go in by position: their order must match the fields of SampleAlarm, and
        // swapping two of the ints would still compile.
        r.alarms.append({a["alarm_id"].toInt(), a["picture"].toString(), a["thumbnail"].toString(), a["second"].toInt(),
                         a["frame"].toInt()});
    }
    const QJsonArray frames = o["frames"].toArray();
    r.frames.reserve(frames.size());
    for (const QJsonValue &v : frames) {
        const QJsonObject f = v.toObject();
        r.frames.append({f["stamp"].toString(), f["stream"].toString(), f["key"].toBool(), f["size"].toInteger(),
                         f["offset"].toInteger(), f["frame"].toInt()});
    }
    for (const QJsonValue &v : o["audio_blocks"].toArray()) {
        const QJsonObject b = v.toObject();
        r.audioBlocks.append({b["stamp"].toString(), b["size"].toInteger(), b["offset"].toInteger(),
                              b["start_ms"].toInt(), b["second"].toInt(), b["frequency"].toInt()});
    }
    return r;
}

SampleDay parseDay(const QJsonObject &o)
{
    SampleDay d;
    d.date = o["date"].toString();
    d.path = o["path"].toString();
    d.manifestPath = o["manifest_path"].toString();
    for (const QJsonValue &v : o["manifest"].toArray()) {
        const QJsonObject m = v.toObject();
        d.manifest.append({m["file"].toString(), m["absolutepath"].toString(), m["path"].toString(),
                           m["sha256"].toString(), m["wrong"].toBool()});
    }
    d.missing = strings(o["missing"]);
    const QJsonObject lists = o["lists"].toObject();
    d.videoFiles = strings(lists["ztvideo_files"]);
    d.alarmFiles = strings(lists["ztalarm_files"]);
    d.tagFiles = strings(lists["zttag_files"]);
    d.audioFiles = strings(lists["ztaudio_files"]);
    d.previewFiles = strings(lists["ztpreview_files"]);
    for (const QJsonValue &v : o["tags"].toArray())
        d.tags.append(v.toObject());
    for (const QJsonValue &v : o["recordings"].toArray())
        d.recordings.append(parseRecording(v.toObject()));
    return d;
}

// Fills ex and returns false when the file cannot be opened or does not hold a JSON object. Keys
// missing inside the object are no failure: they leave zeros and empty strings.
bool parseTruth(const QString &path, SampleExport *ex)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject())
        return false;
    ex->truth = doc.object();
    ex->root = ex->truth["root"].toString();
    const QJsonObject video = ex->truth["video"].toObject();
    ex->width = video["width"].toInt();
    ex->height = video["height"].toInt();
    ex->fps = video["fps"].toDouble();
    ex->gop = video["gop"].toInt();
    ex->codec = video["codec"].toString();
    ex->codecText = video["codec_text"].toString();
    for (const QJsonValue &v : ex->truth["cameras"].toArray())
        ex->cameras.insert(v.toObject()["id"].toInt(), v.toObject()["name"].toString());
    for (const QJsonValue &v : ex->truth["days"].toArray()) {
        ex->days.append(parseDay(v.toObject()));
        // Keeps dayPaths index for index with days.
        ex->dayPaths.append(ex->days.last().path);
    }
    return true;
}

} // namespace

QList<SampleRecording> SampleDay::recordingsOf(int camera) const
{
    QList<SampleRecording> out;
    for (const SampleRecording &r : recordings) {
        if (r.camera == camera)
            out.append(r);
    }
    return out;
}

QString sampleExportProgram()
{
    return builtProgram("tools/vz-sample-export");
}

SampleExport makeSampleExport(const QStringList &options, const QString &dir)
{
    SampleExport ex;
    if (dir.isEmpty()) {
        // Copies of the result share this folder, which is deleted when the last of them goes.
        ex.tempDir = std::make_shared<QTemporaryDir>();
        ex.dir = ex.tempDir->path();
    } else {
        // Resolved against the current directory now, so a later change of directory does not move
        // the paths built from it.
        ex.dir = QDir(dir).absolutePath();
        QDir().mkpath(ex.dir);
    }
    ex.settings = ex.dir + "/deployment.ini";
    ex.truthPath = ex.dir + "/ground-truth.json";
    const QStringList args =
        QStringList{"--write-settings", ex.settings, "--out", ex.dir, "--truth", ex.truthPath} + options;
    QByteArray output;
    const int rc = runProgram(sampleExportProgram(), args, &output, kGeneratorTimeout);
    if (rc != 0) {
        ex.error = QString("vz-sample-export exited with %1: %2").arg(rc).arg(QString::fromUtf8(output));
        return ex;
    }
    if (!parseTruth(ex.truthPath, &ex)) {
        ex.error = "unreadable ground truth " + ex.truthPath;
        return ex;
    }
    // A failed run has returned by here and leaves the previous override in place.
    DeploymentSettings::setPathOverride(ex.settings);
    ex.ok = true;
    return ex;
}

const SampleExport &sharedSampleExport(const QStringList &options)
{
    static QMutex mutex;
    // A failed export is kept too, so later calls with the same options get the same error without
    // another run. Lists that differ only in order are different keys.
    static std::map<QStringList, SampleExport> exports; // guarded by mutex
    // Held while the export is generated: a second caller waits rather than making the same one
    // twice.
    QMutexLocker lock(&mutex);
    auto it = exports.find(options);
    if (it == exports.end())
        it = exports.emplace(options, makeSampleExport(options)).first;
    DeploymentSettings::setPathOverride(it->second.settings);
    // std::map does not move its elements, so the reference stays valid after the lock is released
    // and after later inserts.
    return it->second;
}

} // namespace testsupport
