/*
 * Chooses the profile and video source tokens to use, putting what the camera reported ahead of
 * the stored values.
 */
#include "ptz/onvif/OnvifProbeState.h"

QString OnvifProbeState::defaultProfileToken(const Onvif_ptz *ptz) const
{
    if (ptz) {
        const QStringList tokens = ptz->profileTokens();
        if (!tokens.isEmpty())
            return tokens.first();
    }
    return profileToken;
}

QString OnvifProbeState::videoSourceTokenFor(const Onvif_ptz *ptz, const QHash<QString, QString> &sourceTokens) const
{
    const QString profile = defaultProfileToken(ptz);
    // A profile without a mapped source is no failure; the stored token answers instead.
    if (!profile.isEmpty()) {
        const QString mapped = sourceTokens.value(profile);
        if (!mapped.isEmpty())
            return mapped;
    }
    return videoSourceToken;
}
