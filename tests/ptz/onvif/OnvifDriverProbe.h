/*
 * Builds the JSON configurations a mock camera answers from, starts a driver against that camera
 * and collects what the driver reports. A configuration maps SOAP operation names to reply files
 * or to fault names. The probe attaches its spies to the driver and turns the recorded signal
 * arguments into plain status values, which the waiting methods search by command name. The camera
 * has to exist first, because the driver takes its port at construction.
 */
#pragma once

#include "OnvifMockCamera.h"
#include "ptz/onvif/Onvif.h"
#include "tests/common/TestSupport.h"

#include <QJsonObject>
#include <QSignalSpy>

#include <optional>

// The cameras of the captured replies and a driver probing one of them,
// shared by the driver and probe cache tests.
namespace onviftest {

inline const QString kUser = QStringLiteral("operator");
// Holds characters that XML reserves, so writing it into an envelope without escaping would give
// malformed XML.
inline const QString kPassword = QStringLiteral("s3cret&<pass>");

inline QJsonObject replies(std::initializer_list<std::pair<const char *, const char *>> items)
{
    QJsonObject out;
    // An operation listed twice keeps the later file, since insert replaces the value of an
    // existing key.
    for (const auto &[op, file] : items)
        out.insert(QLatin1String(op), QLatin1String(file));
    return out;
}

// A Media1 PTZ camera with imaging: every reply captured from one device.
inline QJsonObject hikvisionCamera()
{
    // GetVideoSources has a reply here, yet the expected initialisation goes from GetProfiles
    // straight to GetNode.
    return QJsonObject{{"replies", replies({{"GetSystemDateAndTime", "GetSystemDateAndTime.hikvision-ds2df7276.xml"},
                                            {"GetServices", "GetServices.withcaps.hikvision-ds2df7276.xml"},
                                            {"GetProfiles", "GetProfiles.media1.hikvision-ds2df7276.xml"},
                                            {"GetVideoSources", "GetVideoSources.hikvision-ds2df7276.xml"},
                                            {"GetNode", "GetNode.hikvision-ds2df7276.xml"},
                                            {"GetPresets", "GetPresets.hikvision-ds2df7276.xml"},
                                            {"GetStatus", "GetStatus.hikvision-ds2df7276.xml"},
                                            {"ContinuousMove", "ContinuousMove.hikvision-ds2df7276.xml"},
                                            {"RelativeMove", "RelativeMove.hikvision-ds2df7276.xml"},
                                            {"AbsoluteMove", "AbsoluteMove.hikvision-ds2df7276.xml"},
                                            {"Stop", "Stop.hikvision-ds2df7276.xml"},
                                            {"GotoPreset", "GotoPreset.hikvision-ds2df7276.xml"},
                                            {"SetPreset", "SetPreset.hikvision-ds2df7276.xml"},
                                            {"RemovePreset", "RemovePreset.hikvision-ds2df7276.xml"}})}};
}

// A camera with Media1, Media2 and PTZ whose Media2 profiles name no source.
inline QJsonObject sunbaCamera()
{
    // There is no GetNode reply: the expected chain goes from GetVideoSources to GetPresets.
    return QJsonObject{{"replies", replies({{"GetSystemDateAndTime", "GetSystemDateAndTime.sunba-performance.xml"},
                                            {"GetServices", "GetServices.withcaps.sunba-performance.xml"},
                                            {"GetProfiles", "GetProfiles.media2.sunba-performance.xml"},
                                            {"GetVideoSources", "GetVideoSources.sunba-performance.xml"},
                                            {"GetPresets", "GetPresets.sunba-performance.xml"},
                                            {"GetStatus", "GetStatus.sunba-performance.xml"}})}};
}

// A Media1 camera without PTZ that refuses GetServices.
inline QJsonObject boschCamera()
{
    // GetCapabilities stands in for the service list once the fault below has refused GetServices.
    return QJsonObject{{"replies", replies({{"GetSystemDateAndTime", "GetSystemDateAndTime.bosch-flexidome5100i.xml"},
                                            {"GetCapabilities", "GetCapabilities.bosch-flexidome5100i.xml"},
                                            {"GetProfiles", "GetProfiles.media1.bosch-flexidome5100i.xml"}})},
                       {"faults", QJsonObject{{"GetServices", "ActionNotSupported"}}}};
}

struct Status
{
    // 1 is success; the tests also meet -1, -2 and -99 for different kinds of failure.
    int status;
    QString command;
    QString text;
};

class Probe
{
public:
    // The spies attach after the driver is constructed, so a signal emitted inside its constructor
    // would not be recorded.
    explicit Probe(OnvifMockCamera &camera, const QString &password = kPassword, const QString &panTiltSpeed = {},
                   const QString &zoomSpeed = {})
        : driver(QStringLiteral("http"), QStringLiteral("127.0.0.1"), camera.portText(), kUser, password, panTiltSpeed,
                 zoomSpeed, QStringLiteral("1"), 1, false),
          statusSpy(&driver, &NativePTZInterface::status_message),
          finishedSpy(&driver, &NativePTZInterface::send_request_finished)
    {
    }

    QList<Status> statuses() const
    {
        // Rebuilt from the spy on each call, in order of emission; clearing statusSpy therefore
        // empties the next result.
        QList<Status> out;
        for (const QList<QVariant> &args : statusSpy)
            out.append({args.at(0).toInt(), args.at(1).toString(), args.at(2).toString()});
        return out;
    }
    // Waits for a status message of that command; returns it.
    std::optional<Status> waitStatus(const QString &command)
    {
        // Stays empty when the wait runs out. A status recorded before the call counts too.
        std::optional<Status> found;
        testsupport::waitUntil([&] {
            // The loop doesn't stop at a match, so the latest status of that command wins.
            for (const Status &s : statuses())
                if (s.command == command)
                    found = s;
            return found.has_value();
        });
        return found;
    }
    bool waitReady()
    {
        // An Init with another status gives false at once, and so does a driver that isn't ready.
        const auto init = waitStatus(QStringLiteral("Init"));
        return init && init->status == 1 && driver.isReady();
    }

    // Must stay declared before the spies: members are initialised in this order, and both spies
    // take the driver's address.
    Onvif driver;
    QSignalSpy statusSpy;
    QSignalSpy finishedSpy;
};

} // namespace onviftest
