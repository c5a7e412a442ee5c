// The download of a package: target, atomic save file with a running
// SHA-256, commit, digest comparison, hand-over to the desktop shell; and the
// change-log fetch.
#include "update/DownloadBinary.h"

#include "app/DesktopLauncher.h"
#include "app/base/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Downloads an update package and opens it once its SHA-256 agrees with the announced one. The
// install methods hand an asset to startDownload, which settles the target, opens the save file
// and sends the request. Arriving chunks feed the hash and the file, and the finished signal leads
// through the commit to verifyAndLaunch. These steps share one reply, one save file and one hash,
// so there is room for a single transfer at a time. The change-log fetch keeps its own reply and
// runs beside them.
constexpr int kChangelogTimeoutMs = 15000;
constexpr int kQuitDelayMs = 100;

QString normalisedDigest(QString digest)
{
    digest.remove(QLatin1Char(' '));
    digest.remove(QLatin1Char(':'));
    return digest.toLower();
}

} // namespace

// True means that startDownload was called, not that it succeeded: the user may still cancel the
// save dialog, and the outcome arrives by signal. The empty file name makes startDownload take one
// from the URL.
bool DownloadBinary::installLastAssetDetached(bool quit)
{
    if (!hasInstallableAsset()) {
        logMessage("[INFO] Auto Update :: installLastAssetDetached :: aucun asset valide");
        return false;
    }
    startDownload(selectedAsset->url, QString(), selectedAsset->sha256, quit, false, true);
    return true;
}

bool DownloadBinary::installMajorAssetDetached(bool quit)
{
    if (!majorAsset || !majorAsset->url.isValid()) {
        logMessage("[INFO] Auto Update :: installMajorAssetDetached :: aucun asset majeur valide");
        return false;
    }
    startDownload(majorAsset->url, QString(), majorAsset->sha256, quit, false, true);
    return true;
}

// Leaves its result in targetPath. On cancel it emits downloadFailed itself, so the caller has
// only to return.
bool DownloadBinary::chooseTarget(const QString &name, bool askForTarget)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString proposed = QDir(folder).filePath(name);
    if (!askForTarget) {
        targetPath = proposed;
        return true;
    }
    // suffix() keeps what follows the last dot: "setup.tar.gz" gives the pattern "*.gz".
    const QString filter = tr("Fichier (%1)").arg("*." + QFileInfo(name).suffix());
    targetPath = QFileDialog::getSaveFileName(dialogParent, tr("Enregistrer la mise à jour"), proposed, filter);
    if (!targetPath.isEmpty())
        return true;
    emit downloadFailed(tr("Opération annulée par l’utilisateur."));
    return false;
}

void DownloadBinary::startDownload(const QUrl &url, const QString &fileName, const QString &digest, bool quit,
                                   bool showProgress, bool askForTarget)
{
    abortTransfer();
    downloadUrl = url;
    expectedSha256 = digest.trimmed();
    quitAfterLaunch = quit;

    // Decoded before it is split: "/dl/app%201.exe" gives "app 1.exe". A path ending in a slash
    // gives an empty name, and update.bin then stands in unless the caller passed a name.
    const QString urlName = QFileInfo(url.path(QUrl::FullyDecoded)).fileName();
    QString name = fileName.isEmpty() ? urlName : fileName;
    if (name.isEmpty())
        name = "update.bin";
    if (!chooseTarget(name, askForTarget))
        return;

    // QSaveFile writes to a temporary file and replaces the target on commit, so a file already
    // there survives a failed transfer.
    saveFile = std::make_unique<QSaveFile>(targetPath);
    if (!saveFile->open(QIODevice::WriteOnly)) {
        saveFile.reset();
        emit downloadFailed(tr("Impossible d’ouvrir le fichier destination."));
        return;
    }
    hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);

    QNetworkReply *r = network->get(updateRequest(url, downloadTransferTimeoutMs, currentVersionText));
    // Must be set before showDownloadProgress, which reads this member to connect the cancel
    // button.
    reply = r;
    connect(r, &QNetworkReply::sslErrors, this, &DownloadBinary::handleSslErrors);
    if (showProgress) {
        showDownloadProgress(tr("Téléchargement de la mise à jour"), fileName.isEmpty() ? urlName : fileName);
        connect(r, &QNetworkReply::downloadProgress, this, &DownloadBinary::updateDownloadProgress);
        // Connected ahead of onDownloadFinished, so the window closes before the package is
        // checked and opened.
        connect(r, &QNetworkReply::finished, this, &DownloadBinary::closeProgressDialog);
        connect(r, &QNetworkReply::errorOccurred, this, &DownloadBinary::closeProgressDialog);
    }
    emit downloadStarted(url, targetPath);
    connect(r, &QNetworkReply::readyRead, this, &DownloadBinary::onDownloadReadyRead);
    connect(r, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64 total) { emit downloadProgress(received, total); });
    connect(r, &QNetworkReply::finished, this, &DownloadBinary::onDownloadFinished);
}

void DownloadBinary::onDownloadReadyRead()
{
    if (!reply || !saveFile)
        return;
    // readAll() empties the buffer of the reply, so this one chunk has to serve both the hash and
    // the file.
    const QByteArray chunk = reply->readAll();
    if (hash)
        hash->addData(chunk);
    // A failed write is remembered by the save file: its commit fails.
    saveFile->write(chunk);
}

void DownloadBinary::onDownloadFinished()
{
    QNetworkReply *r = reply.data();
    if (!r)
        return;
    // The deletion waits for the event loop, so r can still be read below although the member is
    // already cleared.
    r->deleteLater();
    reply.clear();

    // An HTTP status such as 404 counts as an error too, so an error page already written is
    // dropped with the save file.
    if (r->error() != QNetworkReply::NoError) {
        dropSaveFile();
        hash.reset();
        emit downloadFailed(r->error() == QNetworkReply::OperationCanceledError ? tr("Téléchargement annulé.")
                                                                                : replyErrorString(r));
        return;
    }
    // The last bytes may still wait in the reply.
    if (saveFile && hash) {
        const QByteArray rest = r->readAll();
        hash->addData(rest);
        saveFile->write(rest);
    }
    if (!saveFile || !saveFile->commit()) {
        saveFile.reset();
        hash.reset();
        emit downloadFailed(tr("Échec de l’enregistrement du fichier."));
        return;
    }
    verifyAndLaunch();
}

void DownloadBinary::verifyAndLaunch()
{
    // Without a hash the text stays empty and cannot equal an announced hexadecimal digest.
    const QString actual = hash ? QString::fromLatin1(hash->result().toHex()) : QString();
    hash.reset();
    // A package without an announced digest is never opened.
    if (expectedSha256.isEmpty() || !sha256Matches(expectedSha256, actual)) {
        emit verificationFailed(expectedSha256, actual);
        return;
    }
    emit downloadFinished(targetPath);
    if (!DesktopLauncher::current().openLocalFile(targetPath)) {
        emit installerLaunchFailed(tr("Impossible d’ouvrir le fichier téléchargé."));
        return;
    }
    emit installerLaunched(targetPath);
    // Reached only after the shell has accepted the file. The timer belongs to the application
    // object, so it does not depend on this one staying alive.
    if (quitAfterLaunch)
        QTimer::singleShot(kQuitDelayMs, QCoreApplication::instance(), &QCoreApplication::quit);
}

// Ignores case, spaces and colons: "AB:CD 12" and "abcd12" are equal.
bool DownloadBinary::sha256Matches(const QString &expected, const QString &actual)
{
    return normalisedDigest(expected) == normalisedDigest(actual);
}

// Answers through changelogReady, with an empty text on failure. A fetch replaced by a newer one
// gives no answer.
void DownloadBinary::fetchChangelog(bool major)
{
    const QUrl url = major ? majorChangelogUrl : changelogUrl;
    if (QNetworkReply *earlier = changelogReply.data()) {
        changelogReply.clear();
        // abort() emits finished at once; without this disconnect the old fetch would announce an
        // empty change log.
        disconnect(earlier, nullptr, this, nullptr);
        earlier->abort();
        earlier->deleteLater();
    }
    // Here the signal is emitted before the method returns, so listeners must be connected before
    // the call.
    if (!url.isValid() || !network) {
        emit changelogReady(QString());
        return;
    }
    // Its TLS errors are not routed to handleSslErrors: they fail this reply.
    QNetworkReply *r =
        network->get(updateRequest(url, kChangelogTimeoutMs, QCoreApplication::applicationVersion()));
    changelogReply = r;
    connect(r, &QNetworkReply::finished, this, [this, r] {
        QString text;
        if (r->error() != QNetworkReply::NoError)
            logMessage("[WARN] Auto Update :: changelog fetch :: " + replyErrorString(r));
        else
            text = QString::fromUtf8(r->readAll());
        r->deleteLater();
        if (changelogReply == r)
            changelogReply.clear();
        emit changelogReady(text);
    });
}
