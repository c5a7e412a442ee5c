/*
 * Turns the command line into a SampleOptions and checks it on the way, stopping at the first bad
 * value with a message. Small helpers parse lists, kinds, codecs and bounded numbers;
 * parseSampleOptions declares the options, then reads them in an order where later checks rely on
 * earlier results. Fields are written as they are read, so after a failure the struct may be
 * partly changed. Two further functions turn a codec back into text, one for index lines and one
 * for the option spelling.
 */
#include "tools/SampleOptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace sampleexport {

namespace {

// Accepts "2, 5" as 2 and 5, keeping order and duplicates. Empty text gives an empty list and
// counts as success, which is how an option left out without a default passes.
bool parseIntList(const QString &text, QList<int> *out)
{
    out->clear();
    for (const QString &part : text.split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        if (!ok || v < 0)
            return false;
        out->append(v);
    }
    return true;
}

// Matching is case-sensitive, unlike parseCodec. Empty text succeeds with no kinds.
bool parseKinds(const QString &text, QStringList *out)
{
    static const QStringList kKinds{"nfo", "tag", "manifest"};
    out->clear();
    for (const QString &part : text.split(',', Qt::SkipEmptyParts)) {
        const QString kind = part.trimmed();
        // The full list replaces what was gathered so far, so "nfo,all" does not hold nfo twice.
        if (kind == "all") {
            *out = kKinds;
            return true;
        }
        if (!kKinds.contains(kind))
            return false;
        out->append(kind);
    }
    return true;
}

// Two spellings each lead to Hevc and Mjpeg; an unknown name leaves the codec untouched.
bool parseCodec(const QString &text, VideoCodec *codec)
{
    const QString t = text.toLower();
    if (t == "h264")
        *codec = VideoCodec::H264;
    else if (t == "hevc" || t == "h265")
        *codec = VideoCodec::Hevc;
    else if (t == "mjpeg" || t == "jpeg")
        *codec = VideoCodec::Mjpeg;
    else if (t == "mpeg4")
        *codec = VideoCodec::Mpeg4;
    else
        return false;
    return true;
}

// The lower bound is the caller's, so zero passes where minimum is 0. An option not given succeeds
// and leaves *out alone, which keeps the default already in the struct.
bool positive(const QCommandLineParser &p, const QString &name, int *out, int minimum)
{
    if (!p.isSet(name))
        return true;
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < minimum)
        return false;
    *out = v;
    return true;
}

} // namespace

// These texts differ from the option names: Hevc becomes "H265" here but "hevc" in
// codecOptionName, so the two are not interchangeable.
QString codecIndexText(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::H264:
        return "H264";
    case VideoCodec::Hevc:
        return "H265";
    case VideoCodec::Mjpeg:
        return "JPEG";
    case VideoCodec::Mpeg4:
        return "MPEG4";
    }
    return {};
}

// Gives one spelling per codec, and parseCodec accepts each of them; "h265" on the command line
// therefore comes back as "hevc".
QString codecOptionName(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::H264:
        return "h264";
    case VideoCodec::Hevc:
        return "hevc";
    case VideoCodec::Mjpeg:
        return "mjpeg";
    case VideoCodec::Mpeg4:
        return "mpeg4";
    }
    return {};
}

bool parseSampleOptions(const QStringList &arguments, SampleOptions *o, QString *error)
{
    QCommandLineParser p;
    p.setApplicationDescription("Writes a sample recording export (mirevo_ root) and its ground truth.");
    p.addHelpOption();
    // Defaults taken from *o follow the struct, but gaps, size, fps, codec and the two forms have
    // literal defaults here. Their values are read below whether or not the option was given, so
    // they overwrite the struct's. Changing such a default in SampleOptions alone has no effect;
    // both places must agree.
    p.addOptions({
        {"out", "Folder that receives the export root.", "dir"},
        {"root-name", "Export root name.", "name", o->rootName},
        {"truth", "Ground-truth JSON path (default <out>/ground-truth.json).", "file"},
        {"settings", "deployment.ini holding the metadata keys.", "file"},
        {"write-settings", "Write a deployment.ini of fixed test values and use it.", "file"},
        {"date", "First day (yyyy-MM-dd).", "date", o->firstDay.toString("yyyy-MM-dd")},
        {"days", "Number of consecutive days.", "n", QString::number(o->days)},
        {"start", "Time of the first minute slot (HH:mm).", "time", o->start.toString("HH:mm")},
        {"minutes", "Recordings per camera and day.", "n", QString::number(o->minutes)},
        {"gaps", "Minute slots left empty, comma-separated (0 = start).", "list", "2"},
        {"cameras", "Number of cameras (ids 1..n).", "n", QString::number(o->cameras)},
        {"size", "Picture size WxH.", "size", "320x180"},
        {"fps", "Frames per second.", "fps", "25"},
        {"gop", "Key-frame interval in frames.", "n", QString::number(o->gop)},
        {"codec", "h264, hevc, mjpeg or mpeg4.", "codec", "h264"},
        {"open-gop", "HEVC: key frames after a file's first as CRA pictures (open GOP), as libx265 writes them by "
                     "default."},
        {"stream-id", "Video stream id of the index lines.", "id", o->streamId},
        {"interleave", "Add a second, half-size stream with this id to the same files.", "id"},
        {"no-audio", "Write no audio files."},
        {"silent-cameras", "Cameras without audio, comma-separated.", "list"},
        {"alarms", "Alarm pictures per camera and day.", "n", QString::number(o->alarms)},
        {"tags", "Tags per camera and day.", "n", QString::number(o->tags)},
        {"nfo-form", "Camera list form: single, list or old.", "form", "single"},
        {"tag-form", "Tag file form: single, array or old.", "form", "single"},
        {"fallback", "Kinds written with the fallback key pair: nfo,tag,manifest or all.", "kinds"},
        {"undecryptable", "Kinds written with a key of neither pair: nfo,tag,manifest or all.", "kinds"},
        {"short-lines", "Put index lines with too few fields and bad stamps between the entries."},
        {"crlf", "End index lines with CR LF."},
        {"wrong-digest", "Manifest entry (0-based, manifest order) given a wrong digest.", "n"},
        {"missing-file", "Remove a listed file after the manifest is written."},
        {"truncate", "Cut the last video data file of each day short."},
        {"foreign-paths", "Write manifest absolute paths of another machine."},
        {"threads", "Encoding threads (0: one per processor).", "n", "0"},
    });
    // parse, unlike process, neither prints nor exits, so errors and the help text have to be
    // handed back by hand.
    if (!p.parse(arguments)) {
        *error = p.errorText();
        return false;
    }
    // Help also returns false, with the help text in place of an error message; the return value
    // alone does not tell the two apart.
    if (p.isSet("help")) {
        *error = p.helpText();
        return false;
    }
    o->outDir = p.value("out");
    o->rootName = p.value("root-name");
    o->truthPath = p.value("truth");
    o->settingsPath = p.value("settings");
    o->writeSettingsPath = p.value("write-settings");
    // The name must be "mirevo_" and four dash-separated groups of four lower-case hexadecimal
    // digits; the anchors rule out extra path parts before or after it.
    if (!QRegularExpression("^mirevo_[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}$").match(o->rootName).hasMatch()) {
        *error = "bad --root-name: " + o->rootName;
        return false;
    }
    o->firstDay = QDate::fromString(p.value("date"), "yyyy-MM-dd");
    o->start = QTime::fromString(p.value("start"), "HH:mm");
    // fromString returns an invalid date or time for text that does not fit the format, so one
    // validity test covers both syntax and impossible values such as February 30.
    if (!o->firstDay.isValid() || !o->start.isValid()) {
        *error = "bad --date or --start";
        return false;
    }
    // Counts that shape the recordings must be at least 1. Alarms and tags may be 0 for none, and
    // 0 threads means one per processor.
    if (!positive(p, "days", &o->days, 1) || !positive(p, "minutes", &o->minutes, 1) ||
        !positive(p, "cameras", &o->cameras, 1) || !positive(p, "gop", &o->gop, 1) ||
        !positive(p, "alarms", &o->alarms, 0) || !positive(p, "tags", &o->tags, 0) ||
        !positive(p, "threads", &o->threads, 0)) {
        *error = "bad number in the options";
        return false;
    }
    if (!parseIntList(p.value("gaps"), &o->gaps) || !parseIntList(p.value("silent-cameras"), &o->silentCameras)) {
        *error = "bad --gaps or --silent-cameras";
        return false;
    }
    const QRegularExpressionMatch size = QRegularExpression("^(\\d+)x(\\d+)$").match(p.value("size"));
    // A number too large for int converts to 0 and so fails the minimum. Both sides must be even:
    // 320x180 passes, 321x180 does not.
    if (!size.hasMatch() || size.captured(1).toInt() < 64 || size.captured(2).toInt() < 36 ||
        size.captured(1).toInt() % 2 || size.captured(2).toInt() % 2) {
        *error = "bad --size (even WxH, at least 64x36)";
        return false;
    }
    o->size = QSize(size.captured(1).toInt(), size.captured(2).toInt());
    bool ok = false;
    // Fractional rates such as 29.97 are accepted, since this is read as a double. ok is reused
    // for --wrong-digest further down.
    o->fps = p.value("fps").toDouble(&ok);
    if (!ok || o->fps < 1 || o->fps > 120) {
        *error = "bad --fps (1..120)";
        return false;
    }
    if (!parseCodec(p.value("codec"), &o->codec)) {
        *error = "bad --codec";
        return false;
    }
    o->streamId = p.value("stream-id");
    o->interleaveId = p.value("interleave");
    // An empty interleave id means no second stream and is allowed, while the main id must not be
    // empty. The two must differ, or entries of both streams would carry the same id in the shared
    // files.
    if (o->streamId.isEmpty() || o->streamId.contains(':') || o->interleaveId.contains(':') ||
        (!o->interleaveId.isEmpty() && o->interleaveId == o->streamId)) {
        *error = "bad --stream-id or --interleave";
        return false;
    }
    o->audio = !p.isSet("no-audio");
    const QString nfo = p.value("nfo-form");
    const QString tag = p.value("tag-form");
    // The names are checked before the conversion because the conditionals below turn any text
    // they do not recognise into Old.
    if ((nfo != "single" && nfo != "list" && nfo != "old") || (tag != "single" && tag != "array" && tag != "old")) {
        *error = "bad --nfo-form or --tag-form";
        return false;
    }
    o->nfoForm = nfo == "single" ? NfoForm::Single : nfo == "list" ? NfoForm::List : NfoForm::Old;
    o->tagForm = tag == "single" ? TagForm::Single : tag == "array" ? TagForm::Array : TagForm::Old;
    if (!parseKinds(p.value("fallback"), &o->fallbackKinds) ||
        !parseKinds(p.value("undecryptable"), &o->undecryptableKinds)) {
        *error = "bad --fallback or --undecryptable (nfo,tag,manifest,all)";
        return false;
    }
    o->openGop = p.isSet("open-gop");
    // Needs the codec parsed above, so this test cannot move ahead of it.
    if (o->openGop && o->codec != VideoCodec::Hevc) {
        *error = "--open-gop needs --codec hevc";
        return false;
    }
    o->shortLines = p.isSet("short-lines");
    o->crlf = p.isSet("crlf");
    // Without the option wrongDigest keeps its default of -1, which no entry has, as 0 is already
    // the first one.
    if (p.isSet("wrong-digest")) {
        o->wrongDigest = p.value("wrong-digest").toInt(&ok);
        if (!ok || o->wrongDigest < 0) {
            *error = "bad --wrong-digest";
            return false;
        }
    }
    o->missingFile = p.isSet("missing-file");
    o->truncate = p.isSet("truncate");
    o->foreignPaths = p.isSet("foreign-paths");
    // One of the two paths is enough, and giving both is accepted.
    if (o->settingsPath.isEmpty() && o->writeSettingsPath.isEmpty()) {
        *error = "give --settings or --write-settings";
        return false;
    }
    // An explicit --truth wins. The default is built from outDir, so without --out the path stays
    // empty instead of pointing at the file system root.
    if (o->truthPath.isEmpty() && !o->outDir.isEmpty())
        o->truthPath = o->outDir + "/ground-truth.json";
    return true;
}

} // namespace sampleexport
