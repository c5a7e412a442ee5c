#pragma once

#include "update/UpdateAsset.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The update service's tree and the readers of its files: the product
// folder's name and the addresses below it, the track listing, the index of
// a track and channel, its change-log address and the upgrade marker. Pure
// functions of the bytes: what they cannot read gives an empty result, and
// the caller decides what that means.
class UpdateServiceFiles
{
public:
    static QStringList parseTrackListing(const QByteArray &bytes);
    static QList<UpdateAsset> parseIndexAssets(const QByteArray &bytes);
    // One package object of the service (index or apps list), its version
    // read from its name.
    static UpdateAsset packageOfObject(const QJsonObject &object);
    static QUrl parseChangelogUrl(const QByteArray &bytes);
    static QString parseUpgradeTarget(const QByteArray &bytes, const QStringList &knownTracks,
                                      const QString &currentTrack);
    // "<first five hexadecimal digits of the id's MD5>_<id>/", spaces removed
    // from the id.
    static QString productFolder(QString id);
    // The relative part appended to the decoded path of base.
    static QUrl appendToPath(QUrl base, const QString &relative);
};
