#pragma once

// Sample recording exports for tests.
//
// makeSampleExport() runs the project's generator (build/tools/vz-sample-export)
// into a folder, writes a deployment.ini with the generator's fixed test keys
// beside the root, points DeploymentSettings at it (so Encrypt, the camera
// list readers and the string cipher use the keys the files were written
// with) and returns the paths and the parsed ground truth.
//
// Default export (no options):
//   root        <dir>/mirevo_0000-0000-0000-0001
//   day         2024-03-15, one day folder
//   cameras     1 "Entrée" and 2 "Quai n°2", both with audio
//   recordings  per camera at 10:00:00, 10:01:00 and 10:03:00 (10:02 is a gap),
//               folders "100000", "100100", "100300"; 60 s each
//   video       H.264, 320x180, 25 fps, key frame every 25 frames, stream
//               "video1", codec text "H264"; one coded picture per entry,
//               SPS/PPS in band before every key frame, no B-frames
//   audio       one MPEG-TS block with AAC (16 kHz mono) per second, stream
//               "audio1", codec text "AAC"; block k carries a tone of
//               300 + 50 * (k % 20) Hz, changing on the whole second. Each
//               block is stamped with the time of the first sample it
//               decodes to: block 0 starts 64 ms before the recording with
//               the encoder's priming, and block k starts up to 64 ms after
//               second k, the block before ending with the start of tone k
//               (analyse the middle of a block)
//   stills      a preview per recording (camera 1 "_preview.jpg", camera 2
//               "_videopreview.jpg", showing frame 0), one alarm picture with
//               its "-thumb" twin per camera (frame at second 20 of the
//               first recording), one tag per camera (second 30)
//   metadata    camera lists {camid}_{yyyyMMdd}_{HHmmss}.ztnfo in every
//               recording folder (single form, primary key pair), tags
//               {camid}_{tagid}_{yyyyMMdd}_{HHmmss}.zttag, the day's
//               hash.json (encrypted, written last, lists every file of the
//               day with real absolute paths)
// Every picture carries the marker of tools/SampleMarker.h: decode it with
// samplemarker::decodeBgra() to learn its file number (the recording's
// fileNumber) and frame number (the entry's index in its stream).
// Generating the default takes one to two seconds under the sanitizers.
//
// Options are the generator's command-line options, e.g.
//   {"--days", "2"}, {"--cameras", "3"}, {"--minutes", "5"}, {"--gaps", "1,3"},
//   {"--size", "1920x1080"}, {"--fps", "12.5"}, {"--gop", "10"},
//   {"--codec", "hevc" | "mjpeg" | "mpeg4"}, {"--stream-id", "0"},
//   {"--interleave", "2"} (second, half-size stream in the same data files),
//   {"--no-audio"}, {"--silent-cameras", "2"}, {"--alarms", "3"}, {"--tags", "2"},
//   {"--nfo-form", "single" | "list" | "old"}, {"--tag-form", "single" | "array" | "old"},
//   {"--date", "2024-01-31"}, {"--start", "23:58"}, {"--root-name", "mirevo_0a1b-..."}.
// Faulty variants:
//   {"--fallback", "nfo,tag,manifest" | "all"}   written with the fallback key pair
//   {"--undecryptable", "nfo,tag,manifest" | "all"} written with a key of neither pair
//   {"--short-lines"}   index lines with 5 fields or a month-13 stamp between the
//                       entries (video), 3-field lines (audio); entries and offsets
//                       in the ground truth are unchanged
//   {"--crlf"}          CR LF line ends in every index
//   {"--wrong-digest", "N"} manifest entry N (manifest order) has a wrong digest
//   {"--missing-file"}  camera 1's last preview is removed after the manifest
//                       was written (Day::missing names it)
//   {"--truncate"}      the day's last video data file (last folder, last name)
//                       is cut to half its size after the manifest was written
//                       (its Recording::truncatedTo says how many bytes remain)
//   {"--foreign-paths"} manifest absolute paths "D:/Exports/<root>/<day>/<path>"
//
// Usage:
//   const auto ex = testsupport::makeSampleExport({"--days", "2"});
//   ASSERT_TRUE(ex.ok) << ex.error.toStdString();
//   const testsupport::SampleRecording &r = ex.days[0].recordings[0];
//   // r.video, r.frames[i].offset / size / stamp / key ...
//
// sharedSampleExport() keeps one export per option list for the whole test
// program: use it when a test only reads the files.

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

namespace testsupport {

// One video index entry, as written.
struct SampleFrame
{
    QString stamp;  // "yyyyMMddHHmmsszzz"
    QString stream; // stream id without "video", e.g. "1"
    bool key = false;
    qint64 size = 0;
    qint64 offset = 0; // in the data file, over all streams' entries
    int frame = 0;     // index in its stream = marker frame number
};

// One audio index entry, as written.
struct SampleAudioBlock
{
    QString stamp;
    qint64 size = 0;
    qint64 offset = 0;
    int startMs = 0;   // from the file start
    int second = 0;    // second of the file the block covers
    int frequency = 0; // Hz of its tone
};

struct SampleAlarm
{
    int alarmId = 0;
    QString picture;   // absolute path
    QString thumbnail; // absolute path of the "-thumb" twin
    int second = 0;    // within the recording
    int frame = 0;     // marker frame number shown
};

struct SampleRecording
{
    QString day;        // "yyyy-MM-dd"
    QString folder;     // absolute path of the HHmmss folder
    QString folderName; // "HHmmss"
    int camera = 0;
    QString cameraName;
    int fileNumber = 0; // marker file number
    QString base;       // {camid}_{yyyyMMdd}_{HHmmss}
    QString start;      // "yyyyMMddHHmmsszzz"
    int startMsOfDay = 0;
    QString video, videoIndex; // .ztvideo / .ztseek
    QString audio, audioIndex; // empty when the camera has no audio
    QString nfo;
    QString preview;
    QList<SampleAlarm> alarms;
    int frameCount = 0; // pictures per stream
    int droppedVideoLines = 0, droppedAudioLines = 0;
    qint64 truncatedTo = -1;   // bytes left by --truncate, else -1
    QList<SampleFrame> frames; // index order (all streams)
    QList<SampleAudioBlock> audioBlocks;
};

struct SampleManifestEntry
{
    QString file, absolutePath, path, sha256;
    bool wrong = false;
};

struct SampleDay
{
    QString date; // "yyyy-MM-dd"
    QString path; // absolute day folder
    QString manifestPath;
    QList<SampleManifestEntry> manifest;
    QStringList missing;
    // The five day lists as the index must give them (absolute paths, in
    // folder then name order).
    QStringList videoFiles, alarmFiles, tagFiles, audioFiles, previewFiles;
    QList<QJsonObject> tags; // the tag records as written, plus "file"
    QList<SampleRecording> recordings;

    // Recordings of one camera, in time order.
    QList<SampleRecording> recordingsOf(int camera) const;
};

struct SampleExport
{
    bool ok = false;
    QString error;    // generator output when !ok
    QString dir;      // folder holding root, settings and truth
    QString root;     // absolute path of the mirevo_ root
    QString settings; // deployment.ini with the keys of the files
    QString truthPath;
    QStringList dayPaths;
    QList<SampleDay> days;
    QMap<int, QString> cameras; // id -> name
    int width = 0, height = 0;
    double fps = 0;
    int gop = 0;
    QString codec;                          // "h264", "hevc", "mjpeg", "mpeg4"
    QString codecText;                      // as in the index lines
    QJsonObject truth;                      // the whole ground truth
    std::shared_ptr<QTemporaryDir> tempDir; // set when the helper made the folder
};

// Generates an export. With an empty dir, a temporary folder is made and
// kept alive by the result. Points DeploymentSettings at the export's
// settings in both cases.
SampleExport makeSampleExport(const QStringList &options = {}, const QString &dir = {});

// One export per option list, made on first use and kept until the test
// program ends. Also points DeploymentSettings at its settings.
const SampleExport &sharedSampleExport(const QStringList &options = {});

// Path of the generator program.
QString sampleExportProgram();

} // namespace testsupport
