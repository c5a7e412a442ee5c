/*
 * Paints the numbered frames of one recording, encodes them and writes the coded pictures to a
 * data file with a text index beside it, then handles the audio blocks the same way and saves the
 * JPEG stills. The steps run in that order and stop at the first failure, with the reason left in
 * the plan. For each entry that goes out, the plan also gets a JSON record of its stamp, size and
 * offset. IndexedFile keeps the two files of a pair in step, for video and audio alike.
 */
#include "tools/RecordingWriter.h"

#include "tools/AudioBlockEncoder.h"
#include "tools/FramePainter.h"
#include "tools/VideoStreamEncoder.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <memory>

namespace sampleexport {

namespace {

// Sets both the number of frames, 60 * fps, and the length of the audio, so that the two cover the
// same span.
constexpr int kSecondsPerFile = 60;

// Writes an index and its data file side by side, entry by entry, so that
// the offsets the readers sum up are those of the data file.
class IndexedFile
{
public:
    IndexedFile(const QString &dataPath, const QString &indexPath, bool crlf)
        : data_(dataPath), index_(indexPath), eol_(crlf ? "\r\n" : "\n")
    {
    }
    bool open() { return data_.open(QIODevice::WriteOnly) && index_.open(QIODevice::WriteOnly); }
    // Appends an entry; returns its offset, -1 on a write error.
    qint64 add(const QString &line, const QByteArray &bytes)
    {
        // The offset returned is where this entry starts, so it is taken before the size is added:
        // entries of 100 and 250 bytes get 0 and 100, and the next one 350.
        const qint64 offset = offset_;
        if (data_.write(bytes) != bytes.size() || !addLine(line))
            return -1;
        offset_ += bytes.size();
        return offset;
    }
    // A line that the readers drop: it has no entry in the data file.
    bool addLine(const QString &line)
    {
        const QByteArray text = line.toUtf8() + eol_;
        return index_.write(text) == text.size();
    }
    bool close()
    {
        // Writes are buffered, so a full disk may show only here, after add() has reported
        // success. Both files are closed whatever the flushes return.
        const bool ok = data_.flush() && index_.flush();
        data_.close();
        index_.close();
        return ok;
    }

private:
    QFile data_;
    QFile index_;
    QByteArray eol_;
    // Sum of the sizes added so far; it grows only once both the data and the index line are
    // written.
    qint64 offset_ = 0;
};

// One coded stream of a recording. Pictures wait in pending until each stream has one to give;
// written counts those taken out, and so is also the number of the next frame.
struct StreamSpec
{
    QString id;
    int width;
    int height;
    std::unique_ptr<FramePainter> painter;
    VideoStreamEncoder encoder;
    QList<CodedPicture> pending;
    int written = 0;
};

} // namespace

// Adds the offset to the UTC start: 1500 ms after 10:00:00 gives a stamp that ends in 100001500.
QString RecordingWriter::stamp(const RecordingPlan &plan, qint64 ms) const
{
    return plan.startTime().addMSecs(ms).toString("yyyyMMddHHmmsszzz");
}

bool RecordingWriter::write(RecordingPlan *plan) const
{
    if (!QDir().mkpath(plan->folder)) {
        plan->error = "cannot create " + plan->folder;
        return false;
    }
    return writeVideo(plan) && (!plan->hasAudio || writeAudio(plan)) && writeStills(plan);
}

bool RecordingWriter::writeVideo(RecordingPlan *plan) const
{
    const int frameCount = int(kSecondsPerFile * options_.fps);
    // The vector owned keeps the streams alive until the function returns. The plain pointers stay
    // valid while it grows because each StreamSpec has its own allocation. The main stream comes
    // first.
    QList<StreamSpec *> streams;
    std::vector<std::unique_ptr<StreamSpec>> owned;
    auto addStream = [&](const QString &id, int w, int h) {
        auto s = std::make_unique<StreamSpec>();
        s->id = id;
        s->width = w;
        s->height = h;
        s->painter = std::make_unique<FramePainter>(w, h, plan->camera);
        streams.append(s.get());
        owned.push_back(std::move(s));
    };
    addStream(options_.streamId, options_.size.width(), options_.size.height());
    // The second stream has half the size, rounded down to even numbers: a width of 1282 gives
    // 641, then 640.
    if (!options_.interleaveId.isEmpty())
        addStream(options_.interleaveId, (options_.size.width() / 2) & ~1, (options_.size.height() / 2) & ~1);
    for (StreamSpec *s : streams) {
        s->encoder.setOpenGop(options_.openGop);
        if (!s->encoder.open(options_.codec, s->width, s->height, options_.fps, options_.gop, &plan->error))
            return false;
    }
    IndexedFile out(plan->path(".ztvideo"), plan->path(".ztseek"), options_.crlf);
    if (!out.open()) {
        plan->error = "cannot write " + plan->path(".ztvideo");
        return false;
    }
    // SampleExporter dates and hashes the files named here; one left out would be missing from the
    // manifest.
    plan->files << plan->path(".ztvideo") << plan->path(".ztseek");
    const QString codecText = codecIndexText(options_.codec);
    int entries = 0;
    // Entries go out in picture order, one line per stream and picture, as
    // soon as every stream has coded that picture.
    auto emitReady = [&]() -> bool {
        // An encoder may hold pictures back, so a list can be empty for a while. The loop then
        // returns and goes on at the next call, which keeps the streams on one shared frame number
        // and stamp.
        for (;;) {
            for (StreamSpec *s : streams) {
                if (s->pending.isEmpty())
                    return true;
            }
            const int frame = streams.first()->written;
            // Worked out from the frame number each time, so rounding does not add up: at 30 fps
            // frames 1, 2 and 3 get 33, 66 and 100 ms.
            const QString st = stamp(*plan, qint64(frame * 1000.0 / options_.fps));
            for (StreamSpec *s : streams) {
                const CodedPicture pic = s->pending.takeFirst();
                const QString line = QString("%1:video%2:%3:%4x%5:%6:%7")
                                         .arg(st, s->id, codecText)
                                         .arg(s->width)
                                         .arg(s->height)
                                         .arg(pic.key ? 1 : 0)
                                         .arg(pic.data.size());
                const qint64 offset = out.add(line, pic.data);
                if (offset < 0)
                    return false;
                plan->frames.append(QJsonObject{{"stamp", st},
                                                {"stream", s->id},
                                                {"key", pic.key},
                                                {"size", int(pic.data.size())},
                                                {"offset", offset},
                                                {"frame", s->written}});
                ++s->written;
                ++entries;
                // Entries 5, 15, 25 and so on are followed by a line without the size, entries 12,
                // 37, 62 and so on by one with an impossible month. Both go to the index alone, so
                // the offsets do not move.
                if (options_.shortLines && entries % 10 == 5) {
                    out.addLine(
                        QString("%1:video%2:%3:%4x%5:1").arg(st, s->id, codecText).arg(s->width).arg(s->height));
                    ++plan->droppedVideoLines;
                }
                if (options_.shortLines && entries % 25 == 12) {
                    QString bad = st;
                    bad.replace(4, 2, "13"); // month 13
                    out.addLine(
                        QString("%1:video%2:%3:%4x%5:1:100").arg(bad, s->id, codecText).arg(s->width).arg(s->height));
                    ++plan->droppedVideoLines;
                }
            }
        }
    };
    for (int i = 0; i < frameCount; ++i) {
        for (StreamSpec *s : streams) {
            s->painter->paint(s->encoder.frame(), plan->fileNumber, i);
            if (!s->encoder.encode(i, &s->pending)) {
                plan->error = "video encoding failed";
                return false;
            }
        }
        if (!emitReady()) {
            plan->error = "cannot write " + plan->path(".ztvideo");
            return false;
        }
    }
    // Brings out the pictures the encoders still hold. All streams are flushed before the last
    // emitReady(), which needs a picture from each of them.
    for (StreamSpec *s : streams) {
        if (!s->encoder.flush(&s->pending)) {
            plan->error = "video encoding failed";
            return false;
        }
    }
    if (!emitReady() || !out.close()) {
        plan->error = "cannot write " + plan->path(".ztvideo");
        return false;
    }
    // Frame numbers and stamps come from counting coded pictures, which is right only with exactly
    // one picture for each painted frame. Any other count fails the recording.
    for (StreamSpec *s : streams) {
        if (s->written != frameCount) {
            plan->error = QString("encoder gave %1 pictures for %2 frames").arg(s->written).arg(frameCount);
            return false;
        }
    }
    return true;
}

bool RecordingWriter::writeAudio(RecordingPlan *plan) const
{
    AudioBlockEncoder encoder;
    QList<AudioBlock> blocks;
    // Encoding comes before the files are opened, so a failing encoder leaves no empty audio files
    // behind.
    if (!encoder.encode(kSecondsPerFile, &blocks, &plan->error))
        return false;
    IndexedFile out(plan->path(".ztaudio"), plan->path(".ztaudioseek"), options_.crlf);
    if (!out.open()) {
        plan->error = "cannot write " + plan->path(".ztaudio");
        return false;
    }
    plan->files << plan->path(".ztaudio") << plan->path(".ztaudioseek");
    for (int k = 0; k < blocks.size(); ++k) {
        const AudioBlock &b = blocks[k];
        const QString st = stamp(*plan, b.startMs);
        const qint64 offset = out.add(QString("%1:audio1:AAC:%2").arg(st).arg(b.data.size()), b.data);
        if (offset < 0) {
            plan->error = "cannot write " + plan->path(".ztaudio");
            return false;
        }
        plan->audioBlocks.append(QJsonObject{{"stamp", st},
                                             {"stream", "1"},
                                             {"size", int(b.data.size())},
                                             {"offset", offset},
                                             {"start_ms", b.startMs},
                                             {"second", b.second},
                                             {"frequency", b.frequency}});
        // Blocks 3, 13, 23 and so on are followed by a line without a size, which takes up no
        // offset.
        if (options_.shortLines && k % 10 == 3) {
            out.addLine(QString("%1:audio1:AAC").arg(st));
            ++plan->droppedAudioLines;
        }
    }
    if (!out.close()) {
        plan->error = "cannot write " + plan->path(".ztaudio");
        return false;
    }
    return true;
}

bool RecordingWriter::writeStills(RecordingPlan *plan) const
{
    const FramePainter painter(options_.size.width(), options_.size.height(), plan->camera);
    if (!painter.image(plan->fileNumber, 0).save(plan->preview, "JPG", 85)) {
        plan->error = "cannot write " + plan->preview;
        return false;
    }
    plan->files << plan->preview;
    for (const AlarmPlan &a : plan->alarms) {
        // The still is painted anew from the same file and frame numbers as the video, not decoded
        // from it: second 27 at 25 fps is frame 675.
        const QImage picture = painter.image(plan->fileNumber, int(a.second * options_.fps));
        // A quarter of the width, but at least 64 and even: 1280 gives 320, and 200 gives 64.
        const int thumbW = std::max(64, options_.size.width() / 4) & ~1;
        const QImage thumb = picture.scaledToWidth(thumbW, Qt::SmoothTransformation);
        if (!picture.save(a.picture, "JPG", 85) || !thumb.save(a.thumbnail, "JPG", 80)) {
            plan->error = "cannot write " + a.picture;
            return false;
        }
        plan->files << a.picture << a.thumbnail;
    }
    return true;
}

} // namespace sampleexport
