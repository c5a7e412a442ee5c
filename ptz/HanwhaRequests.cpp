/*
 * Builds the query strings for the camera's CGIs and reads its replies, without keeping state
 * between calls. Picture positions are first converted to speeds or area coordinates, and request
 * then joins them with the submenu and action into an encoded URL. On the way back,
 * checkLeadingWord judges the short replies, and parsePresetList reads a preset list as JSON or,
 * failing that, line by line.
 */
#include "ptz/HanwhaRequests.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace HanwhaRequests {

namespace {

constexpr int kAreaMax = 10000;
constexpr int kFaultTextMax = 500;

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Scales a pixel to the square and limits it before the conversion to int: 480 of 1920 gives 2500,
// 2000 of 1920 gives 10416 and so 10000, a negative value gives 0. The size must not be 0.
int areaCoordinate(double value, int size)
{
    return int(qBound(0.0, std::trunc(value * kAreaMax / size), double(kAreaMax)));
}

NativePTZInterface::PresetInfo preset(int channel, int id, const QString &name)
{
    const QString trimmed = name.trimmed();
    // A blank name is replaced by one made from the number, such as "Preset3".
    return {QString::number(id), trimmed.isEmpty() ? QStringLiteral("Preset%1").arg(id) : trimmed,
            QStringLiteral("Channel=%1").arg(channel)};
}

int jsonInt(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // A missing key, a number held as a string and a fraction all give -1, which callers treat as
    // no value.
    return value.isDouble() ? value.toInt(-1) : -1;
}

QList<NativePTZInterface::PresetInfo> fromJson(const QJsonObject &root, int channel)
{
    QList<NativePTZInterface::PresetInfo> list;
    for (const QJsonValue &entry : root.value(QStringLiteral("PTZPresets")).toArray()) {
        const QJsonObject object = entry.toObject();
        const int entryChannel = jsonInt(object, QStringLiteral("Channel"));
        // An entry without a usable channel has -1 here, so it is kept only when no channel was
        // asked for.
        if (channel >= 0 && channel != entryChannel)
            continue;
        for (const QJsonValue &item : object.value(QStringLiteral("Presets")).toArray()) {
            const QJsonObject presetObject = item.toObject();
            const int id = jsonInt(presetObject, QStringLiteral("Preset"));
            if (id < 0)
                continue;
            list.append(preset(entryChannel, id, presetObject.value(QStringLiteral("Name")).toString()));
        }
    }
    return list;
}

QList<NativePTZInterface::PresetInfo> fromText(const QString &response, int channel)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    // Not anchored, so text before "Channel." is tolerated. "Channel.0.Preset.3.Name=Gate" gives
    // channel 0, id 3 and name "Gate".
    static const QRegularExpression line(QStringLiteral("Channel\\.(\\d+)\\.Preset\\.(\\d+)\\.Name=(.*)"));
    QList<NativePTZInterface::PresetInfo> list;
    for (const QString &part : response.split(lineBreaks, Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(part.trimmed());
        if (!match.hasMatch())
            continue;
        bool channelOk = false, idOk = false;
        const int entryChannel = match.captured(1).toInt(&channelOk);
        const int id = match.captured(2).toInt(&idOk);
        // Digits too long for an int fail the conversion, and the line is skipped.
        if (!channelOk || !idOk || (channel >= 0 && channel != entryChannel))
            continue;
        list.append(preset(entryChannel, id, match.captured(3)));
    }
    return list;
}

} // namespace

int normalisedSpeed(double value)
{
    // Limited before rounding, so the result fits an int: 12.5 gives 13, -12.5 gives -13, 140
    // gives 100.
    return int(std::lround(qBound(-100.0, value, 100.0)));
}

QString request(const QString &cgiUrl, const QString &submenu, const QString &action, const Params &params, int channel)
{
    Params all{{QStringLiteral("msubmenu"), submenu}, {QStringLiteral("action"), action}};
    all += params;
    if (channel >= 0)
        all.append({QStringLiteral("Channel"), QString::number(channel)});
    QStringList pairs;
    // Dropping empty values lets a caller list an optional parameter and switch it off with an
    // empty string.
    for (const auto &[key, value] : all)
        if (!value.isEmpty())
            pairs << encoded(key) + QLatin1Char('=') + encoded(value);
    return cgiUrl + QLatin1Char('?') + pairs.join(QLatin1Char('&'));
}

PanTilt clickSpeeds(double x, double y, int imageWidth, int imageHeight)
{
    // Both axes are divided by the shorter side, so equal pixel distances give equal speeds. In a
    // 1920x1080 picture a click at (1500, 200) gives 540 * 100 / 1080 = 50 for pan and -31 for t,
    // negated to tilt 31 because picture y grows downwards. Both sizes must be above 0.
    const double shorter = qMin(imageWidth, imageHeight);
    const long p = std::lround((x - imageWidth * 0.5) * 100 / shorter);
    const long t = std::lround((y - imageHeight * 0.5) * 100 / shorter);
    return {normalisedSpeed(double(p)), normalisedSpeed(double(-t))};
}

Area areaCoordinates(double x, double y, int areaWidth, int areaHeight, int imageWidth, int imageHeight)
{
    // The far corner is the near one plus the size: x 480 and width 960 in a 1920 wide picture
    // give 2500 and 7500.
    return {areaCoordinate(x, imageWidth), areaCoordinate(y, imageHeight), areaCoordinate(areaWidth + x, imageWidth),
            areaCoordinate(areaHeight + y, imageHeight)};
}

bool isInteger(const QString &text, int *value)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    if (ok && value)
        *value = number;
    return ok;
}

std::optional<int> checkLeadingWord(const QString &response, QString *fault)
{
    // Cleared first, so a caller never sees the text of an earlier reply.
    if (fault)
        fault->clear();
    const QString text = response.trimmed();
    if (text.startsWith(QLatin1String("OK"), Qt::CaseInsensitive))
        return 1;
    if (text.startsWith(QLatin1String("NG"), Qt::CaseInsensitive)) {
        if (fault)
            *fault = text.left(kFaultTextMax);
        return -2;
    }
    return std::nullopt;
}

QList<NativePTZInterface::PresetInfo> parsePresetList(const QString &response, int channel, bool *wasJson)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response.toUtf8(), &error);
    // A JSON array at the top level does not count as JSON here and goes to the line parser, which
    // finds nothing in an empty reply.
    const bool json = error.error == QJsonParseError::NoError && document.isObject();
    if (wasJson)
        *wasJson = json;
    return json ? fromJson(document.object(), channel) : fromText(response, channel);
}

} // namespace HanwhaRequests
