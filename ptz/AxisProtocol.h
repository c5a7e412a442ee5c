#pragma once

#include "ptz/NativePTZInterface.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The wire forms of the Axis driver: the optics JSON requests and the checks
// of their replies, the classification of CGI and HTML replies, the preset
// list, and the arithmetic of the optical zoom.
namespace AxisProtocol {

// The compact JSON request {"apiVersion":"1.2","context":"mirevo",
// "method":..., "params":...} ("params" only when not empty).
QByteArray buildJsonRequest(const QString &method, const QJsonObject &params = {});
// The setMagnification parameters for the one lens "0".
QJsonObject magnificationParams(double magnification);
// "Accept: application/json" and "User-Agent: Mirevo".
PtzHeaders jsonHeaders();

struct JsonReply
{
    bool ok = false;
    QJsonObject data; // the reply's "data" object when ok
    QString error;    // "Invalid JSON", the camera's message, "Axis JSON error" or "No data field"
};
JsonReply parseJsonReply(const QString &body);
// "maxMagnification" or "magnification" of the first "optics" element of a
// reply's data; nothing when that element lacks the key.
std::optional<double> opticsValue(const QJsonObject &data, const QString &key);

bool isHtmlResponse(const QString &reply);
bool isUnauthorizedHtml(const QString &reply);
// True when a line of the reply begins with "Error" or "NG:" or is "NG" (any
// case); *errorText is then the whole trimmed reply.
bool isCgiError(const QString &reply, QString *errorText);
// True when the reply states an error the way a CGI does: an error line as
// for isCgiError, or a line that begins with the status 404.
bool statesError(const QString &reply);
// "presetposno<N>=<name>" lines, in order.
QList<NativePTZInterface::PresetInfo> parsePresetList(const QString &reply);

// A preset token that reads completely as a decimal integer after trimming.
bool isPresetNumber(const QString &token);
// "<prefix>no=<token>" for a number, else "<prefix>name=" and the token
// percent-encoded (UTF-8; letters, digits and "-._~" kept).
QString presetSelector(const QString &prefix, const QString &token);

// The target limited to 1.0 below and to the largest magnification above
// (when that is known, i.e. above 1).
double clampMagnification(double target, double maxMagnification);
// The magnification one zoom step of speed zoom (-100..100) leads to.
double zoomStepTarget(double base, double maxMagnification, double zoom);

// The float written as a decimal integer, truncated toward zero.
QString integerText(double value);

} // namespace AxisProtocol
