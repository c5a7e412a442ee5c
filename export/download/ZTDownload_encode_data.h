#pragma once

#include "export/download/PlaybackRequest.h"
#include "media/Frame.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

class ZTStreamParser;
class ZTStreamEncoder;

// Downloads a time range of one camera from the server's playback interface
// (a multipart stream read by a ZTStreamParser of its own) and stores it as
// one video file: the received frames as they come, put into a container by
// the remuxer afterwards ("raw" formats), or the decoded pictures
// re-encoded (H.264, H.265). Optionally writes a descriptor beside the
// video and packs both into a zip archive. A job ends with one finished()
// or one error(code) of the export error space.
//
// Threading: the setters are called before start(). set_stop and
// set_stop_from_user come from the owner's thread, at any time after start(); the two flags they set
// are atomics, and the parser pointer they reach has its own mutex. The queue mutex guards the frame queue, which the parser
// appends to and run() takes from the front of. The other fields belong to
// run() while the thread runs.
class ZTDownload_encode_data : public QThread
{
    Q_OBJECT
public:
    // Polling of the frame queue: waits in a row without a frame before the
    // job gives up, and the wait of each path.
    static constexpr int kMaxEmptyWaits = 31;
    static constexpr int kRawWaitMs = 200;
    static constexpr int kEncodeWaitMs = 500;
    static constexpr int kMinEncodedFrames = 50;
    static constexpr int kRemuxAttempts = 50;

    ZTDownload_encode_data(const QString &scheme, const QString &host, const QString &port, const QString &key,
                           const QString &start, const QString &outputPath, const QString &videoFormat,
                           const QString &resolution, const QString &overlayLabel, int cameraId, int preRollSeconds,
                           int overlaySwitch, int durationSeconds);
    ZTDownload_encode_data(const QString &scheme, const QString &host, const QString &port, const QString &requestPath);
    ZTDownload_encode_data();
    ~ZTDownload_encode_data() override;

    void setDescriptor(const QString &base64Text, const QString &descriptorPath);
    void setArchivePath(const QString &path) { m_archivePath = path; }
    QString archivePath() const { return m_archivePath; }

    QString requestPath() const { return m_request.path; }
    QString startTime() const { return m_request.startTime; }
    QString endTime() const { return m_request.endTime; }
    QString lastTimestamp() const { return m_lastTimestamp; }

    // Range package steps (run at the end of a job): 1 or an error code.
    int writeDescriptor();
    int buildArchive();

public slots:
    // Starts a run (the first or a Relancer). Hides QThread::start so that
    // the stop of an earlier run is cleared here, before the thread exists:
    // a stop that comes before the thread body runs is then kept.
    void start(QThread::Priority priority = QThread::InheritPriority);
    void set_stop();
    void set_stop_from_user();
    void get_error();

signals:
    void frame_downloaded_encoded(QString current_timestamp, QString end_timestamp);
    void generic_message(QString message);
    void finished();
    void error(int code);
    void start_download();

protected:
    void run() override;

private:
    void startParser(bool rawCopy, int threshold);
    void stopParser();
    Frame *front();
    void dropFront();
    void clearQueue();
    void runRaw();
    int receiveRaw(const QString &rawPath, int *stored);
    int remuxRaw(const QString &workFolder, int frames);
    void runEncode();
    int encodeFrames(std::unique_ptr<ZTStreamEncoder> *encoder, int *encoded, bool *initFailed);
    void closeEncoding(std::unique_ptr<ZTStreamEncoder> encoder, int encoded, int result);
    bool openEncoder(std::unique_ptr<ZTStreamEncoder> *encoder, const Frame &frame);
    void removeOutput(const QString &path);
    int packageSteps();
    void finishWith(int code);

    QMutex m_parserMutex; // guards m_parser (set_stop reads it from the owner's thread)
    std::unique_ptr<ZTStreamParser> m_parser;
    QMutex m_queueMutex; // guards m_queue
    FrameQueue m_queue;
    QString m_host;
    QString m_port;
    PlaybackRequest m_request;
    QString m_scheme;
    QString m_outputPath;
    QString m_videoFormat;
    QString m_overlayLabel;
    QString m_descriptorText;
    QString m_descriptorPath;
    QString m_archivePath;
    QString m_lastTimestamp;
    QString m_videoPath; // the file the job actually wrote (the remuxer's name)
    int m_overlaySwitch = -1;
    int m_duration = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_stoppedByUser{false};
};
