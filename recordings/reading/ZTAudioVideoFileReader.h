#pragma once

#include "media/Frame.h"
#include "recordings/format/CameraNameTable.h"
#include "recordings/format/ZTFrame.h"

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

class VideoDecoder;

// Reads recordings through their frame indexes.
//
// Thread use (the encoded export): construct with the .ztvideo files of the
// range, the stream id and the range's begin and end ("HHmmss"); give it the
// camera names, the consumer's queue (setOutputQueue) and the consumer's
// mutex (outputMutex), the queue limit (setMaxQueueSize), then start(). The
// thread decodes every entry of the stream inside the range, file after
// file, and appends one Frame per picture to the queue under the mutex,
// sleeping 300 ms while the queue holds the limit or more. Each appended
// Frame belongs to the consumer. The reading is over at QThread::finished;
// readResult() then says whether it was complete, and readingFailed() was
// emitted before the end when it was not.
//
// Raw mode (the recorded-audio player and the audio packet extractor): a
// plain object on one thread, never started:
//
//     ZTAudioVideoFileReader reader({QFileInfo(audioPath)}, streamId);
//     reader.rawMode = true;
//     reader.setCameraNames(names);                  // optional
//     reader.readSeekFile({QFileInfo(audioPath)}, streamId, {}, {}, false);
//     for (int i = 0; i < reader.frameCount(); ++i)
//         if (reader.readFrame(false, i, reader.streamId()))
//             use(reader.frameAt(i), reader.rawBlock);  // one entry's bytes
//
// readFrame returns false, leaving rawBlock empty, when the entry's bytes
// are not all in the data file (the index claims more than is there).
class ZTAudioVideoFileReader : public QThread
{
    Q_OBJECT
public:
    enum class ReadResult {
        Pending,  // readAllFrames has not returned
        Complete, // every entry of every file was read
        Stopped,  // stop() ended it
        NoOutput, // no queue or no mutex to fill
        Failed,   // an entry or an index could not be read: the range is incomplete
    };

    ZTAudioVideoFileReader();
    ZTAudioVideoFileReader(const QList<QFileInfo> &files, const QString &streamId);
    ZTAudioVideoFileReader(const QList<QFileInfo> &files, const QString &streamId, const QString &begin,
                           const QString &end);
    ~ZTAudioVideoFileReader() override;

    // Set before start().
    void setOutputQueue(FrameQueue *queue) { m_outputQueue = queue; }
    void setMaxQueueSize(int limit) { m_maxQueueSize = limit; }
    void setCameraNames(const CameraNameTable &names) { m_cameraNames = names; }

    // Any thread.
    void stop();
    // Cuts the thread off from the consumer's queue and mutex: what it reads
    // afterwards is dropped. A consumer that lets go of a reader still
    // running calls it before it frees them.
    void detachOutput();
    double getFps() const { return m_fps.load(); }
    // Entries in the frames list, -1 when it is empty.
    int frameCount() const { return m_entryCount.load(); }
    ReadResult readResult() const { return m_result.load(); }

    // Reader thread (or the raw-mode user's thread).
    bool initForStream(const QString &streamId);
    bool initWithFile(const QFileInfo &file, const QString &streamId);
    bool initDecoder(const QString &streamId);
    QList<ZTFrame> readSeekFile(const QList<QFileInfo> &files, const QString &streamId, const QString &begin,
                                const QString &end, bool stopAfterFirst);
    bool readFrame(bool probe, int index, const QString &streamId);
    int readAllFrames();
    ZTFrame frameAt(int index) const;
    int frameIndexForTimestamp(const QString &timestamp) const;
    double framesInSecond(const QString &timestamp, int startIndex) const;
    ZTFrame firstFrameOfStream(const QString &path, const QString &streamId) const;
    QString streamId() const { return m_streamId; }
    void setStreamId(const QString &streamId) { m_streamId = streamId; }

    // The consumer's mutex for its queue; assigned by the consumer before
    // start(), cleared by detachOutput.
    QMutex *outputMutex = nullptr;
    // Raw mode: the bytes of the entry read last.
    QByteArray rawBlock;
    bool rawMode = false;

    // Marks each entry valid (1) or not (0) by the range [begin, end] of
    // times of day "HHmmss": once entered, the range runs up to and including
    // the first entry at or after end. Empty begin or end: all valid.
    static void applyRange(QList<ZTFrame> &entries, const QString &begin, const QString &end);
    // Frame rate of a frames list from the changes of second of its stamps.
    static double measureFps(const QList<ZTFrame> &frames);

    static constexpr int kErrorNoEntries = -10;
    static constexpr int kQueuePollMs = 300;

signals:
    void error(int code);
    void valueChanged(int value);
    void endingsignal();
    // The reading ends before the end of the range; message is French.
    void readingFailed(const QString &message);

protected:
    void run() override;

private:
    void computeFps();
    bool probeFirstFrame();
    void setFrames(const QList<ZTFrame> &frames);
    bool queueFull();
    bool hasOutput();
    bool readEntryBytes(const ZTFrame &entry, QByteArray &bytes) const;
    void queueFrame(const ZTFrame &entry, AVFrame *picture);
    int finishReading(ReadResult result, int code);

    // Set before start(); afterwards m_outputGuard guards it, and
    // outputMutex, against detachOutput.
    QMutex m_outputGuard;
    FrameQueue *m_outputQueue = nullptr;
    // Set before start(), read by the reader thread only.
    int m_maxQueueSize = -1;
    CameraNameTable m_cameraNames;
    QList<QFileInfo> m_files;
    QString m_begin;
    QString m_end;

    // Reader thread only.
    QList<QFileInfo> m_filesRead;
    QList<ZTFrame> m_frames;
    std::unique_ptr<VideoDecoder> m_decoder;
    QString m_streamId;
    int m_framesRead = 0;

    // Read by other threads.
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_fps{-1.0};
    std::atomic<int> m_entryCount{-1};
    std::atomic<ReadResult> m_result{ReadResult::Pending};
};
