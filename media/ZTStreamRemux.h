#pragma once

#include <QObject>
#include <QString>

// Copies the video, audio and subtitle streams of one input (a local file,
// or an http / https address) into a new container file without decoding
// them, giving every packet a new time stamp from a packet counter and a
// frame rate. On success the result takes its final name and the input file
// is deleted. Holds no state: each remux call works on its own objects and
// blocks the calling thread until the copy ends.
class ZTStreamRemux : public QObject
{
    Q_OBJECT
public:
    // Results; the negative ones belong to the shared export error space.
    static constexpr int kDone = 0;
    static constexpr int kFailed = 1;
    static constexpr int kInputOpen = -15;
    static constexpr int kStreamInfo = -16;
    static constexpr int kOutputContext = -17;
    static constexpr int kOutputStream = -18;
    static constexpr int kCopyParameters = -19;
    static constexpr int kOutputOpen = -20;
    static constexpr int kHeader = -21;

    // Protocols an input may use (nested opens of a demuxer included).
    static constexpr const char *kInputProtocols = "file,http,https,tcp,tls";

    ZTStreamRemux();
    ~ZTStreamRemux() override;

    // "&ztmultipart=1" is removed from input wherever it occurs; blanks of
    // finalOutput's file name (not of its folders) become "_".
    // framesPerSecond below 0.01 is refused (1). The input is deleted only
    // once the result has its final name.
    // The name remux gives the result for finalOutput.
    static QString writtenName(const QString &finalOutput);

    int remux(QString input, const QString &temporaryOutput, QString finalOutput, double framesPerSecond);
};
