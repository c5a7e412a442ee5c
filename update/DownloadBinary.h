#pragma once

#include "update/UpdateAsset.h"
#include "update/UpdateVersionKey.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVersionNumber>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QProgressDialog;
class QNetworkReply;
class QNetworkRequest;
class QWidget;

// Keeps the program up to date from the update service: reads the track
// listing, the index of each channel of the running track and, when allowed,
// the upgrade marker towards a newer track, and announces the result.
//
// Everything runs on the GUI thread (the network access manager delivers its
// signals there); no field is touched from another thread.
//
// The release rules live in DownloadBinaryRelease.cpp, the readers of the
// service's files in DownloadBinaryServiceFiles.cpp, the check in
// DownloadBinaryCheck.cpp, the download, its verification and the launch in
// DownloadBinaryDownload.cpp, the progress window in
// DownloadBinaryProgress.cpp, the application catalogue and the online list
// in DownloadBinaryCatalogue.cpp.
class DownloadBinary : public QObject
{
    Q_OBJECT
public:
    DownloadBinary(const QString &versionText, QWidget *dialogParent, QObject *parent = nullptr);
    DownloadBinary(const QString &versionText, const QString &appId, QWidget *dialogParent,
                   QObject *parent = nullptr);
    ~DownloadBinary() override;

    void setQuitAfterLaunch(bool quit) { quitAfterLaunch = quit; }
    void setMarkerProbeEnabled(bool enabled) { markerProbeEnabled = enabled; }
    void setDialogParent(QWidget *parent) { dialogParent = parent; }

    // Release records and version keys.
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

    // Files of the update service.
    static QStringList parseTrackListing(const QByteArray &bytes);
    static QList<UpdateAsset> parseIndexAssets(const QByteArray &bytes);
    // One package object of the service (index or apps list), its version
    // read from its name.
    static UpdateAsset packageOfObject(const QJsonObject &object);
    static QUrl parseChangelogUrl(const QByteArray &bytes);
    static QString parseUpgradeTarget(const QByteArray &bytes, const QStringList &knownTracks,
                                      const QString &currentTrack);

    // The check.
    void startCheck();
    void checkIndexUrl(const QUrl &indexUrl);
    void resetCheckState();
    void abortTransfer();
    static QString chooseOwnTrack(const QStringList &sortedTracks, const QString &currentTrack);

    // The download of the offered package, its verification and launch.
    bool installLastAssetDetached(bool quitAfterLaunch);
    bool installMajorAssetDetached(bool quitAfterLaunch);
    void startDownload(const QUrl &url, const QString &fileName, const QString &expectedSha256,
                       bool quitAfterLaunch, bool showProgress, bool askForTarget);
    void fetchChangelog(bool major);
    static bool sha256Matches(const QString &expected, const QString &actual);
    void showDownloadProgress(const QString &title, const QString &fileName);
    void updateDownloadProgress(qint64 received, qint64 total);
    void closeProgressDialog();
    static QString formatByteSize(qint64 bytes);
    static QString formatDuration(qint64 seconds);
    // Milliseconds without data after which a download is abandoned
    // (600000); tests shorten it.
    void setDownloadTransferTimeout(int ms) { downloadTransferTimeoutMs = ms; }

    // The application catalogue and the online list: synchronous, in local
    // event loops on the GUI thread, never through the check's reply.
    struct AppsList
    {
        QList<UpdateAsset> packages;
        QStringList links; // "download_link" of each package
        QList<QUrl> urls;  // "url" of each package
    };
    enum class AppsListRead { Accepted, Empty, InvalidJson, Refused };
    std::optional<QList<QUrl>> fetchAppsList(const QUrl &listUrl, QList<UpdateAsset> &packages, bool platformFilter,
                                             bool appendToken, bool fallbackToStable, int timeoutMs);
    std::optional<QList<QUrl>> fetchAppsList(const QString &listUrl, QList<UpdateAsset> &packages,
                                             bool platformFilter, bool appendToken, bool fallbackToStable,
                                             int timeoutMs);
    bool runCatalogueUpdate(const QUrl &listUrl, bool askUser, bool platformFilter, bool appendToken,
                            bool fallbackToStable);
    std::optional<QList<UpdateAsset>> fetchOnlineList();
    QByteArray getBlocking(QNetworkAccessManager *manager, const QUrl &url, QString *errorOut = nullptr);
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
    // Largest apps-list answer read; a longer one is refused.
    static constexpr qint64 maxAppsListBytes = 16 * 1024 * 1024;
    // Why the last catalogue query gave nothing, as the user reads it (in
    // French, with what was kept); empty after a query that gave packages.
    QString catalogueFailureText() const { return catalogueFailure; }
    QString assetArch() const;
    QString majorAssetName() const;
    void setAppId(const QString &id) { appId = id; }
    void setNameFilter(const QRegularExpression &filter) { nameFilter = filter; }
    void setCurrentVersion(const QString &text);

    // What the update notice and the update dialog show.
    bool hasInstallableAsset() const;
    bool hasMajorOption() const;
    QString currentVersionLabel() const;
    QString remoteVersionText() const;
    QString remoteChannelText() const { return remoteChannel; }
    QString remoteReleaseDate() const;
    QString assetName() const;
    qint64 assetSize() const;
    QString majorVersionText() const;
    QString majorChannelText() const { return majorChannel; }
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
    void updateAvailable(QVersionNumber current, QVersionNumber remote, QString notes, QUrl packageUrl,
                         QString sha256);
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
    enum class Handler { TrackList, Index, Marker };

    // Abandons the request in flight without running its handlers.
    void dropReply();
    // Cancels the download target: nothing is committed.
    void dropSaveFile();

    // A GET of the update: no-less-safe redirects, "AutoUpdate/<version>",
    // the transfer time-out and the program's TLS settings.
    static QNetworkRequest updateRequest(const QUrl &url, int timeoutMs, const QString &userAgentVersion);
    QUrl serviceUrl(const QString &relative) const;
    QUrl indexUrl(const QString &track, const QString &channel) const;
    void sendCheckRequest(const QUrl &url, Handler handler, const QString &markerTrack = {});
    void finishReply(QNetworkReply *r);
    void fetchIndexJson(const QUrl &url);
    void buildChannelList();
    bool tryNextChannel();
    // An index that gave nothing: the next channel, else the end of the
    // phase (the minor phase fails with the error).
    void failIndex(const QString &error);
    void failPhase(const QString &error);
    void judgeIndex(const QByteArray &body);
    void finalizeCheck(bool found);
    void probeUpgradeMarker();
    void emitCheckResult();
    UpdateVersionKey ownVersionKey() const;
    static QString productFolder(QString id);
    static QUrl appendToPath(QUrl base, const QString &relative);
    QString catalogueAppId() const;
    QString catalogueTrack() const;
    bool postAppsList(const QUrl &listUrl, int timeoutMs, bool platformFilter, const QString &stage,
                      AppsList &out, QString &token);
    // Keeps what failed for catalogueFailureText; always false.
    bool failCatalogue(const QString &what);
    bool askCatalogueUpdate(const UpdateAsset &newest);
    bool waitForCatalogueDownload(const QUrl &url, const QString &sha256);
    bool chooseTarget(const QString &name, bool askForTarget);
    void verifyAndLaunch();
    bool isUpdate(const UpdateAsset &newest) const;

    QString currentVersionText;
    QVersionNumber currentVersion;
    qint64 currentBuildStamp = -1;
    QDateTime buildDate;
    QString appId;
    QWidget *dialogParent = nullptr; // not owned
    QNetworkAccessManager *network = nullptr; // child of this object
    QPointer<QNetworkReply> reply;
    std::unique_ptr<QSaveFile> saveFile;
    std::unique_ptr<QCryptographicHash> hash;
    QUrl trackListUrl;
    QUrl downloadUrl;
    QString expectedSha256;
    QString targetPath;
    QRegularExpression nameFilter;
    std::optional<UpdateAsset> selectedAsset;
    QVersionNumber remoteVersion;
    QString remoteChannel;
    QUrl changelogUrl;
    QString ownTrack;
    QStringList channels;
    int channelIndex = 0;
    bool allowTesting = false;
    bool allowDev = false;
    QStringList tracks;
    int phase = 0;
    bool minorFound = false;
    bool majorFound = false;
    std::optional<UpdateAsset> minorAsset;
    QVersionNumber minorVersion;
    QString minorChannel;
    QUrl minorChangelogUrl;
    std::optional<UpdateAsset> majorAsset;
    QVersionNumber majorVersion;
    QString majorChannel;
    QUrl majorChangelogUrl;
    QPointer<QProgressDialog> progressDialog;
    qint64 progressLastBytes = 0;
    qint64 progressLastTime = 0;
    bool quitAfterLaunch = true;
    bool markerProbeEnabled = false;
    int downloadTransferTimeoutMs = 600000;
    // The change-log fetch in flight beside the check or the download; a
    // newer fetch replaces it, so the text that arrives is always that of
    // the release asked for last.
    QPointer<QNetworkReply> changelogReply;
    QString catalogueFailure;
};
