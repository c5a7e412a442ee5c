#pragma once

#include "update/AppsList.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// The rules of the application catalogue's apps list: the form and its
// token, the reading of an answer, the download address of each package, and
// the masking of tokens in log lines. Pure functions; the addresses offered
// are only absolute http and https ones, and the token goes only to those of
// the list's own scheme, host and port.
class CatalogueRules
{
public:
    enum class AppsListRead { Accepted, Empty, InvalidJson, Refused };

    // Largest apps-list answer read; a longer one is refused.
    static constexpr qint64 maxAppsListBytes = 16 * 1024 * 1024;

    // "token=" and eight hexadecimal digits kept, the rest cut to "…".
    static QString maskToken(const QString &text);
    static int ltsNumberOf(const QString &text);
    // Lower-case hexadecimal SHA-256 of constant, app id, track and stage.
    static QString catalogueToken(const QString &constant, const QString &appId, const QString &appVersion,
                                  const QString &stage);
    // The form of the apps list: app_id, app_version, app_stage, token.
    static QString appsListQuery(const QString &appId, const QString &appVersion, const QString &stage,
                                 const QString &token);
    // The packages of an apps-list answer (platform empty: all platforms).
    static AppsListRead parseAppsList(const QByteArray &body, const QString &platform, AppsList &out);
    // The download address of a package: its link resolved against the
    // list's server, else its url; empty when neither is an absolute http or
    // https address. User names and passwords are dropped.
    static QUrl packageUrl(const QUrl &listUrl, const QString &link, const QUrl &url);
    // The distinct download addresses of an apps list, the token added (when
    // asked) only to those of the list's own scheme, host and port; packages
    // receives the package of each address.
    static QList<QUrl> takeDownloadUrls(const QUrl &listUrl, const AppsList &list, const QString &token,
                                        bool appendToken, QList<UpdateAsset> &packages);
};
