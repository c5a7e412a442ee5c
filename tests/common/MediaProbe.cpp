/*
 * Runs the ffprobe and ffmpeg command line tools and turns their output into values a test can
 * compare. Probing parses ffprobe's JSON into one record per stream; pictures travel through a PNG
 * file and are compared row by row. Failures come back as ok being false or as a null image, so
 * callers must check before they use a result.
 */
#include "tests/common/MediaProbe.h"

#include "tests/common/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace testsupport {

namespace {

// ffprobe writes durations, rates and counts as JSON strings: "25.040000" gives 25.04, while a
// missing field or "N/A" gives the fallback.
double numberOf(const QJsonObject &object, const char *key, double fallback)
{
    bool ok = false;
    const double value = object.value(QLatin1String(key)).toString().toDouble(&ok);
    return ok ? value : fallback;
}

} // namespace

// The pointer leads into the streams list: it is valid only while this object lives and the list
// is unchanged.
const ProbedStream *ProbedFile::stream(const QString &type) const
{
    for (const ProbedStream &s : streams) {
        if (s.type == type)
            return &s;
    }
    return nullptr;
}

int ProbedFile::count(const QString &type) const
{
    int n = 0;
    for (const ProbedStream &s : streams)
        n += s.type == type;
    return n;
}

ProbedFile probeMedia(const QString &path)
{
    ProbedFile result;
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-count_frames", "-count_packets", "-show_entries",
                            "format=format_name,duration:stream=codec_type,codec_name,width,height,sample_rate,"
                            "nb_read_frames,nb_read_packets,duration",
                            "-of", "json", path});
    // Counting frames decodes the whole file, hence the wait of up to two minutes. The error text
    // can be empty, for instance when ffprobe could not be started.
    if (!probe.waitForFinished(120000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        result.error = QString::fromUtf8(probe.readAllStandardError());
        return result;
    }
    const QJsonObject root = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
    const QJsonObject format = root.value("format").toObject();
    result.format = format.value("format_name").toString();
    result.duration = numberOf(format, "duration", -1);
    for (const QJsonValue &value : root.value("streams").toArray()) {
        const QJsonObject s = value.toObject();
        ProbedStream stream;
        stream.type = s.value("codec_type").toString();
        stream.codec = s.value("codec_name").toString();
        // Width and height are JSON numbers, unlike the fields read through numberOf(); streams
        // without them, such as audio, get 0.
        stream.width = s.value("width").toInt();
        stream.height = s.value("height").toInt();
        stream.sampleRate = static_cast<int>(numberOf(s, "sample_rate", 0));
        stream.frames = static_cast<qint64>(numberOf(s, "nb_read_frames", -1));
        stream.packets = static_cast<qint64>(numberOf(s, "nb_read_packets", -1));
        stream.duration = numberOf(s, "duration", -1);
        result.streams.append(stream);
    }
    result.ok = true;
    return result;
}

QImage decodePicture(const QString &path, int index, const QString &workDir)
{
    const QString png = QString("%1/picture_%2.png").arg(workDir).arg(index);
    // Index 3 gives "select=eq(n\,3)", with n counting from 0. The comma is escaped because a bare
    // one would separate two filters.
    const QString select = QString("select=eq(n\\,%1)").arg(index);
    QByteArray log;
    if (runProgram("ffmpeg", {"-v", "error", "-y", "-i", path, "-vf", select, "-frames:v", "1", png}, &log) != 0) {
        qWarning("ffmpeg failed: %s", log.constData());
        return {};
    }
    // A PNG that is missing or unreadable loads as a null image, which stays null through the
    // conversion.
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

// Grey differences of 0, 4, 8 and 0 over a width of 4 give 3. Row y must exist in both images and
// b must be at least as wide as a; a width of zero gives 0.
double rowDifference(const QImage &a, const QImage &b, int y)
{
    double sum = 0;
    for (int x = 0; x < a.width(); ++x)
        sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return a.width() > 0 ? sum / a.width() : 0;
}

} // namespace testsupport
