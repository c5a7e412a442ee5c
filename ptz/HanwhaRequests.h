#pragma once

#include "ptz/NativePTZInterface.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The CGI requests and replies of the Hanwha driver.
namespace HanwhaRequests {

using Params = QList<std::pair<QString, QString>>;

// Rounded half away from zero and limited to -100..100.
int normalisedSpeed(double value);

// cgiUrl + "?msubmenu=<submenu>&action=<action>" and the parameters in order,
// every key and value percent-encoded; a parameter with an empty value is
// left out, and "Channel" follows last when channel is 0 or more.
QString request(const QString &cgiUrl, const QString &submenu, const QString &action, const Params &params,
                int channel);

struct PanTilt
{
    int pan, tilt;
};
// The pan/tilt speeds of a click: proportional to the distance from the
// picture centre, 100 at the shorter picture side, tilt pointing up.
PanTilt clickSpeeds(double x, double y, int imageWidth, int imageHeight);

struct Area
{
    int x1, y1, x2, y2;
};
// The area of a rectangle with top-left (x, y) on the 0..10000 square.
Area areaCoordinates(double x, double y, int areaWidth, int areaHeight, int imageWidth, int imageHeight);

// A text that converts to int completely after trimming (sign allowed).
bool isInteger(const QString &text, int *value = nullptr);

// The driver's own reply words: 1 for a reply starting with "OK", -2 with the
// fault for one starting with "NG" (any case); nothing when the generic check
// must decide.
std::optional<int> checkLeadingWord(const QString &response, QString *fault);

// Presets of a list reply (JSON, else "Channel.C.Preset.P.Name=N" lines) of
// the channel given, or of every channel when it is negative.
QList<NativePTZInterface::PresetInfo> parsePresetList(const QString &response, int channel, bool *wasJson = nullptr);

} // namespace HanwhaRequests
