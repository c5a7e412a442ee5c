// The download of a package: target, atomic save file with a running
// SHA-256, commit, digest comparison, hand-over to the desktop shell.
#include "update/PackageDownload.h"

#include "app/DesktopLauncher.h"
#include "update/UpdateRequests.h"
#include "update/UpdaterState.h"
#include "update/UpdaterTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Carries one package from its URL to the desktop shell and reports each outcome by signal.
// startDownload clears away the previous transfer, settles the target and connects the reply; the
// reply's signals then drive the chunk, error and finish handlers. A non-null reply is what counts
// as a running transfer, so the handlers let go of it before they report a result. The save file
// and the hash grow together from the same bytes, and the digest is read once the file is
// committed.
constexpr int kQuitDelayMs = 100;

// Works on its own copy, so the digests given in signals keep the form in which they were
// announced.
QString normalisedDigest(QString digest)
{
    digest.remove(QLatin1Char(' '));
    digest.remove(QLatin1Char(':'));
    return digest.toLower();
}

} // namespace

// Keeps a reference to state, which must therefore outlive this object.
PackageDownload::PackageDownload(UpdaterState &state) : state(state), progress(state.dialogParent) {}

PackageDownload::~PackageDownload() = default;

// Cancels the pending write before the file object goes, so that nothing reaches the target path.
void PackageDownload::dropSaveFile()
{
    if (!saveFile)
        return;
    saveFile->cancelWriting();
    saveFile.reset();
}

void PackageDownload::abandon()
{
    // Read first, because isTransferring() looks at the reply that the next line gives up.
    const bool running = isTransferring();
    UpdateRequests::abandon(reply, this);
    dropSaveFile();
    hash.reset();
    // The window's own signals went with the reply: it would stay open over
    // a transfer that no longer runs.
    progress.close();
    // Comes last, so a listener finds the save file, the hash and the window already gone. An idle
    // object stays silent.
    if (running)
        emit abandoned();
}

// Without a question the file goes to the download folder under the given name. Otherwise that
// path is only the proposal, and a cancelled dialog leaves targetPath empty.
bool PackageDownload::chooseTarget(const QString &name, bool askForTarget)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString proposed = QDir(folder).filePath(name);
    if (!askForTarget) {
        targetPath = proposed;
        return true;
    }
    const QString filter = UpdaterTexts::tr("Fichier (%1)").arg("*." + QFileInfo(name).suffix());
    targetPath = QFileDialog::getSaveFileName(state.dialogParent, UpdaterTexts::tr("Enregistrer la mise à jour"),
                                              proposed, filter);
    if (!targetPath.isEmpty())
        return true;
    emit downloadFailed(UpdaterTexts::tr("Opération annulée par l’utilisateur."));
    return false;
}

void PackageDownload::startDownload(const QUrl &url, const QString &fileName, const QString &digest, bool quit,
                                    bool showProgressWindow, bool askForTarget)
{
    // Has to precede the assignments below: the old transfer uses the same members, and its chunks
    // must not reach the new file or hash.
    abandon();
    downloadUrl = url;
    // Surrounding white space goes here, so a blank digest becomes empty and verifyAndLaunch
    // refuses it.
    expectedSha256 = digest.trimmed();
    quitAfterLaunch = quit;

    const QString urlName = QFileInfo(url.path(QUrl::FullyDecoded)).fileName();
    QString name = fileName.isEmpty() ? urlName : fileName;
    if (name.isEmpty())
        name = "update.bin";
    if (!chooseTarget(name, askForTarget))
        return;

    saveFile = std::make_unique<QSaveFile>(targetPath);
    // On failure no request has been sent yet, so only the save file needs to be released.
    if (!saveFile->open(QIODevice::WriteOnly)) {
        saveFile.reset();
        emit downloadFailed(UpdaterTexts::tr("Impossible d’ouvrir le fichier destination."));
        return;
    }
    hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);

    QNetworkReply *r = state.network->get(UpdateRequests::request(url, transferTimeoutMs, state.build.versionText));
    reply = r;
    connect(r, &QNetworkReply::sslErrors, this, &PackageDownload::handleSslErrors);
    if (showProgressWindow) {
        // Needs reply to be set already, since showProgress passes it on for the cancel button.
        showProgress(UpdaterTexts::tr("Téléchargement de la mise à jour"), fileName.isEmpty() ? urlName : fileName);
        connect(r, &QNetworkReply::downloadProgress, this,
                [this](qint64 received, qint64 total) { progress.update(received, total); });
        // Slots run in the order of their connection: the window closes before onDownloadFinished
        // commits and opens the package.
        connect(r, &QNetworkReply::finished, this, [this] { progress.close(); });
        connect(r, &QNetworkReply::errorOccurred, this, [this] { progress.close(); });
    }
    // Emitted before the data and finish handlers are connected, so listeners hear of the start
    // before any result.
    emit downloadStarted(url, targetPath);
    connect(r, &QNetworkReply::readyRead, this, &PackageDownload::onDownloadReadyRead);
    connect(r, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64 total) { emit downloadProgress(received, total); });
    connect(r, &QNetworkReply::finished, this, &PackageDownload::onDownloadFinished);
}

void PackageDownload::showProgress(const QString &title, const QString &fileName)
{
    progress.show(title, fileName, reply.data());
}

void PackageDownload::onDownloadReadyRead()
{
    // Chunks that arrive without a save file are left unread in the reply.
    if (!reply || !saveFile)
        return;
    const QByteArray chunk = reply->readAll();
    if (hash)
        hash->addData(chunk);
    // A failed write is remembered by the save file: its commit fails.
    saveFile->write(chunk);
}

// Commits and verifies a completed transfer, or discards a failed one. The cancel button also ends
// here: abort() makes the reply finish with OperationCanceledError, which gets its own message.
void PackageDownload::onDownloadFinished()
{
    QNetworkReply *r = reply.data();
    if (!r)
        return;
    r->deleteLater();
    // Cleared before any signal goes out, so a listener that asks isTransferring() gets false.
    reply.clear();

    if (r->error() != QNetworkReply::NoError) {
        dropSaveFile();
        hash.reset();
        emit downloadFailed(r->error() == QNetworkReply::OperationCanceledError
                                ? UpdaterTexts::tr("Téléchargement annulé.")
                                : UpdateRequests::errorString(r));
        return;
    }
    // The last bytes may still wait in the reply.
    if (saveFile && hash) {
        const QByteArray rest = r->readAll();
        hash->addData(rest);
        saveFile->write(rest);
    }
    // commit() moves the temporary file to the target path and returns false if an earlier write
    // failed, which is why the writes above are not checked one by one.
    if (!saveFile || !saveFile->commit()) {
        saveFile.reset();
        hash.reset();
        emit downloadFailed(UpdaterTexts::tr("Échec de l’enregistrement du fichier."));
        return;
    }
    verifyAndLaunch();
}

void PackageDownload::handleSslErrors(const QList<QSslError> &errors)
{
    // Certificate errors are never ignored: the transfer ends here.
    const QString message = UpdateRequests::sslErrorText(errors);
    // With an empty text the reply is left alone. Nothing here tells Qt to ignore the errors, so
    // the failure comes through onDownloadFinished.
    if (message.isEmpty())
        return;
    UpdateRequests::abandon(reply, this);
    dropSaveFile();
    emit downloadFailed(message);
    progress.close();
}

// Emits verificationFailed alone, or downloadFinished followed by installerLaunched or
// installerLaunchFailed. The quit depends on a successful launch.
void PackageDownload::verifyAndLaunch()
{
    const QString actual = hash ? QString::fromLatin1(hash->result().toHex()) : QString();
    // The result has been copied to text, and the next download creates a new hash.
    hash.reset();
    // A package without an announced digest is never opened.
    if (expectedSha256.isEmpty() || !sha256Matches(expectedSha256, actual)) {
        emit verificationFailed(expectedSha256, actual);
        return;
    }
    emit downloadFinished(targetPath);
    if (!DesktopLauncher::current().openLocalFile(targetPath)) {
        emit installerLaunchFailed(UpdaterTexts::tr("Impossible d’ouvrir le fichier téléchargé."));
        return;
    }
    emit installerLaunched(targetPath);
    // The quit comes from the event loop 100 ms later, after the slots of installerLaunched that
    // are called directly have returned.
    if (quitAfterLaunch)
        QTimer::singleShot(kQuitDelayMs, QCoreApplication::instance(), &QCoreApplication::quit);
}

// Compares the normalised forms, so "AB CD" equals "ab:cd". Two empty texts are equal as well,
// hence the separate test for an empty digest in verifyAndLaunch.
bool PackageDownload::sha256Matches(const QString &expected, const QString &actual)
{
    return normalisedDigest(expected) == normalisedDigest(actual);
}
