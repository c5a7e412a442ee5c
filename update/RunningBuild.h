#pragma once

#include "update/UpdateVersionKey.h"

#include <QDateTime>
#include <QString>
#include <QVersionNumber>

// The running program as the update service sees it: its version text with
// the version and build stamp read from it, its build date, and the
// application id of its folder on the service.
struct RunningBuild
{
    QString versionText;
    QVersionNumber version;
    qint64 buildStamp = -1; // -1 when the version text carries none
    QDateTime buildDate;
    QString appId; // empty: the application context's display name

    void setVersion(const QString &text);
    // Version first, then the release time of the build date and stamp.
    UpdateVersionKey key() const;
    // The version, and for a test build " (DEV|TESTING, <build date>)".
    QString label() const;
    // The product folder on the service, "<md5 prefix>_<id>/".
    QString productFolder() const;
    // "STABLE", or "TESTING" for a build with a stamp.
    QString stage() const;
};
