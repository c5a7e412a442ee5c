#pragma once

// Test stand-ins around the playback engine: a consumer in place of the video
// view, a capture of the log lines, and the tone measure of the PCM.

#include "recordings/playback/ZTStreamReadAndControl.h"
#include "tests/common/SampleExport.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <cstdint>
#include <optional>

// What one handed-over frame showed.
struct ShownFrame
{
    int file = -1;  // marker: file number of the export
    int frame = -1; // marker: frame number in its file
    int frameId = -1;
    bool key = false;
    double fps = 0;
    QString timestamp;
    QByteArray pixels; // digest of the picture's rows
};

// Receives the engine's frame signals through queued connections, as the
// video view does: reads the marker from the BGRA pixels while handling the
// frame and drops the buffer reference when the release arrives.
class FrameConsumer : public QObject
{
    Q_OBJECT
public:
    explicit FrameConsumer(ZTStreamReadAndControl *engine);
    ~FrameConsumer() override;

    QList<ShownFrame> frames;
    int unreadable = 0;       // frames whose marker could not be read
    int releases = 0;         // release_display_buf calls
    int references = 0;       // non-null references received
    int badReleases = 0;      // releases of a reference not held (or twice)
    QSet<AVBufferRef *> held; // references received and not yet released

    // Frame numbers shown, in order.
    QList<int> frameNumbers() const;
    void clear() { frames.clear(); }

public slots:
    void displayFrame(uint8_t *frame, int linesize, int width, int height, QString timestamp, QString drawoverlay,
                      bool isUnwrapped, int frame_id, double fps, bool is_keyframe, AVBufferRef *held_buf);
    void onReleaseDisplayBuf(AVBufferRef *buf);
};

// Dominant frequency (Hz) of the left channel of 48 kHz stereo 16-bit PCM,
// by counting zero crossings over its sounding part; 0 when less than
// 100 ms sound.
double dominantFrequency(const QByteArray &pcm);

// Delivers what the engine has queued: frames, releases, posted ticks.
void flushEvents();

class ZTAudioFilePlayer;
// Waits until the player's pump holds its second of sound.
void waitForFullQueue(ZTAudioFilePlayer &player);

// Camera 1 of a generated export (kept for the whole test program).
struct CameraDay
{
    bool ok = false;
    QList<QFileInfo> videoFiles; // .ztvideo, in time order
    QList<QFileInfo> indexFiles; // the .ztseek beside each
    QList<testsupport::SampleRecording> recordings;
};
CameraDay cameraDay(const QStringList &generatorOptions);
