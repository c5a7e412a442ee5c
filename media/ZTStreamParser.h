#pragma once

#include "media/CurlHandles.h"
#include "media/Frame.h"
#include "media/MultipartParser.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

class VideoDecoder;

// Reads one video stream that a video-management server sends as an HTTP
// multipart response ("--myboundary" parts with headers and a Content-Length
// body), decodes each part and appends it to a consumer's frame queue. The
// transfer, the parsing and the decoding all run on the reader's own thread.
//
// Threading: the setters are called by the creator before start(); the
// fields they set (connection texts, proxy, token, label, codec name, modes
// other than buffered) are read by the reader's thread only after that. The
// control operations (threadStop, threadPause, setErrorFlag,
// setQueueThreshold, ackReplay, forceStop, destroyHandles, statusText) and
// the getters may be called from any thread: every field they read or write
// that the reader's thread also writes is an atomic. The path is the
// exception among the settings: its owner replaces it between runs and reads
// it at any time while the reader's thread reads it at each reconnection, so
// the path mutex guards it. The handle mutex guards the two libcurl handles.
// The queue and its mutex are the consumer's; the reader reads the queue's
// length under that mutex too. The link mutex
// guards the reader's pointers to them, so that a consumer may cut the
// reader off (or attach it again) while it runs. The other fields belong to
// the reader's thread.
class ZTStreamParser : public QThread
{
    Q_OBJECT
public:
    // Part headers, in the order of the header table.
    using Header = MultipartParser::Header;
    using enum MultipartParser::Header;

    static constexpr int kMaxPartBytes = MultipartParser::kMaxPartBytes;
    static constexpr int kMaxHeaderLineBytes = MultipartParser::kMaxHeaderLineBytes;

    ZTStreamParser(const QString &scheme, const QString &host, const QString &port, const QString &fourth,
                   const QString &path, bool objectsOnly, const QString &codecName, bool loopMode, QObject *owner);
    explicit ZTStreamParser(QObject *owner = nullptr);
    ~ZTStreamParser() override;

    void setConnection(const QString &scheme, const QString &host, const QString &port, const QString &fourth,
                       const QString &path);
    void setProxy(const QString &host, const QString &port, bool enabled);
    void setProxyEnabled(bool enabled) { m_proxyEnabled = enabled; }
    void setAuthToken(const QString &token) { m_authToken = token; }
    QString getAuthToken() const { return m_authToken; }
    void setPath(const QString &path);
    QString getPath() const;
    void setScalerQuality(int quality) { m_scalerQuality = quality; }
    void setQueueThreshold(int threshold) { m_queueThreshold.store(threshold); }
    void setBufferedMode(bool on) { m_bufferedMode.store(on); }
    void setRawMode(bool on) { m_rawMode = on; }
    void setRawCopy(bool on) { m_rawCopy = on; }
    void setFrameQueue(FrameQueue *queue);
    // The consumer's queue and its mutex at once, at any time; null for both
    // cuts the reader off. Once this returns the reader no longer touches
    // the ones it had, so the consumer may release them.
    void setFrameQueue(FrameQueue *queue, QMutex *mutex);
    void setLabel(const QString &label) { m_label = label.toUtf8(); }
    QString label() const { return QString::fromUtf8(m_label); }

    // The consumer's mutex, set beside the queue before start(); guarded by
    // m_queueLink once the thread runs.
    QMutex *m_queueMutex = nullptr;

    void setErrorFlag(bool on) { m_error.store(on); }
    bool isStopped() const { return m_stop.load(); }
    bool isPaused() const { return m_pause.load(); }
    bool isInError() const { return m_error.load(); }
    bool isErrorBody() const { return m_errorBody.load(); }
    bool isTaggedPart() const { return m_taggedPart.load(); }
    bool isBufferedMode() const { return m_bufferedMode.load(); }
    bool objectsOnly() const { return m_objectsOnly.load(); }
    QString codecName() const { return m_codecName; }
    int restartAttempts() const { return m_restartAttempts.load(); }
    int backPressureWaits() const { return m_bpWaits.load(); }
    int backPressureEvents() const { return m_bpEvents.load(); }
    int backPressureDrops() const { return m_bpDrops.load(); }
    // Bytes the decoder keeps of the last packet it was fed; read only
    // while the reader's thread does not run.
    size_t decoderKeptPacketBytes() const;

    void forceStop();
    void destroyHandles();
    void ackReplay() { m_replayPending.store(false); }
    // Whether the reader's thread waits for that acknowledgement now.
    bool waitingForReplayAck() const { return m_waitingForAck.load(); }
    QString statusText() const;
    static QString bitrateText(double bytes);

    // Restart delay in ms after a broken transfer, from the attempts made so
    // far (the counter is advanced by the caller).
    static int restartDelay(int attempts, bool errorBody);
    // The frame id after this one: 1, 2, ..., 999999, 0, 1, ...
    static int nextFrameId(int id) { return id + 1 >= 1000000 ? 0 : id + 1; }

    // Feeds one chunk of the response body to the multipart parser.
    void parseStreamBytes(const char *bytes, int count);

    // Starts the reader's thread (the first time or again). Hides
    // QThread::start so that an earlier stop is cleared here, before the
    // thread exists: a threadStop() that comes before the thread body runs
    // is then kept.
    void start(QThread::Priority priority = QThread::InheritPriority);

public slots:
    void threadStop(bool delete_after_reply);
    void threadPause() { m_pause.store(true); }
    void self_delete() { m_selfDelete.store(true); }
    void restart_network_fps(int frame_bytesReceived, bool is_keyframe);
    void calc_network_fps();

signals:
    void send_status_message(QString message);
    void set_restart();
    void can_delete();
    // Declared for owners that connect them; the reader itself never emits
    // them.
    void error(QString, QString);
    void error();
    void stop_display_thread();
    void signal_network_fps(int, bool);
    void set_codec_size(int, int);
    void signal_setup_scaler_dewrap(int, int);
    void frame_decoded();
    void frame_decoded_old();
    void speed_send(double);

protected:
    void run() override;

private:
    int getStream();
    void runTransferLoop();
    // True when a looping reader is to open its next transfer.
    bool streamFinished();
    void restartWithBackoff();
    void handleFrame();
    void resetParser();
    // Until the consumer acknowledges the replay marker (the wait is armed
    // before the marker is handed over) or the reader is stopped.
    void waitReplayAck();
    void checkErrorBody();
    // Frames in the consumer's queue, read under its mutex; 0 without one.
    int queuedFrames() const;
    // Appends at the back of the consumer's queue; a reader cut off from
    // its queue destroys the frame.
    void appendToQueue(std::unique_ptr<Frame> frame);
    // Opens and runs one transfer (1), or none (-1).
    int runOneTransfer();
    // Ends a run that will never start a transfer: can_delete, or the
    // reader's own deletion once its thread has finished.
    void announceCanDelete();
    void onParserEvent(MultipartParser::Event event);
    const uint8_t *partBytes() const { return reinterpret_cast<const uint8_t *>(m_parts.part().constData()); }
    void queueBufferedFrame();
    void handleDirectFrame();
    bool openDecoderForContentType();
    bool waitForQueueRoom(bool keyFrame);
    void log(const char *level, const QString &text) const;

    static size_t onCurlWrite(char *data, size_t size, size_t count, void *user);
    static size_t onCurlHeader(char *data, size_t size, size_t count, void *user);
    static int onCurlProgress(void *user, qint64 dltotal, qint64 dlnow, qint64 ultotal, qint64 ulnow);

    mutable QMutex m_queueLink; // guards m_frameQueue and m_queueMutex while the thread runs
    FrameQueue *m_frameQueue = nullptr;
    QByteArray m_label;
    std::atomic<QObject *> m_owner{nullptr};
    std::unique_ptr<VideoDecoder> m_decoder;

    QMutex m_handleMutex; // guards m_curl and m_multi
    CurlEasyPtr m_curl;
    CurlMultiPtr m_multi;
    CurlSlistPtr m_headerList; // lives with m_curl

    QString m_scheme, m_host, m_port, m_fourth, m_codecName;
    mutable QMutex m_pathMutex; // guards m_path
    QString m_path;
    QString m_proxyHost, m_proxyPort, m_authToken;
    bool m_proxyEnabled = false;
    std::atomic<bool> m_objectsOnly{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_pause{false};
    std::atomic<bool> m_bufferedMode{false};
    bool m_loopMode = false;
    bool m_decoderOpen = false;
    std::atomic<bool> m_replayPending{false};
    std::atomic<bool> m_waitingForAck{false};
    bool m_rawCopy = false;
    bool m_rawMode = false;
    std::atomic<bool> m_taggedPart{false};
    bool m_connected = false;
    qint64 m_connectionStart = 0;
    std::atomic<bool> m_error{false};
    std::atomic<int> m_firstframe{0};
    std::atomic<int> m_restartAttempts{0};
    int m_networkByteCount = 0;
    int m_scalerQuality = -1;
    int m_lastCodecWidth = -1;
    int m_lastCodecHeight = -1;
    std::atomic<int> m_queueThreshold{-1};
    std::atomic<int> m_bpWaits{0};
    std::atomic<int> m_bpEvents{0};
    std::atomic<int> m_bpDrops{0};
    std::atomic<int> m_runningHandles{-1};
    QString m_lastShownTag;
    int m_tagRepeats = 0;
    std::atomic<bool> m_canDeleteSent{false}; // written by the reader and by destroyHandles
    std::atomic<bool> m_deleteAfterReply{false};
    std::atomic<bool> m_selfDelete{false};
    std::atomic<bool> m_errorBody{false};

    // The multipart state machine, its header table and both part buffers.
    MultipartParser m_parts;
    QByteArray m_responseHeaders;
    int m_bytesSinceLastFrame = 0;
    int m_frameId = 1;
    std::atomic<int> err_count{0};
    int m_errorLimit = 100;

    QElapsedTimer m_rateTimer;
    qint64 m_windowStart = 0; // 100 ns ticks of m_rateTimer
};
