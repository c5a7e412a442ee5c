/*
 * Translates the checker's signals into the state, progress and texts that the scene binds to, and
 * the scene's calls into requests to the checker. Accepting an update only asks for the download:
 * the state becomes Downloading when downloadStarted arrives, and then ends in Success or Failed,
 * or returns to Available on a cancel. Failures pass through fail(), so the message and the state
 * reach the scene together.
 */
#include "update/UpdateDialogController.h"

#include "update/DownloadBinary.h"

#include <QTimer>

namespace {

constexpr int kQuitAfterLaunchMs = 1500;

} // namespace

UpdateDialogController::UpdateDialogController(DownloadBinary *checker, QObject *parent)
    : QObject(parent), downloadBinary(checker)
{
    // Without a checker the texts stay empty and the sizes zero, and the calls that need one do
    // nothing.
    if (!checker)
        return;
    m_currentVersion = checker->currentVersionLabel();
    m_remoteVersion = checker->remoteVersionText();
    m_remoteChannel = checker->remoteChannelText();
    m_remoteReleaseDate = checker->remoteReleaseDate();
    m_assetName = checker->assetName();
    m_assetSize = checker->assetSize();
    m_hasMajorOption = checker->hasMajorOption();
    m_majorVersion = checker->majorVersionText();
    m_majorChannel = checker->majorChannelText();
    m_majorReleaseDate = checker->majorReleaseDate();
    m_majorAssetSize = checker->majorAssetSize();
    m_selectedTotal = m_assetSize;
    m_downloadTotal = m_assetSize;
    connectChecker();
}

void UpdateDialogController::connectChecker()
{
    DownloadBinary *checker = downloadBinary.data();
    connect(checker, &DownloadBinary::downloadStarted, this, [this] {
        m_downloadReceived = 0;
        m_downloadTotal = m_selectedTotal;
        emit downloadProgressChanged();
        setState(Downloading);
    });
    // With 5000 bytes selected, a reported total of -1 or 0 shows 5000, while a reported 4800
    // replaces it.
    connect(checker, &DownloadBinary::downloadProgress, this, [this](qlonglong received, qlonglong total) {
        m_downloadReceived = received;
        // Without a length from the server, the size the index announced.
        m_downloadTotal = total >= 1 ? total : m_selectedTotal;
        emit downloadProgressChanged();
    });
    connect(checker, &DownloadBinary::verificationFailed, this,
            [this] { fail(tr("Échec de la vérification d'intégrité (SHA-256).")); });
    connect(checker, &DownloadBinary::downloadFailed, this, [this](const QString &error) {
        // Failures before the transfer started (file dialog cancelled) or
        // after a cancel leave the dialog as it is.
        if (m_state == Downloading)
            fail(error);
    });
    connect(checker, &DownloadBinary::installerLaunched, this, [this] {
        setState(Success);
        // The timer is bound to this object, so no quit is requested if the controller is
        // destroyed during the wait.
        QTimer::singleShot(kQuitAfterLaunchMs, this, &UpdateDialogController::quitRequested);
    });
    connect(checker, &DownloadBinary::installerLaunchFailed, this, [this](const QString &error) { fail(error); });
    connect(checker, &DownloadBinary::changelogReady, this, [this](const QString &markdown) {
        m_changelogContent = markdown;
        emit changelogChanged();
    });
}

QString UpdateDialogController::stateText() const
{
    switch (m_state) {
    case Downloading:
        return QStringLiteral("downloading");
    case Success:
        return QStringLiteral("success");
    case Failed:
        return QStringLiteral("failed");
    case Available:
        break;
    }
    return QStringLiteral("available");
}

void UpdateDialogController::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

// The message is stored before any signal because errorMessage has no signal of its own: the scene
// rereads it on stateChanged, which setState() does not emit for an unchanged state.
void UpdateDialogController::fail(const QString &message)
{
    m_errorMessage = message;
    if (m_state == Failed)
        emit stateChanged(); // a new message in the same state
    else
        setState(Failed);
}

void UpdateDialogController::startChangelogFetch()
{
    if (m_changelogRequested || !downloadBinary)
        return;
    m_changelogRequested = true;
    downloadBinary->fetchChangelog(false);
}

// A call during a download is ignored, but one after a failure is accepted and serves as a retry.
// A major request falls back to the ordinary asset when the checker has no major option.
void UpdateDialogController::acceptUpdate(bool major)
{
    if (!downloadBinary || m_state == Downloading)
        return;
    bool started = false;
    if (major && downloadBinary->hasMajorOption()) {
        m_selectedTotal = m_majorAssetSize;
        started = downloadBinary->installMajorAssetDetached(false);
    } else {
        // The size is chosen before the install call because the downloadStarted handler copies it
        // into the shown total, and that signal may come during the call.
        m_selectedTotal = m_assetSize;
        started = downloadBinary->installLastAssetDetached(false);
    }
    if (!started)
        fail(tr("Aucun fichier d'installation valide."));
}

void UpdateDialogController::acceptUpdate()
{
    acceptUpdate(false);
}

// Not limited to one fetch, unlike startChangelogFetch(): each selection asks again, and the text
// that arrives last is the one shown.
void UpdateDialogController::selectMajorOption(bool major)
{
    if (downloadBinary)
        downloadBinary->fetchChangelog(major);
}

void UpdateDialogController::cancelDownload()
{
    if (downloadBinary)
        downloadBinary->abortTransfer();
    // Done after the abort, so a failure signalled from inside it is overwritten here; one that
    // comes later finds the state no longer Downloading and is dropped.
    m_errorMessage.clear();
    setState(Available);
}

void UpdateDialogController::quitApplication()
{
    emit quitRequested();
}

void UpdateDialogController::decline()
{
    emit closeRequested();
}
