#pragma once

#include "media/FFmpegPtr.h"
#include "recordings/format/ZTFrame.h"
#include "recordings/playback/DecodedRun.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <memory>

class VideoDecoder;

// From an index entry to a picture: the open data file, the packet read at
// the entry's offset, the decoder (reopened when the codec name changes) with
// its scaler and the display size it is asked for, and the decoded runs that
// backward play and the steps show again without decoding them once more.
// Pictures come back in the decoder's format or converted to BGRA at the
// display size; handing them out is the engine's.
//
// One thread (the playback engine's, the GUI thread); no lock.
class FrameReader
{
public:
    FrameReader();
    ~FrameReader();
    FrameReader(const FrameReader &) = delete;
    FrameReader &operator=(const FrameReader &) = delete;

    // Replaces the decoder by one for the decoder name, with the scaler
    // settings; a failed opening is tried once more. The result is also kept
    // as the decoder-open state.
    bool openDecoder(const QString &decoder_name);
    void closeDataFile();
    // Stores a new display size (both above 0, one value changed) and lets
    // the kept runs go; false when nothing changed.
    bool setDisplaySize(int width, int height, bool keep_aspect);
    // The display size (bicubic) or the decoder's own size (spline) for the
    // scaler of the current decoder.
    void applyScalerSettings();

    // Reads and decodes entry index of the stream alone (outside the runs),
    // converted for the view. fed: the packet reached the decoder.
    AVFrame *read(const QList<ZTFrame> &frames, int index, const QString &stream, bool *fed);
    // The decoder's key flag of the picture decoded last.
    bool decodedKey() const;

    // The picture of target, the end of the run from key frame `key`,
    // converted for the view; its key flag in *key_frame. The run is decoded
    // once and kept; it goes on from where the decoder stands when that is
    // the end of this run.
    const AVFrame *showRun(const QList<ZTFrame> &frames, const QString &stream, int key, int target, bool *key_frame);
    // Decodes the run from key frame `earlier` up to shown_key - 1 ahead,
    // while the steady clock stays within budget_ns of start_ns.
    void decodeAhead(const QList<ZTFrame> &frames, const QString &stream, int earlier, int shown_key, qint64 start_ns,
                     qint64 budget_ns);
    void releaseRuns();

    int lastReadIndex() const { return m_lastReadIndex; }
    void setLastReadIndex(int index) { m_lastReadIndex = index; }
    const DecodedRun &run() const { return m_run; }
    qint64 keptPeak() const { return m_keptPeak; }

private:
    AVFrame *decode(const QList<ZTFrame> &frames, int index, const QString &stream, bool convert, bool *fed);
    bool checkEntry(const QList<ZTFrame> &frames, int index, const QString &stream) const;
    bool openDataFile(const QString &path);
    bool readPacket(const ZTFrame &entry);
    void notePeak();

    std::unique_ptr<VideoDecoder> m_decoder;
    bool m_decoderOpen = false;
    QFile m_dataFile;
    QString m_dataPath;  // empty exactly when no data file is open
    QByteArray m_packet; // reused for every read
    int m_lastReadIndex = 0;
    DecodedRun m_run;     // pictures of the last run shown
    DecodedRun m_earlier; // the run before it, decoded ahead by backward play
    int m_lastFed = -1;   // entry fed to the decoder last; -1 after a read outside the runs
    qint64 m_keptPeak = 0;
    int m_displayWidth = 0;
    int m_displayHeight = 0;
    bool m_keepAspect = true;
};
