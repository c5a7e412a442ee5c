#pragma once

#include "update/AppsList.h"
#include "update/UpdateAsset.h"
#include "update/UpdateVersionKey.h"
#include "update/UpdaterState.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVersionNumber>

#include <functional>
#include <memory>
#include <optional>

class ChangelogFetch;
class PackageDownload;
class QNetworkReply;
class QWidget;
class UpdateCatalogue;
class ReleaseCheck;

// Keeps the program up to date from the update service: the face that the
// player window, the update notice and the update dialog use. It owns the
// state its parts share (the running build, the offered release, the network
// access manager) and one part per job, and passes their signals on as its
// own:
// - ReleaseCheck: the track listing, the channel indexes, the upgrade marker
//   and the result;
// - PackageDownload (with DownloadProgressWindow): the download, its SHA-256
//   verification and the hand-over to the desktop shell;
// - ChangelogFetch: the change-log text of the dialog;
// - UpdateCatalogue (with CatalogueRules): the application catalogue and the
//   online list, answered through callbacks.
// The rules of releases are ReleaseRules, the readers of the service's files
// UpdateServiceFiles; their operations are offered here under the same names.
//
// Everything runs on the GUI thread (the network access manager delivers its
// signals there); no field is touched from another thread. Only one request
// of the check or the download is in flight at a time: each abandons the
// other's before it sends.
class DownloadBinary : public QObject
{
    Q_OBJECT
public:
    DownloadBinary(const QString &versionText, QWidget *dialogParent, QObject *parent = nullptr);
    DownloadBinary(const QString &versionText, const QString &appId, QWidget *dialogParent, QObject *parent = nullptr);
    ~DownloadBinary() override;

    void setQuitAfterLaunch(bool quit);
    void setMarkerProbeEnabled(bool enabled);
    void setDialogParent(QWidget *parent) { state.dialogParent = parent; }

    // Release records and version keys (ReleaseRules).
    static QVersionNumber parseLeadingVersion(const QString &text);
    static qint64 parseBuildStamp(const QString &text);
    static qint64 releaseKey(const QDateTime &releasedAt, qint64 buildStamp);
    static UpdateVersionKey versionKeyOf(const UpdateAsset &asset);
    static int compareVersionKey(const UpdateVersionKey &a, const UpdateVersionKey &b);
    static bool sameVersionKey(const UpdateVersionKey &a, const UpdateVersionKey &b);
    static QString hostPlatformTag();
    static QString platformFromSlug(const QString &slug);
    static int ubuntuReleaseFromSlug(const QString &slug);
    static bool isTrackName(const QString &text);
    static QString trackOf(const QVersionNumber &version);
    static bool trackLess(const QString &a, const QString &b);
    static int packageKindRank(const UpdateAsset &asset, bool portable, bool binFolder);
    UpdateAsset selectPlatformAsset(const QList<UpdateAsset> &assets) const;
    static QString formatBuildStamp(qint64 stamp);

    // Files of the update service (UpdateServiceFiles).
    static QStringList parseTrackListing(const QByteArray &bytes);
    static QList<UpdateAsset> parseIndexAssets(const QByteArray &bytes);
    static QUrl parseChangelogUrl(const QByteArray &bytes);
    static QString parseUpgradeTarget(const QByteArray &bytes, const QStringList &knownTracks,
                                      const QString &currentTrack);

    // The check (ReleaseCheck).
    void startCheck();
    void checkIndexUrl(const QUrl &indexUrl);
    void resetCheckState();
    // Abandons the request in flight, check or download, without running its
    // handlers: nothing is committed.
    void abortTransfer();
    static QString chooseOwnTrack(const QStringList &sortedTracks, const QString &currentTrack);

    // The download of the offered package, its verification and launch
    // (PackageDownload), and the change log (ChangelogFetch).
    bool installLastAssetDetached(bool quitAfterLaunch);
    bool installMajorAssetDetached(bool quitAfterLaunch);
    void startDownload(const QUrl &url, const QString &fileName, const QString &expectedSha256, bool quitAfterLaunch,
                       bool showProgress, bool askForTarget);
    void fetchChangelog(bool major);
    static bool sha256Matches(const QString &expected, const QString &actual);
    void showDownloadProgress(const QString &title, const QString &fileName);
    void updateDownloadProgress(qint64 received, qint64 total);
    void closeProgressDialog();
    static QString formatByteSize(qint64 bytes);
    static QString formatDuration(qint64 seconds);
    // Milliseconds without data after which a download is abandoned
    // (600000); tests shorten it.
    void setDownloadTransferTimeout(int ms);

    // The application catalogue and the online list (UpdateCatalogue): each
    // returns at once and answers through done, which is dropped when
    // context is destroyed first; never through the check's reply.
    void fetchAppsList(const QUrl &listUrl, bool platformFilter, bool appendToken, bool fallbackToStable, int timeoutMs,
                       QObject *context, std::function<void(const AppsListAnswer &)> done);
    void fetchAppsList(const QString &listUrl, bool platformFilter, bool appendToken, bool fallbackToStable,
                       int timeoutMs, QObject *context, std::function<void(const AppsListAnswer &)> done);
    // done(false) when the download ended with downloadFinished, done(true)
    // in every other case.
    void runCatalogueUpdate(const QUrl &listUrl, bool askUser, bool platformFilter, bool appendToken,
                            bool fallbackToStable, QObject *context, std::function<void(bool)> done);
    void fetchOnlineList(QObject *context, std::function<void(const std::optional<QList<UpdateAsset>> &)> done);
    static QString maskToken(const QString &text);
    static int ltsNumberOf(const QString &text);
    // Why the last catalogue query gave nothing, as the user reads it (in
    // French, with what was kept); empty after a query that gave packages.
    QString catalogueFailureText() const;
    QString assetArch() const;
    QString majorAssetName() const;
    void setAppId(const QString &id) { state.build.appId = id; }
    void setNameFilter(const QRegularExpression &filter) { state.nameFilter = filter; }
    void setCurrentVersion(const QString &text) { state.build.setVersion(text); }

    // What the update notice and the update dialog show.
    bool hasInstallableAsset() const { return state.offer.installable(); }
    bool hasMajorOption() const;
    QString currentVersionLabel() const { return state.build.label(); }
    QString remoteVersionText() const { return state.offer.versionText(); }
    QString remoteChannelText() const { return state.offer.channel; }
    QString remoteReleaseDate() const { return state.offer.releaseDate(); }
    QString assetName() const { return state.offer.assetName(); }
    qint64 assetSize() const { return state.offer.assetSize(); }
    QString majorVersionText() const;
    QString majorChannelText() const;
    QString majorReleaseDate() const;
    qint64 majorAssetSize() const;
    QString updateLabelText() const;
    static QString replyErrorString(const QNetworkReply *reply);

public slots:
    void onTrackListFinished(QNetworkReply *r);
    void onMetaJsonFinished(QNetworkReply *r);
    void onUpgradeMarkerFinished(QNetworkReply *r, QString ownTrack);
    void onDownloadReadyRead();
    void onDownloadFinished();
    void handleSslErrors(QList<QSslError> errors);

signals:
    void updateCheckStarted(QUrl url);
    void updateAvailable(QVersionNumber current, QVersionNumber remote, QString notes, QUrl packageUrl, QString sha256);
    void noUpdateAvailable(QVersionNumber current);
    void updateCheckFailed(QString error);
    void downloadStarted(QUrl url, QString targetPath);
    void downloadProgress(qlonglong received, qlonglong total);
    void downloadFinished(QString path);
    void downloadFailed(QString error);
    void changelogReady(QString markdown);
    void verificationFailed(QString expected, QString actual);
    void installerLaunched(QString path);
    void installerLaunchFailed(QString error);

private:
    void passOnSignals();

    // Declared before the parts, which hold references to it.
    UpdaterState state;
    std::unique_ptr<ReleaseCheck> check;
    std::unique_ptr<PackageDownload> download;
    std::unique_ptr<ChangelogFetch> changelog;
    std::unique_ptr<UpdateCatalogue> catalogue;
};
