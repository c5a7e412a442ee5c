#pragma once

#include "update/DownloadProgressWindow.h"

#include <QCryptographicHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSaveFile>
#include <QSslError>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkReply;
struct UpdaterState;

// The download of a package: its target, an atomic save file fed with every
// chunk while a running SHA-256 grows, the commit, the digest comparison and
// the hand-over to the desktop shell, then optionally the end of the
// application. The package is never held in memory whole.
//
// GUI thread only. One download at a time; starting again first abandons
// the transfer in flight. A package without an announced digest, or with
// another one, is never opened.
class PackageDownload : public QObject
{
    Q_OBJECT
public:
    explicit PackageDownload(UpdaterState &state);
    // An uncommitted save file removes its temporary file when destroyed.
    ~PackageDownload() override;

    // The caller has abandoned every other request in flight.
    void startDownload(const QUrl &url, const QString &fileName, const QString &expectedSha256, bool quitAfterLaunch,
                       bool showProgress, bool askForTarget);
    // Ends the transfer without a signal of its own: nothing is committed,
    // the progress window closes and abandoned() follows when a transfer
    // was running.
    void abandon();
    bool hasSaveFile() const { return saveFile != nullptr; }
    bool isTransferring() const { return !reply.isNull(); }
    void setQuitAfterLaunch(bool quit) { quitAfterLaunch = quit; }
    // Milliseconds without data after which the transfer is abandoned.
    void setTransferTimeout(int ms) { transferTimeoutMs = ms; }

    void onDownloadReadyRead();
    void onDownloadFinished();
    void handleSslErrors(const QList<QSslError> &errors);
    void showProgress(const QString &title, const QString &fileName);
    DownloadProgressWindow &progressWindow() { return progress; }

    static bool sha256Matches(const QString &expected, const QString &actual);

signals:
    void downloadStarted(QUrl url, QString targetPath);
    void downloadProgress(qlonglong received, qlonglong total);
    void downloadFinished(QString path);
    void downloadFailed(QString error);
    void verificationFailed(QString expected, QString actual);
    void installerLaunched(QString path);
    void installerLaunchFailed(QString error);
    // A running transfer was abandoned (by a new check or download, or a
    // cancel through the owner): no failure signal follows.
    void abandoned();

private:
    bool chooseTarget(const QString &name, bool askForTarget);
    void dropSaveFile();
    void verifyAndLaunch();

    UpdaterState &state;
    QPointer<QNetworkReply> reply;
    std::unique_ptr<QSaveFile> saveFile; // no Qt parent
    std::unique_ptr<QCryptographicHash> hash;
    QUrl downloadUrl;
    QString expectedSha256; // trimmed
    QString targetPath;
    bool quitAfterLaunch = true;
    int transferTimeoutMs = 600000;
    DownloadProgressWindow progress;
};
