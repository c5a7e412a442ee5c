/*
 * Turns the text of a frame index into a list of entries whose offsets point into the matching
 * data file. A listed path is first resolved to its index and data file pair, then the opened
 * index goes through one of two line splitters, and both hand their lines to takeLine. One
 * ParseState lives for the length of a parse and carries the running offset, so lines must arrive
 * in index order. Selection by stream, stream detection and naming work without that state, on
 * finished results or plain text.
 */
#include "recordings/format/ZTFrameIndex.h"

#include "app/base/Logging.h"
#include "recordings/format/RecordingLayout.h"

#include <QBuffer>
#include <QFile>

namespace {

constexpr int kLineBufferSize = 512;
// Smallest field counts; takeLine reads the size at index 5 for video and 3 for audio, so these
// must stay above those indexes.
constexpr int kVideoFields = 6;
constexpr int kAudioFields = 4;

// Working state of one parse. It holds references to the caller's paths and options, so it must
// not outlive the call, and parse fills it by position: a field added or moved here has to be
// matched there.
struct ParseState
{
    const ZTFrameIndex::Paths &paths;
    const ZTFrameIndex::Options &options;
    QString dataPath;
    QString cameraName;
    // Sum of the sizes accepted so far; takeLine keeps it between 0 and kMaxOffset.
    qint64 offset = 0;
    ZTFrameIndex::Content content;
    QString lastSecond; // "yyyyMMddHHmmss" of the last stamp read as local time
    bool lastSecondValid = false;
};

// Whether a line's stamp reads as a local date and time. Reading a local
// time costs a time-zone look-up (a file check each time), and the answer is
// the same for every millisecond of one second, since zone offsets and their
// changes fall on whole seconds: the lines of one second share one look-up.
bool stampValid(ParseState &s, const QString &stamp)
{
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    // Only a stamp whose milliseconds read speaks for its whole second.
    const bool millisecondsRead =
        stamp.size() == 17 && digit(stamp.at(14)) && digit(stamp.at(15)) && digit(stamp.at(16));
    const QStringView second = QStringView(stamp).left(14);
    // Only the latest second is remembered. After 20240105101530250, the stamp 20240105101530900
    // takes the stored answer, while 20240105101530abc goes through parseStamp, fails, and leaves
    // the stored answer alone.
    if (millisecondsRead && !s.lastSecond.isEmpty() && second == s.lastSecond)
        return s.lastSecondValid;
    const bool valid = ZTFrameIndex::parseStamp(stamp).isValid();
    if (millisecondsRead) {
        s.lastSecond = second.toString();
        s.lastSecondValid = valid;
    }
    return valid;
}

// Reads a decimal size with white space around it ignored; 0 when it is no
// number, as the exporting server's readers always did.
qint64 readSize(const QString &field)
{
    bool ok = false;
    // A number too big for 64 bits fails to convert as well and counts as 0: the line is kept as
    // an entry without bytes and the offset stays put.
    const qint64 value = field.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

bool stopRequested(const ZTFrameIndex::Options &options)
{
    // Relaxed order is enough because the flag guards no other data; a parse may read a few more
    // lines before it sees the change.
    return options.stop && options.stop->load(std::memory_order_relaxed);
}

// Keeps the order of first appearance, which detectStreamId relies on when it picks the first id.
void addStreamId(ParseState &s, const QString &id)
{
    if (id.isEmpty() && !s.options.keepEmptyStreamId)
        return;
    if (!s.content.streamIds.contains(id))
        s.content.streamIds.append(id);
}

// One line, already decoded: accepts it or drops it.
void takeLine(ParseState &s, const QString &line)
{
    if (s.content.offsetLimit)
        return;
    // The split keeps empty fields, so positions hold, and it yields at least one field, so at(0)
    // exists even for an empty line.
    const QStringList fields = line.split(':');
    const bool video = s.paths.kind == ZTFrameIndex::Kind::Video;
    if (fields.at(0).isEmpty() || fields.size() < (video ? kVideoFields : kAudioFields))
        return;
    if (!stampValid(s, fields.at(0)))
        return;
    const qint64 size = readSize(fields.at(video ? 5 : 3));
    if (size < 0)
        return;
    // Compared without forming the sum: a size near the 64-bit limit would
    // overflow it and pass as a small negative end.
    if (size > ZTFrameIndex::kMaxOffset - s.offset) {
        s.content.offsetLimit = true;
        logMessage("[WARN] ZTFrameIndex :: read :: entries past 2147483647 bytes refused :: " + s.paths.indexPath);
        return;
    }

    ZTFrame f;
    f.set_timestamp(fields.at(0));
    f.set_kind(video ? "video" : "audio");
    QString stream = fields.at(1);
    // The removal edits the string in place, hence the copy; it takes out each occurrence, so
    // "video1" gives "1" and "video" gives an empty id.
    f.set_stream_id(stream.remove(video ? "video" : "audio"));
    const QString &codec = fields.at(2);
    f.set_decoder_name(video && s.options.mapDecoderNames ? ZTFrameIndex::decoderNameFor(codec) : codec);
    if (video) {
        f.set_size_text(fields.at(3));
        f.set_keyframe(fields.at(4));
    }
    // Neither narrowing loses anything: the checks above hold both values within 0 to 2147483647.
    f.set_size(qint32(size));
    f.set_offset(qint32(s.offset));
    f.set_file_path(s.dataPath);
    f.set_camera_name(s.cameraName);
    f.set_valid(1);
    // Advanced only after the entry took its own start: sizes 1000, 500 and 200 give offsets 0,
    // 1000 and 1500. Lines of other streams count too, since their bytes lie in the same data
    // file.
    s.offset += size;
    addStreamId(s, f.get_stream_id());
    s.content.entries.append(f);
}

void parseWholeTrimmed(ParseState &s, QIODevice &index)
{
    const QByteArray text = index.readAll();
    for (const QByteArray &piece : text.split('\n')) {
        if (stopRequested(s.options))
            return;
        // Trimming drops the CR of a CR LF end and also blanks before the stamp, which would
        // otherwise make it longer than 17 characters and lose the line.
        const QByteArray line = piece.trimmed();
        if (!line.isEmpty())
            takeLine(s, QString::fromUtf8(line));
    }
}

void parseBuffered512(ParseState &s, QIODevice &index)
{
    char buffer[kLineBufferSize];
    while (!index.atEnd() && !stopRequested(s.options)) {
        // A line of 600 bytes arrives as pieces of 511 and 89, and each goes to takeLine alone;
        // the second is dropped unless it happens to begin with a valid stamp. The LF stays on the
        // last field, where readSize trims it.
        const qint64 n = index.readLine(buffer, sizeof buffer);
        // A read error gives -1; without this exit the loop could spin on a device that never
        // reports its end.
        if (n <= 0)
            return;
        takeLine(s, QString::fromUtf8(buffer, qsizetype(n)));
    }
}

} // namespace

ZTFrameIndex::Options ZTFrameIndex::Options::playbackEngine()
{
    // The member defaults of Options are the playback engine's rules, so changing a default
    // changes that reader.
    return Options{};
}

ZTFrameIndex::Options ZTFrameIndex::Options::recordingReader(const QString &listedDataPath,
                                                             const CameraNameTable *names,
                                                             const std::atomic<bool> *stop)
{
    Options o;
    o.lineMode = LineMode::Buffered512;
    o.mapDecoderNames = false;
    o.keepEmptyStreamId = true;
    o.dataPath = listedDataPath;
    // The table and the stop flag are borrowed pointers and must stay alive until the parse
    // returns.
    o.cameraNames = names;
    o.stop = stop;
    return o;
}

ZTFrameIndex::Paths ZTFrameIndex::resolvePaths(const QString &listedPath)
{
    Paths p;
    QString other = listedPath;
    if (listedPath.contains(".ztvideo")) {
        p = {Kind::Video, other.replace("ztvideo", "ztseek"), listedPath};
    } else if (listedPath.contains(".ztseek")) {
        p = {Kind::Video, listedPath, other.replace("ztseek", "ztvideo")};
    } else if (listedPath.contains(".ztaudioseek")) {
        // Tested before ".ztaudio", which this extension begins with; the other way round, the
        // replacement would produce "ztaudioseekseek".
        p = {Kind::Audio, listedPath, other.replace("ztaudioseek", "ztaudio")};
    } else if (listedPath.contains(".ztaudio")) {
        p = {Kind::Audio, other.replace("ztaudio", "ztaudioseek"), listedPath};
    }
    return p;
}

ZTFrameIndex::Content ZTFrameIndex::read(const QString &listedPath, const Options &options)
{
    const Paths paths = resolvePaths(listedPath);
    if (paths.kind == Kind::None)
        return {};
    QFile index(paths.indexPath);
    if (!index.open(QIODevice::ReadOnly))
        return {};
    return parse(index, paths, options);
}

ZTFrameIndex::Content ZTFrameIndex::parse(QIODevice &index, const Paths &paths, const Options &options)
{
    // The camera name is worked out once from the index path and shared by all entries.
    ParseState s{paths,
                 options,
                 options.dataPath.isEmpty() ? paths.dataPath : options.dataPath,
                 cameraNameFor(paths.indexPath, options.cameraNames),
                 0,
                 {},
                 {},
                 false};
    s.content.opened = true;
    s.content.kind = paths.kind;
    s.content.indexPath = paths.indexPath;
    if (paths.kind == Kind::None)
        return s.content;
    if (options.lineMode == LineMode::WholeFileTrimmed)
        parseWholeTrimmed(s, index);
    else
        parseBuffered512(s, index);
    return s.content;
}

ZTFrameIndex::Content ZTFrameIndex::parse(const QByteArray &indexText, const Paths &paths, const Options &options)
{
    // QBuffer wants a non-const array and keeps a pointer to it, so the copy must outlive the
    // buffer. Qt shares the bytes, so reading does not duplicate them.
    QByteArray copy = indexText;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return parse(buffer, paths, options);
}

QList<ZTFrame> ZTFrameIndex::select(const QList<ZTFrame> &entries, const QString &streamId, bool validOnly)
{
    QList<ZTFrame> out;
    for (const ZTFrame &f : entries) {
        if (validOnly && f.get_valid() != 1)
            continue;
        // Entries are copied with their offsets unchanged, so they still point into the whole data
        // file.
        if (f.get_stream_id().contains(streamId))
            out.append(f);
    }
    return out;
}

QString ZTFrameIndex::detectStreamId(const QStringList &streamIdsFound, const QString &requested)
{
    // This is an exact match, unlike the substring test of select: with only "10" found, a request
    // for "1" detects "10", although select would accept that entry for "1" as well.
    if (streamIdsFound.isEmpty() || streamIdsFound.contains(requested))
        return {};
    QString first = streamIdsFound.first();
    return first.remove("video").remove("audio");
}

QString ZTFrameIndex::decoderNameFor(const QString &codecText)
{
    if (codecText.contains("264"))
        return "libx264";
    if (codecText.contains("MPEG4"))
        return "mpeg4";
    if (codecText.contains("265"))
        return "hevc";
    if (codecText.contains("aac"))
        return "aac";
    return "mjpeg";
}

QString ZTFrameIndex::cameraNameFor(const QString &path, const CameraNameTable *names)
{
    const QString idText = RecordingLayout::cameraIdText(path);
    if (idText.isEmpty())
        return {};
    bool ok = false;
    const qint32 id = idText.toInt(&ok);
    if (ok && names) {
        const QString name = names->value(id);
        if (!name.isEmpty())
            return name;
    }
    // The id text is kept as written: "007" is looked up as 7, but without a name it shows as
    // "CAMERA 007".
    return "CAMERA " + idText;
}

QDateTime ZTFrameIndex::parseStamp(QStringView stamp)
{
    if (stamp.size() != 17)
        return {};
    int v[17];
    for (int i = 0; i < 17; ++i) {
        const QChar c = stamp.at(i);
        if (c < u'0' || c > u'9')
            return {};
        v[i] = c.unicode() - u'0';
    }
    // Builds a number from a run of digits: 20240105101530250 gives 2024-01-05 and 10:15:30.250.
    // Ranges are left to QDate and QTime, which refuse a 30 February or an hour 24.
    auto num = [&](int from, int count) {
        int n = 0;
        for (int i = from; i < from + count; ++i)
            n = n * 10 + v[i];
        return n;
    };
    const QDate date(num(0, 4), num(4, 2), num(6, 2));
    const QTime time(num(8, 2), num(10, 2), num(12, 2), num(14, 3));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

qint64 ZTFrameIndex::stampToMsecs(QStringView stamp)
{
    // The stamp is local time, so the result depends on the time zone of the machine.
    const QDateTime dt = parseStamp(stamp);
    return dt.isValid() ? dt.toMSecsSinceEpoch() : -1;
}
