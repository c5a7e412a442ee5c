/*
 * Builds the request bodies and reads the replies of the camera's two interfaces: JSON for the
 * optics, plain text lines for the CGI. The functions keep no state apart from constant patterns.
 * A caller first rules out HTML pages and error text, then extracts values; the magnification
 * helpers turn a limit read that way into a target that stays in range.
 */
#include "ptz/AxisProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace AxisProtocol {

namespace {

QStringList replyLines(const QString &reply)
{
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n]+"));
    return reply.split(breaks, Qt::SkipEmptyParts);
}

} // namespace

QByteArray buildJsonRequest(const QString &method, const QJsonObject &params)
{
    QJsonObject request{{QStringLiteral("apiVersion"), QStringLiteral("1.2")},
                        {QStringLiteral("context"), QStringLiteral("mirevo")},
                        {QStringLiteral("method"), method}};
    if (!params.isEmpty())
        request.insert(QStringLiteral("params"), params);
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

QJsonObject magnificationParams(double magnification)
{
    const QJsonObject lens{{QStringLiteral("magnification"), magnification},
                           {QStringLiteral("opticsId"), QStringLiteral("0")}};
    return {{QStringLiteral("optics"), QJsonArray{lens}}};
}

PtzHeaders jsonHeaders()
{
    return {{QStringLiteral("Accept"), QStringLiteral("application/json")},
            {QStringLiteral("User-Agent"), QStringLiteral("Mirevo")}};
}

// ok is set on the last path alone, so a caller that checks it can rely on data. An error member
// that is null counts as no error; one that is not an object gives the general message.
JsonReply parseJsonReply(const QString &body)
{
    JsonReply reply;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        reply.error = QStringLiteral("Invalid JSON");
        return reply;
    }
    const QJsonObject root = document.object();
    const QJsonValue error = root.value(QStringLiteral("error"));
    if (error.isObject()) {
        const QString message = error.toObject().value(QStringLiteral("message")).toString();
        reply.error = message.isEmpty() ? QStringLiteral("Axis JSON error") : message;
        return reply;
    }
    if (!error.isUndefined() && !error.isNull()) {
        reply.error = QStringLiteral("Axis JSON error");
        return reply;
    }
    const QJsonValue data = root.value(QStringLiteral("data"));
    if (!data.isObject()) {
        reply.error = QStringLiteral("No data field");
        return reply;
    }
    reply.ok = true;
    reply.data = data.toObject();
    return reply;
}

std::optional<double> opticsValue(const QJsonObject &data, const QString &key)
{
    // A missing or empty optics array needs no check of its own: at(0) then gives an undefined
    // value, which is not an object.
    const QJsonValue first = data.value(QStringLiteral("optics")).toArray().at(0);
    if (!first.isObject() || !first.toObject().contains(key))
        return std::nullopt;
    return first.toObject().value(key).toDouble(0.0);
}

bool isHtmlResponse(const QString &reply)
{
    const QString text = reply.trimmed();
    return text.startsWith(QLatin1String("<!DOCTYPE HTML"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("<html"), Qt::CaseInsensitive);
}

bool isUnauthorizedHtml(const QString &reply)
{
    static const char *const marks[] = {"401 Unauthorized", "<h1>Unauthorized</h1>", "wrong credentials",
                                        "credentials required", "not authorized"};
    return std::any_of(std::begin(marks), std::end(marks),
                       [&](const char *mark) { return reply.contains(QLatin1String(mark), Qt::CaseInsensitive); });
}

bool isCgiError(const QString &reply, QString *errorText)
{
    const QString text = reply.trimmed();
    if (text.isEmpty())
        return false;
    for (const QString &line : replyLines(text)) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("Error"), Qt::CaseInsensitive) ||
            trimmed.startsWith(QLatin1String("NG:"), Qt::CaseInsensitive) ||
            trimmed.compare(QLatin1String("NG"), Qt::CaseInsensitive) == 0) {
            // The whole trimmed reply is handed out, not just the line that matched; without an
            // error errorText stays untouched.
            if (errorText)
                *errorText = text;
            return true;
        }
    }
    return false;
}

// Wider than isCgiError(): a line such as 404 Not Found counts too, while 4045 does not, because
// the digit after 404 rules it out.
bool statesError(const QString &reply)
{
    // Values such as pan=12.4045 may hold any digits: only a line that begins
    // with the status counts.
    static const QRegularExpression statusLine(QStringLiteral("^404(?!\\d)"));
    if (isCgiError(reply, nullptr))
        return true;
    for (const QString &line : replyLines(reply.trimmed())) {
        if (statusLine.match(line.trimmed()).hasMatch())
            return true;
    }
    return false;
}

QList<NativePTZInterface::PresetInfo> parsePresetList(const QString &reply)
{
    static const QRegularExpression line(QStringLiteral("^presetposno(\\d+)=(.*)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    QList<NativePTZInterface::PresetInfo> presets;
    for (const QString &part : replyLines(reply)) {
        // presetposno3=Gate gives number 3 and name Gate. The name takes everything after the
        // first equals sign, and lines of another form are skipped.
        const QRegularExpressionMatch match = line.match(part.trimmed());
        if (match.hasMatch())
            presets.append({match.captured(1), match.captured(2).trimmed(), QString()});
    }
    return presets;
}

// A sign or surrounding blanks are accepted, a mixed token such as 12a is not, and neither is a
// number too large for 64 bits.
bool isPresetNumber(const QString &token)
{
    bool ok = false;
    token.trimmed().toLongLong(&ok, 10);
    return ok;
}

// With the prefix p, 12 gives pno=12 and Main gate gives pname=Main%20gate.
QString presetSelector(const QString &prefix, const QString &token)
{
    if (isPresetNumber(token))
        return prefix + QStringLiteral("no=") + token;
    return prefix + QStringLiteral("name=") + QString::fromLatin1(QUrl::toPercentEncoding(token));
}

// A maximum of 1.0 or less means that the limit is not known, so only the lower bound applies.
double clampMagnification(double target, double maxMagnification)
{
    if (target < 1.0)
        return 1.0;
    if (maxMagnification > 1.0 && target > maxMagnification)
        return maxMagnification;
    return target;
}

double zoomStepTarget(double base, double maxMagnification, double zoom)
{
    const double span = maxMagnification > 1.0 ? maxMagnification - 1.0 : 10.0;
    const double step = std::max(0.05, 0.02 * span);
    return clampMagnification(base + step * zoom / 100.0, maxMagnification);
}

QString integerText(double value)
{
    // Far beyond any speed or picture size; keeps the conversion defined.
    constexpr double kLimit = 1e9;
    // Tested first, because clamp() lets a NaN through and converting it to an integer is
    // undefined.
    if (std::isnan(value))
        return QStringLiteral("0");
    return QString::number(qint64(std::trunc(std::clamp(value, -kLimit, kLimit))));
}

} // namespace AxisProtocol
