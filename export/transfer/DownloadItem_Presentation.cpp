/*
 * Runs one HTTP transfer as a row of the transfer window. start_downloading_item() creates the
 * reply and init() connects its signals; from then on downloadReadyRead() passes data to
 * writeAvailable(), and finished() closes the file, settles the flags and emits statusChanged()
 * for the window. The handlers share m_reply, m_output and m_error; m_error separates a failed end
 * from a good one and keeps later progress reports from replacing the error text. tryAgain() drops
 * the old reply and the partial file, then goes through the same request and init() steps.
 */
#include "export/transfer/DownloadItem_Presentation.h"

#include "app/base/Logging.h"
#include "app/SqueezeLabel.h"
#include "app/base/TlsConfiguration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

namespace {

void info(const QString &text) { logMessage("[INFO] DownloadItem_Presentation" + text); }

const QString kOpenLog = QStringLiteral("[INFO] DownloadItem_Presentation::open + ");

} // namespace

// Only stores the job; no request is made before start_downloading_item(), so the window can keep
// the row waiting in its list.
DownloadItem_Presentation::DownloadItem_Presentation(QNetworkAccessManager *manager, const QString &url,
                                                     bool askForSaveName, QWidget *, const QString &fileName,
                                                     const QString &declaredTotalKb)
    : m_manager(manager), m_urlText(url), m_askForSaveName(askForSaveName), m_fileName(fileName),
      m_declaredTotal(declaredTotalKb)
{
    setupRow();
    m_finished = m_started = m_error = false;
}

// Takes over a reply that already exists, so its signals are connected at once. The row's
// destructor aborts and deletes that reply.
DownloadItem_Presentation::DownloadItem_Presentation(QNetworkReply *reply, bool askForSaveName, QWidget *,
                                                     const QString &fileName)
    : m_reply(reply), m_askForSaveName(askForSaveName), m_fileName(fileName)
{
    setupRow();
    m_finished = m_started = m_error = false;
    init();
}

DownloadItem_Presentation::DownloadItem_Presentation(QWidget *, const QString &fileName) : m_fileName(fileName)
{
    setupRow();
    m_finished = true;
    m_started = m_error = false;
    // The file is only named, not opened, so that open() and openRep() have a path to work with.
    m_output.setFileName(fileName);
    showState(RowState::Ended);
    applyListLook(this);
}

DownloadItem_Presentation::~DownloadItem_Presentation()
{
    if (m_reply) {
        // Disconnected first because abort() makes the reply emit finished(), which would run this
        // row's handler while the row is being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void DownloadItem_Presentation::setupRow()
{
    setupRowForm();
    // Server pages are shown as text, never interpreted as markup.
    downloadInfoLabel->setTextFormat(Qt::PlainText);
    fileNameLabel->setTextFormat(Qt::PlainText);
    connect(stopButton, &QPushButton::clicked, this, &DownloadItem_Presentation::stop);
    fileNameLabel->setText(m_fileName);
}

QString DownloadItem_Presentation::errorPageText(const QByteArray &body)
{
    // Line breaks and runs of spaces collapse to single spaces before the length is measured. A
    // text of 450 characters then gives its first 300 and an ellipsis.
    QString text = QString::fromUtf8(body).simplified();
    if (text.size() > kShownErrorChars)
        text = text.left(kShownErrorChars) + "…";
    return text;
}

void DownloadItem_Presentation::showFailure(const QString &text)
{
    m_error = true;
    downloadInfoLabel->setText(text);
    downloadInfoLabel->show();
    offerOpen(false, false);
}

bool DownloadItem_Presentation::isProgressVisible() const { return progressBar->isVisible(); }

void DownloadItem_Presentation::setFinished()
{
    // The failure flag is saved before the base call and put back after it, so ending a row does
    // not change whether it failed.
    const bool failed = m_error;
    Presentation_Interface::setFinished();
    m_error = failed;
}

void DownloadItem_Presentation::issueRequest()
{
    QNetworkRequest request(m_url);
    // Certificates are verified, with the extra authorities of the
    // deployment; their errors reach the row as network errors.
    request.setSslConfiguration(tlsClientConfiguration());
    m_reply = m_manager->get(request);
}

void DownloadItem_Presentation::start_downloading_item()
{
    logMessage("[INFO] DownloadItem_Presentation :: start downloading item :: from url :: " + m_urlText);
    setStarted();
    showState(RowState::Running);
    m_url = QUrl::fromUserInput(m_urlText);
    if (!m_manager)
        return;
    issueRequest();
    init();
}

void DownloadItem_Presentation::init()
{
    info("::Init");
    if (!m_reply)
        return;
    setRunningFlags();
    m_url = m_reply->url();
    connect(m_reply, &QNetworkReply::readyRead, this, &DownloadItem_Presentation::downloadReadyRead);
    connect(m_reply, &QNetworkReply::errorOccurred, this,
            qOverload<QNetworkReply::NetworkError>(&DownloadItem_Presentation::error));
    connect(m_reply, &QNetworkReply::downloadProgress, this, &DownloadItem_Presentation::downloadProgress);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &DownloadItem_Presentation::metaDataChanged);
    connect(m_reply, &QNetworkReply::finished, this, &DownloadItem_Presentation::finished);
    downloadInfoLabel->clear();
    progressBar->setValue(0);
    progressBar->setMaximum(0);
    progressBar->setMinimum(0);
    m_transferClock.start();
    // A reply that failed before the connections above were made may have sent its signals
    // already, so both handlers are run by hand.
    if (m_reply->error() != QNetworkReply::NoError) {
        error(m_reply->error());
        finished();
    }
    info("::Init Done");
}

void DownloadItem_Presentation::failWith(const QString &text)
{
    stop(); // offers Relancer
    downloadInfoLabel->show();
    downloadInfoLabel->setText(tr("Erreur de téléchargement - %1").arg(text));
    m_error = true;
    emit statusChanged();
}

void DownloadItem_Presentation::downloadReadyRead()
{
    if (!m_reply)
        return;
    const QString type = m_reply->header(QNetworkRequest::ContentTypeHeader).toString();
    // Matched as a part of the header, so "text/html; charset=utf-8" counts as HTML. The body is
    // read here for its text and so does not reach the file.
    if (type.contains("html")) {
        failWith(errorPageText(m_reply->readAll()));
        return;
    }
    if (type.contains("json")) {
        // A body that is not a JSON object, or lacks this key, gives an empty code; the row fails
        // all the same.
        const QString code = QJsonDocument::fromJson(m_reply->readAll()).object().value("ZTRETURN_CODE").toString();
        logMessage("[INFO] DownloadItem_Presentation :: ZTRETURN_CODE + " + code);
        failWith(code);
        return;
    }
    writeAvailable();
}

void DownloadItem_Presentation::writeAvailable()
{
    if (!m_fileName.isEmpty() && !m_output.isOpen()) {
        info("::m_output set filename " + m_fileName);
        m_output.setFileName(m_fileName);
        fileNameLabel->setText(QFileInfo(m_fileName).fileName());
        emit statusChanged();
    }
    if (m_askForSaveName && m_output.fileName().isEmpty())
        return;
    if (!m_output.isOpen()) {
        logMessage("DownloadItem_Presentation::m_output not open");
        if (!m_askForSaveName)
            getFileName();
        info("::m_output WILL open");
        // Truncate drops what an earlier file of that name held. Unbuffered passes each write to
        // the system at once, so a full disk shows in the result of write() below.
        if (!m_output.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            logMessage("[ERROR] DownloadItem_Presentation::m_output ERROR opening");
            downloadInfoLabel->setText(tr("Erreur à l'ouverture du fichier : %1").arg(m_output.errorString()));
            stopButton->click();
            emit statusChanged();
            return;
        }
        emit statusChanged();
    }
    const QByteArray data = m_reply->readAll();
    // A short write is a failure like the -1 of an error: 65536 bytes read and 40000 written stops
    // the transfer. m_error is set before the click, so a finished() reached through stop()
    // already sees the failure.
    if (m_output.write(data) != data.size()) {
        downloadInfoLabel->setText(tr("Erreur à l'enregistrement : %1").arg(m_output.errorString()));
        m_error = true;
        stopButton->click();
    }
}

void DownloadItem_Presentation::downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    // The reply's last progress report comes after its error: the error text
    // stays.
    if (m_error)
        return;
    m_bytesReceived = bytesReceived;
    showByteProgress(bytesReceived, bytesTotal, m_declaredTotal);
    updateInfoLabel();
}

void DownloadItem_Presentation::updateInfoLabel()
{
    const TransferProgress progress = byteProgress(m_bytesReceived, m_declaredTotal, m_transferClock, m_output);
    downloadInfoLabel->setText(transferProgressText(progress));
}

void DownloadItem_Presentation::error(QNetworkReply::NetworkError code)
{
    // Cancelling is how stop() ends a transfer; the text that explains the stop must not be
    // replaced by a network message.
    if (code == QNetworkReply::OperationCanceledError)
        return;
    logMessage("[ERROR] DownloadItem_Presentation::error");
    const QString text = m_reply ? m_reply->errorString() : QString("<reply invalide>");
    downloadInfoLabel->setText(tr("Erreur réseau : %1").arg(text));
    m_error = true;
    stop(); // offers Relancer
}

void DownloadItem_Presentation::finished()
{
    // Closed before the size is read below and before the window or the user can open the file.
    m_output.close();
    const QString path = m_output.fileName().isEmpty() ? m_fileName : m_output.fileName();
    const QFileInfo file(path);
    // A transfer can end without a network error and still bring nothing. With a body of 0 bytes
    // writeAvailable() may not have opened a file, so a missing file counts as empty like one of
    // size 0.
    const bool empty = !m_error && m_reply && m_reply->error() == QNetworkReply::NoError && !path.isEmpty() &&
                       !file.isDir() && (!file.exists() || file.size() == 0);
    if (empty) {
        logMessage("[ERROR] DownloadItem_Presentation::finished :: réponse vide, aucun fichier :: " + path);
        if (file.exists())
            QFile::remove(path);
        downloadInfoLabel->setText(tr("Erreur de téléchargement - %1").arg(tr("Fichier vide")));
        showState(RowState::Failed);
        m_error = true;
        setFinished();
    } else {
        showState(RowState::Ended);
        setFinished();
        info("::finished :: downloadInfoLabel :: " + downloadInfoLabel->text());
    }
    // Comes last because the window reads the flags and the label text in its slot and may
    // schedule this row for deletion there.
    emit statusChanged();
}

void DownloadItem_Presentation::stop()
{
    info("::stop");
    showState(RowState::Stopped);
    // A reply that has ended is left alone. abort() on a running one makes it emit finished(), so
    // finished() closes the file and reports the status.
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

void DownloadItem_Presentation::tryAgain()
{
    info("::tryAgain + " + m_url.toString());
    if (!tryAgainButton->isEnabled())
        return;
    showState(RowState::Running);
    if (!m_manager)
        return;
    QNetworkReply *old = m_reply;
    if (old) {
        // Late signals of the old reply must not reach the handlers, which would take them for
        // signals of the new one.
        old->disconnect(this);
        old->deleteLater();
    }
    m_output.close();
    if (!m_fileName.isEmpty())
        QFile::remove(m_fileName);
    issueRequest();
    init();
    emit statusChanged();
}

// Both log the file's path.
void DownloadItem_Presentation::open() { openOutput(m_output, false, kOpenLog, true); }

void DownloadItem_Presentation::openRep() { openOutput(m_output, true, kOpenLog, true); }

// Builds the path from the configured download folder, by default the desktop, and the last part
// of the URL path. In asking mode it also opens the save dialog, whose answer goes to
// m_chosenSaveName.
QString DownloadItem_Presentation::getFileName()
{
    QSettings settings;
    settings.beginGroup("downloadmanager");
    QString folder = settings
                         .value("downloadDirectory",
                                QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
                         .toString();
    settings.endGroup();
    if (!folder.isEmpty())
        folder += "/";
    const QFileInfo urlPath(m_url.path(QUrl::FullyDecoded));
    QString base = urlPath.completeBaseName();
    if (base.isEmpty())
        base = "unnamed_download";
    const QString suffix = urlPath.suffix();
    QString candidate = folder + base + "." + suffix;
    // With clip.mp4 and clip-1.mp4 already in the folder, a URL path ending in clip.mp4 gives
    // clip-2.mp4.
    for (int i = 1; QFile::exists(candidate); ++i)
        candidate = folder + base + "-" + QString::number(i) + "." + suffix;
    if (m_askForSaveName) {
        m_chosenSaveName = QFileDialog::getSaveFileName(this, "Enregistrer le fichier", m_fileName, "Image (*.jpg)");
        if (m_chosenSaveName.isEmpty()) {
            if (m_reply) {
                m_reply->abort();
                m_reply->close();
            }
            fileNameLabel->setText(tr("Téléchargement annulé : %1").arg(QFileInfo(candidate).fileName()));
        }
    }
    return candidate;
}
