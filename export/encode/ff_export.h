#pragma once

#include "media/Frame.h"
#include "recordings/format/CameraNameTable.h"

#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

class ZTAudioPacketExtractor;
class ZTAudioVideoFileReader;
class ZTStreamEncoder;

// The encoded export: a recording reader thread decodes the frames of a
// range of recording files into a queue shared with this thread, which
// feeds them (from the first key frame on) with the recorded audio of the
// same files to the stream encoder, and reports each encoded frame and its
// end. Configure before start(); stop with set_stop(); the destructor waits
// for both threads and frees what is left in the queue.
//
// Ends with exactly one of endingsignal() (the file is complete, or was
// stopped and finished with the frames so far) or error(code). After an
// error no file is left under the output name: a file the encoder could not
// write is removed, and one whose recordings could not all be read is kept
// as "<name>_incomplet.<ext>".
class ff_export : public QThread
{
    Q_OBJECT
public:
    ff_export();
    ~ff_export() override;

    void setFileList(QList<QFileInfo> files) { m_files = std::move(files); }
    void setBeginTime(QString begin) { m_begin = std::move(begin); }
    void setEndTime(QString end) { m_end = std::move(end); }
    void setCameraNames(CameraNameTable names) { m_cameraNames = std::move(names); }
    void setStreamId(QString stream) { m_stream = std::move(stream); }
    bool configure(QString outputPath, QString encoderName, bool overlay, QString overlaySize);
    void setAudioEnabled(bool on) { m_audioEnabled = on; }

    // Starts a run (the first or a try again). Hides QThread::start so that
    // the stop of an earlier run is cleared here, before the thread exists:
    // a set_stop() that comes before the thread body runs is then kept.
    void start(QThread::Priority priority = QThread::InheritPriority);

    QString outputPath() const { return m_outputPath; }
    // Where the worker put what it wrote when the recordings could not all be
    // read.
    static QString incompletePath(const QString &outputPath);

    // Maximum number of decoded frames waiting between the two threads.
    static constexpr int kQueueLimit = 30;
    static constexpr int kPollMs = 300;

public slots:
    void set_stop();

signals:
    void valueChanged(int percent);
    void endingsignal();
    void error(int code);
    void frame_downloaded_encoded(QString timestamp, QString end);

protected:
    void run() override;

private slots:
    void readerFinished();

private:
    struct Encoding;
    void startReader();
    bool collectAudio(ZTAudioPacketExtractor &audio);
    bool startEncoder(Encoding &state, const Frame &frame);
    void encodeFront(Encoding &state, Frame &frame);
    void writeAudioUpTo(Encoding &state, qint64 frameMs);
    void finish(Encoding &state);
    void stopReader();
    void dropQueue();

    QMutex m_readerMutex; // guards m_reader and m_readerEnds against set_stop on the GUI thread
    std::unique_ptr<ZTAudioVideoFileReader> m_reader;
    // The reader's end and its release by this worker: the second of the
    // two deletes a reader that outlived its export.
    std::shared_ptr<std::atomic<int>> m_readerEnds;
    QMutex m_queueMutex; // guards m_queue; the reader locks it too
    FrameQueue m_queue;
    std::atomic<bool> m_stop{false};
    bool m_overlay = false;
    std::atomic<bool> m_readerFinished{false};
    bool m_audioEnabled = false;
    std::atomic<bool> m_stopped{false};
    // Set before start(), read by the worker thread only afterwards.
    QString m_outputPath;
    QString m_encoderName;
    QString m_overlaySize;
    QList<QFileInfo> m_files;
    QString m_begin;
    QString m_end;
    QString m_stream;
    CameraNameTable m_cameraNames;
};
