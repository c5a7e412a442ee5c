#pragma once

#include "update/UpdateAsset.h"

#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <optional>

// One release as the check found it: the package chosen for this platform,
// the newest version of its index, its channel and its change log. The check
// judges into one, keeps the finding of each phase in another, and offers one
// to the update notice and the dialog.
struct UpdateOffer
{
    std::optional<UpdateAsset> asset;
    QVersionNumber version;
    QString channel;
    QUrl changelogUrl;

    // A package with a valid address.
    bool installable() const { return asset && asset->url.isValid(); }
    // The version as text; empty when it has no segments.
    QString versionText() const { return version.isNull() ? QString() : version.toString(); }
    // The package's build stamp as a date; empty when it has none.
    QString releaseDate() const;
    // The package's name, else the file name of its address.
    QString assetName() const;
    qint64 assetSize() const { return asset ? asset->size : 0; }
};
