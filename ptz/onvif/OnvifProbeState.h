#pragma once

#include "ptz/onvif/OnvifServices.h"
#include "ptz/onvif/Onvif_ptz.h"

#include <QHash>
#include <QString>

// What a probe of an ONVIF camera learns and a probe cache keeps: the
// services with the media generation, the default profile and video source
// tokens and the PTZ speed limits. One home for that state, so that the
// driver, its reply handler and the cache read and write the same fields.
struct OnvifProbeState
{
    OnvifProbeState(QString proto, QString ip, QString port, bool verbose)
        : services(std::move(proto), std::move(ip), std::move(port), verbose)
    {
    }

    OnvifServices services;
    QString profileToken;     // from the probe cache
    QString videoSourceToken; // probe cache or GetVideoSources
    float cachedXMax = 1.0f;
    float cachedYMax = 1.0f;
    float cachedZMax = 1.0f;
    bool cacheLoaded = false;

    // The first profile of the PTZ record, else the cached profile token.
    QString defaultProfileToken(const Onvif_ptz *ptz) const;
    // The reader's source token of that profile, else videoSourceToken;
    // empty when neither is known.
    QString videoSourceTokenFor(const Onvif_ptz *ptz, const QHash<QString, QString> &sourceTokens) const;
};
