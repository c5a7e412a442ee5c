#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

// One package of the update service, as an index lists it.
struct UpdateAsset
{
    QString name;
    QUrl url;
    qint64 size = 0;
    QString arch;
    QString sha256;
    QString id;
    QString idSha256;
    QString versionText;
    QVersionNumber version;
    // yyyyMMddhhmm of a test build, -1 when none.
    qint64 buildStamp = -1;
    // Two-digit release number of a long-term-support package, -1 when none.
    int ltsNumber = -1;
    // Lower-case file suffix of the name, without the point.
    QString suffix;
    bool isDevBuild = false;
    QDateTime releasedAt;

    // The version fields from the three-part version in the name (else in
    // the id), used when the index states no version; also the LTS number
    // from the name.
    void versionFromName();
    // The version fields from the index's version text.
    void versionFromText(const QString &text);
};
