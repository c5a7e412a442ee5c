#pragma once

#include <QVersionNumber>

// The order key of a release: version first, then release time.
struct UpdateVersionKey
{
    // Seconds since the epoch (UTC); -1 when no release time can be told.
    qint64 releaseKey = -1;
    QVersionNumber version;
};
