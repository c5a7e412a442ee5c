#pragma once

#include <QDate>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTime>

namespace sampleexport {

enum class VideoCodec { H264, Hevc, Mjpeg, Mpeg4 };
enum class NfoForm { Single, List, Old };
enum class TagForm { Single, Array, Old };

// Everything one run of the generator is told on its command line.
struct SampleOptions
{
    QString outDir;                                  // the root is written into it
    QString rootName = "mirevo_0000-0000-0000-0001"; // export root folder name
    QString truthPath;                               // ground truth; default outDir/ground-truth.json
    QString settingsPath;                            // deployment.ini with the keys to use
    QString writeSettingsPath;                       // write a deployment.ini of fixed test values here

    QDate firstDay{2024, 3, 15};
    int days = 1;
    QTime start{10, 0};
    int minutes = 3;    // recordings per camera and day
    QList<int> gaps{2}; // minute slots left empty (0 = the start minute)
    int cameras = 2;

    QSize size{320, 180};
    double fps = 25.0;
    int gop = 25;
    bool openGop = false; // HEVC: key frames after the first as CRA pictures
    VideoCodec codec = VideoCodec::H264;
    QString streamId = "1";
    QString interleaveId; // non-empty: a second stream of half size in the same files
    bool audio = true;
    QList<int> silentCameras;

    int alarms = 1; // per camera and day
    int tags = 1;   // per camera and day
    NfoForm nfoForm = NfoForm::Single;
    TagForm tagForm = TagForm::Single;

    // Faulty variants.
    QStringList fallbackKinds;      // "nfo", "tag", "manifest": written with the fallback pair
    QStringList undecryptableKinds; // same kinds: written with a key of neither pair
    bool shortLines = false;        // index lines with too few fields or bad stamps in between
    bool crlf = false;              // CR LF line ends in the indexes
    int wrongDigest = -1;           // manifest entry (in manifest order) with a wrong digest
    bool missingFile = false;       // a listed file removed after the manifest was written
    bool truncate = false;          // the last video data file of each day cut short
    bool foreignPaths = false;      // manifest absolute paths of another machine

    int threads = 0; // 0: one per processor
};

// Parses the arguments (argv[0] included). False with a message on bad input.
bool parseSampleOptions(const QStringList &arguments, SampleOptions *options, QString *error);

// Text of a codec in the index lines ("H264", "H265", "JPEG", "MPEG4").
QString codecIndexText(VideoCodec codec);
// Name of the codec option value ("h264", "hevc", "mjpeg", "mpeg4").
QString codecOptionName(VideoCodec codec);

} // namespace sampleexport
