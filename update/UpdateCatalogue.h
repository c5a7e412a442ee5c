#pragma once

#include "update/AppsList.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class DownloadBinary;
class PackageDownload;
class QNetworkReply;
struct UpdaterState;

// The application catalogue: the apps list (a form POST answered by a JSON
// object of packages), the catalogue update flow built on it (newest
// package, question box, verified download through the owner), and the
// online list of the newest stable packages of the own track.
//
// GUI thread only, and never in a local event loop: each operation returns
// at once and answers through its callback, which is dropped when its
// context object is destroyed first (a null context keeps it always). The
// catalogue's requests are its own, never the check's or the download's, so
// they neither stop nor are stopped by them; their transfer time-outs bound
// them. Every failure is a log line and the answer, never a signal.
class UpdateCatalogue : public QObject
{
    Q_OBJECT
public:
    using AppsListDone = std::function<void(const AppsListAnswer &)>;
    using UpdateDone = std::function<void(bool)>;
    using OnlineListDone = std::function<void(const std::optional<QList<UpdateAsset>> &)>;

    // The update flow starts its download through owner, which first
    // abandons the check's request, and waits for download's end.
    UpdateCatalogue(UpdaterState &state, DownloadBinary &owner, PackageDownload &download);

    void fetchAppsList(const QUrl &listUrl, bool platformFilter, bool appendToken, bool fallbackToStable, int timeoutMs,
                       QObject *context, AppsListDone done);
    // done(false) when the download ended with downloadFinished (committed
    // and verified, then handed to the shell); done(true) in every other case.
    void runCatalogueUpdate(const QUrl &listUrl, bool askUser, bool platformFilter, bool appendToken,
                            bool fallbackToStable, QObject *context, UpdateDone done);
    void fetchOnlineList(QObject *context, OnlineListDone done);
    // Why the last catalogue query gave nothing, as the user reads it (in
    // French, with what was kept); empty after a query that gave packages.
    QString catalogueFailureText() const { return catalogueFailure; }

private:
    struct Posted
    {
        bool ok = false;
        AppsList list;
        QString token;
    };
    using PostDone = std::function<void(const Posted &)>;
    using BodyDone = std::function<void(const QByteArray &body, const QString &error)>;

    void postAppsList(const QUrl &listUrl, int timeoutMs, bool platformFilter, const QString &stage, PostDone done);
    Posted readAppsListReply(QNetworkReply *r, const QString &stage, bool platformFilter, const QString &token);
    AppsListAnswer takeAnswer(const QUrl &listUrl, bool appendToken, const Posted &posted);
    // Keeps what failed for catalogueFailureText; returns a failed post.
    Posted failCatalogue(const QString &what);
    // The offer of an answer, recorded in the shared state; the download
    // address, or an empty one when nothing is to be installed.
    QUrl offerOf(const AppsListAnswer &answer);
    // The question box, modal but not waited for: answered(true) for Yes.
    void askCatalogueUpdate(std::function<void(bool)> answered);
    void downloadCatalogueOffer(const QUrl &url, const QString &sha256, UpdateDone done);
    // A GET of the online list with the application's version.
    void get(const QUrl &url, BodyDone done);
    void readOnlineIndex(const QUrl &folder, const QByteArray &listing, OnlineListDone done);
    static std::optional<QList<UpdateAsset>> newestRelease(const QByteArray &index, const QString &track);

    UpdaterState &state;
    DownloadBinary &owner;
    PackageDownload &download;
    QString catalogueFailure;
};
