/*
 * Downloads a list of recordings one after another and shows the whole list as a single transfer
 * row. Starting the row takes the head of m_pending and gives its address to a worker thread; the
 * worker's signals come back as progress, an item's end or an error. An item's end moves it to
 * m_done or m_failed and starts the next, until the list is empty and the row is finished. An
 * error first leads to delayed retries, then to the same item end with m_error set.
 * m_stopRequested is the flag shared by stop and pause: the handlers test it first, so that a
 * worker which is still ending cannot move the row on.
 */
#include "export/download/DownloadMultiItems_Presentation.h"

#include "app/DesktopLauncher.h"
#include "app/base/Logging.h"
#include "app/SqueezeLabel.h"
#include "export/download/ZTDownload_thread.h"
#include "recordings/integrity/FileDigest.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace {

const QString kLog = QStringLiteral("Download Multi Items Presentation :: ");

void info(const QString &text) { logMessage("[INFO] " + kLog + text); }

// Gives an empty text when the file cannot be opened. recordDigest then sees a mismatch if the
// server announced a digest.
QString sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(FileDigest::sha256Hex(file));
}

// exec() runs its own event loop, so signals from the worker are still handled while the question
// is open. Closing the box without choosing "Oui" counts as a no.
bool askYesNo(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Question, "Confirmation", text, QMessageBox::NoButton, parent);
    box.addButton("Non", QMessageBox::NoRole);
    QPushButton *yes = box.addButton("Oui", QMessageBox::YesRole);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace

// Builds a row for a list that has already been run: it appears as ended, with a retry offered if
// items are still pending. The summary depends on which lists are filled: nothing pending gives
// the count of downloaded files, both filled gives a ratio, and only pending items gives the count
// in error.
DownloadMultiItems_Presentation::DownloadMultiItems_Presentation(const QList<RecordingPathInfo> &pending,
                                                                 const QList<RecordingPathInfo> &done,
                                                                 const QString &destinationFolder)
    : m_pending(pending), m_done(done), m_destinationFolder(destinationFolder)
{
    logMessage("[INFO] Download MultiItems Presentation :: Construct");
    logMessage(QString("[INFO] Download MultiItems Presentation :: Construct :: download         %1").arg(m_pending.size()));
    logMessage(QString("[INFO] Download MultiItems Presentation :: Construct :: download done    %1").arg(m_done.size()));
    QString summary;
    if (m_pending.isEmpty())
        summary = QString("%1 fichiers téléchargés").arg(m_done.size());
    else if (!m_done.isEmpty())
        summary = QString("%1 / %2 fichiers téléchargés").arg(m_done.size()).arg(totalCount());
    else
        summary = QString("%1 fichiers en erreurs").arg(m_pending.size());
    if (!m_pending.isEmpty()) {
        qint64 kb = 0;
        for (const RecordingPathInfo &item : m_pending)
            if (!item.size().isEmpty())
                kb += item.size().toLongLong();
        setTotalKb(kb);
    }
    construct(summary);
}

// Builds a row that is still to be run. It skips construct(), so it is not marked as finished and
// offers no retry.
DownloadMultiItems_Presentation::DownloadMultiItems_Presentation(const QList<RecordingPathInfo> &pending,
                                                                 const QString &destinationFolder)
    : m_pending(pending), m_destinationFolder(destinationFolder)
{
    logMessage("[INFO] Download MultiItems Presentation :: Construct with manager");
    setupRow();
    m_currentPath = QString("%1 fichiers").arg(m_pending.size());
    fileNameLabel->setText(m_currentPath);
}

// setupRow() clears the flags, so it has to come before the finished state is set below.
void DownloadMultiItems_Presentation::construct(const QString &summary)
{
    m_currentPath = summary;
    setupRow();
    offerTryAgain(!m_pending.isEmpty());
    fileNameLabel->setText(summary);
    if (!m_destinationFolder.isEmpty()) {
        downloadInfoLabel->setText(m_destinationFolder);
        downloadInfoLabel->setVisible(true);
    }
    Presentation_Interface::setFinished();
    showState(RowState::Ended);
    // The folder is offered once something has been downloaded into it.
    if (m_done.isEmpty())
        offerOpen(false, false);
    else
        m_output.setFileName(m_done.first().filePath());
    applyListLook(this);
}

// The wait matters here: destroying a QThread object while its thread still runs ends the program.
DownloadMultiItems_Presentation::~DownloadMultiItems_Presentation() { endWorker(); }

void DownloadMultiItems_Presentation::setupRow()
{
    setupRowForm(PauseButton::WithStop, false);
    m_stopRequested = false;
    m_stoppedByUser = false;
    clearFlags();
    connect(stopButton, &QPushButton::clicked, this, &DownloadMultiItems_Presentation::stop_button);
    connect(pauseButton, &QPushButton::clicked, this, &DownloadMultiItems_Presentation::pause_button);
}

void DownloadMultiItems_Presentation::init() { setRunningFlags(); }

void DownloadMultiItems_Presentation::setFinished()
{
    info("setFinished");
    Presentation_Interface::setFinished();
}

bool DownloadMultiItems_Presentation::isSuccessful() const
{
    // isHidden() looks at the button's own setting. A test on isVisible() would also take the
    // button for hidden while the window around it is not shown.
    return !m_stopRequested && m_finished && tryAgainButton->isHidden();
}

// Keeps the values in an address's query out of the log.
QString DownloadMultiItems_Presentation::maskUrlQuery(const QString &url)
{
    const qsizetype mark = url.indexOf('?');
    return mark < 0 ? url : url.left(mark) + "?<query>";
}

// Asks the server for the file's digest by adding file_hash=1 to the query: "clip.mp4?id=7"
// becomes "clip.mp4?id=7&file_hash=1". The exceptions are matched anywhere in the address and with
// their exact case. An address that already has file_hash comes back unchanged, so applying this
// twice does no harm.
QString DownloadMultiItems_Presentation::withFileHashRequest(const QString &url)
{
    for (const char *kept : {".exe", ".dmg", ".zip", "file_hash"})
        if (url.contains(QLatin1String(kept)))
            return url;
    // Through the URL's own query, so that an address without one gets "?"
    // and not a stray "&".
    QUrl address(url);
    QUrlQuery query(address);
    query.addQueryItem("file_hash", "1");
    address.setQuery(query);
    return address.toString(QUrl::FullyEncoded);
}

// Blocks the caller until the thread has ended. The worker object is kept, and waiting for a
// thread that is already over returns at once, so repeated calls are harmless.
void DownloadMultiItems_Presentation::endWorker()
{
    if (!m_worker)
        return;
    m_worker->setStop();
    m_worker->wait();
}

void DownloadMultiItems_Presentation::selectCurrentItem()
{
    // Needs a non-empty m_pending. The item stays at the head of the list until item_finished()
    // removes it, so a retry or a resume after a stop picks the same item again.
    m_current = m_pending.first();
    m_currentUrl = withFileHashRequest(m_current.url());
    m_currentPath = m_current.filePath();
    fileNameLabel->setText(QFileInfo(m_currentPath).fileName());
}

// Serves the first start as well as retries and resumes. It leaves m_retries alone, otherwise an
// automatic retry would reset its own count and never reach the limit.
void DownloadMultiItems_Presentation::start_downloading_item()
{
    info("start downloading item");
    m_paused = false;
    setStarted();
    showState(RowState::Running);
    m_elapsed.restart();
    downloadInfoLabel->clear();
    progressBar->setValue(0);
    // An expected total of zero or less gives the range 0 to 0, which Qt draws as a busy bar.
    progressBar->setMaximum(int(std::max<qint64>(m_expectedTotal, 0)));
    progressBar->setMinimum(0);
    if (m_pending.isEmpty()) {
        finished();
        return;
    }
    endWorker();
    selectCurrentItem();
    info("start downloading item :: " + m_currentPath);
    init();
    getDataWithLibcurl(m_currentUrl);
}

void DownloadMultiItems_Presentation::getDataWithLibcurl(const QString &url)
{
    info("get data with libcurl");
    if (m_worker) {
        // Disconnected before it is stopped, so that what the old worker emits while ending is not
        // taken for news of the next item.
        m_worker->disconnect(this);
        info(QString("get data with libcurl :: delete download thread :: is running %1").arg(m_worker->isRunning() ? 1 : 0));
        endWorker();
        m_worker.reset();
    }
    // The worker names the file after the item it writes; a name left from
    // an earlier item must never reach it.
    m_output.close();
    m_output.setFileName(QString());
    m_worker = std::make_unique<ZTDownload_thread>(this, url);
    m_worker->setLowSpeedTime(m_lowSpeedTime);
    connect(m_worker.get(), &ZTDownload_thread::downloadProgress, this, &DownloadMultiItems_Presentation::downloadProgress);
    connect(m_worker.get(), &ZTDownload_thread::download_finished, this, &DownloadMultiItems_Presentation::item_finished);
    connect(m_worker.get(), &ZTDownload_thread::download_error, this,
            qOverload<QString, QString>(&DownloadMultiItems_Presentation::error));
    connect(m_worker.get(), &ZTDownload_thread::statusChanged, this, &DownloadMultiItems_Presentation::statusChanged);
    // Started last, once the settings are made and the signals connected, so that no early signal
    // is missed.
    m_worker->start(QThread::InheritPriority);
}

void DownloadMultiItems_Presentation::downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    // A report that arrives after a stop or a pause would overwrite the stopped state and its
    // text.
    if (m_stopRequested)
        return;
    m_bytesReceived = bytesReceived;
    m_bytesTotal = bytesTotal;
    // With no expected size the bar counts files instead of bytes: 2 done, 1 failed and 4 pending
    // show 3 out of 7.
    if (m_expectedTotal < 1) {
        const int value = int(m_done.size() + m_failed.size());
        progressBar->setMaximum(value + int(m_pending.size()));
        progressBar->setValue(value);
    } else {
        const qint64 received = (bytesReceived + m_bytesDone) / 1024;
        progressBar->setMinimum(0);
        if (bytesTotal > 0) {
            // The expected total comes from the list and can be too small. With 1000 KB expected,
            // 600 KB done and a current file of 500 KB, the maximum grows to 1100.
            progressBar->setMaximum(int(std::max(m_expectedTotal, (bytesTotal + m_bytesDone) / 1024)));
            progressBar->setValue(int(received));
        } else if (received < m_expectedTotal) {
            progressBar->setMaximum(int(m_expectedTotal));
            progressBar->setValue(int(received));
        } else {
            // More has arrived than was expected and the server gives no size, so no end is known:
            // a maximum of 0 turns the bar into a busy one.
            progressBar->setMaximum(0);
        }
    }
    updateInfoLabel();
}

void DownloadMultiItems_Presentation::updateInfoLabel()
{
    // The expected total is held in KB, the other counters in bytes.
    qint64 total = m_expectedTotal * 1024;
    if (m_bytesTotal > 0)
        total = std::max(total, m_bytesTotal + m_bytesDone);
    const qint64 received = m_bytesDone + m_bytesReceived;
    const qint64 ms = m_elapsed.isValid() ? m_elapsed.elapsed() : 0;
    // For example, 10240 KB expected and 2048 KB received after 4 s give 512 KB/s, which leaves
    // 8192 KB, or 16 seconds.
    const double speed = ms >= 1 ? double(received) * 1000.0 / double(ms) : 0.0;
    double remaining = speed > 0 ? double(total - received) / speed : 0.0;
    QString unit = "secondes";
    if (remaining > 60) {
        unit = "minutes";
        remaining /= 60;
    }
    double shown = std::floor(remaining);
    // The time is rounded down, so 125 s shows as 2 minutes; less than one second shows as 1
    // rather than 0.
    if (shown == 0)
        shown = 1;
    if (isSuccessful()) {
        downloadInfoLabel->setText(received == total ? sizeText(m_output.size())
                                                     : QString("%1 / %2 fichier(s) - Arrété")
                                                           .arg(m_done.size())
                                                           .arg(totalCount()));
        return;
    }
    // The time left makes sense only while a known total is still ahead of what was received.
    // Without a size from the server, the amount received is shown instead.
    QString tail;
    if (total > 0 && speed > 0 && received < total)
        tail = QString("- %1 %2 restantes").arg(QString::number(shown)).arg(unit);
    else if (m_bytesTotal < 1 && m_bytesReceived > 0)
        tail = QString("- %1 téléchargés").arg(sizeText(m_bytesReceived));
    const qint64 speedBytes = qint64(std::min(speed, double(std::numeric_limits<qint32>::max())));
    downloadInfoLabel->setText(
        QString("%1 / %2 fichier(s) ( %3/s %4 )").arg(m_done.size()).arg(totalCount()).arg(sizeText(speedBytes), tail));
}

// Returns whether the file on disk matches the announced digest. It reads the file back from its
// path, so the output must be closed first, as item_finished() does. With no announced digest
// there is nothing to compare: the computed one is stored and the item accepted.
bool DownloadMultiItems_Presentation::recordDigest(const QString &announced)
{
    const QString computed = sha256Of(m_current.filePath());
    if (announced.isEmpty()) {
        m_current.setSha256(computed);
        return true;
    }
    QString digest = announced;
    digest.remove("\r\n");
    digest = digest.trimmed();
    info("item finished :: file digest :: " + digest);
    m_current.setSha256(digest);
    info("item finished :: check sha :: " + computed);
    // Hexadecimal digits may come in either case.
    return digest.compare(computed, Qt::CaseInsensitive) == 0;
}

// Reached from the worker's signal and also from error(), which passes an empty digest once the
// retries are used up.
void DownloadMultiItems_Presentation::item_finished(QString file_sha)
{
    if (m_worker)
        endWorker();
    if (m_output.isOpen())
        m_output.close();
    // The stopped item has not been taken off m_pending yet, so a later resume starts with it.
    if (m_stopRequested) {
        info("item finished :: is stopped");
        finished();
        return;
    }
    m_bytesDone += m_bytesReceived;
    if (!m_pending.isEmpty())
        m_pending.removeFirst();
    if (m_error) {
        info("item finished :: item in error, add to error list :: " + m_currentPath);
        m_failed.append(m_current);
    } else {
        if (!recordDigest(file_sha)) {
            // The bytes on disk are not the ones the server sent: never
            // offered as a finished file.
            logMessage("[ERROR] " + kLog + "item finished :: digest mismatch, item in error :: " + m_currentPath);
            m_failureNote = QString("fichier corrompu (empreinte SHA-256 différente) : %1")
                                .arg(QFileInfo(m_currentPath).fileName());
            downloadInfoLabel->setText(m_failureNote);
            m_failed.append(m_current);
        } else {
            info("item finished :: " + m_currentPath);
            info("item finished :: get file sha :: " + m_current.sha256());
            m_done.append(m_current);
        }
    }
    if (m_pending.isEmpty()) {
        finished();
        return;
    }
    selectCurrentItem();
    info("item finished :: start new item       :: " + m_currentPath);
    info("item finished :: url                  :: " + maskUrlQuery(m_currentUrl));
    init();
    // Each new item gets its own five retries.
    m_retries = 0;
    getDataWithLibcurl(m_currentUrl);
}

void DownloadMultiItems_Presentation::error(QString url, QString code)
{
    logMessage("[ERROR] " + kLog + "error :: " + downloadInfoLabel->text());
    // After a stop or a pause, an error is just the way the transfer ends: no retry is planned.
    // When paused, the text and state set by pause() are left as they are.
    if (m_stopRequested) {
        if (m_stoppedByUser)
            downloadInfoLabel->setText("Arrêt Utilisateur");
        offerTryAgain();
        if (!m_paused)
            stop();
        return;
    }
    if (m_retries < 5) {
        // The delay doubles with each try, because the shift uses the count before it is raised. A
        // base of 1000 ms would give 1, 2, 4, 8 and 16 s; the sixth failure in a row gives the
        // item up.
        const int delay = m_backoffBaseMs << m_retries;
        ++m_retries;
        logMessage("[ERROR] " + kLog +
                   QString("error :: retry %1 in %2 ms :: %3").arg(m_retries).arg(delay).arg(maskUrlQuery(url)));
        showState(RowState::RetryDue);
        downloadInfoLabel->setText(QString("Échec de %1 (%2) - nouvel essai %3/5 dans %4 s")
                                       .arg(QFileInfo(m_currentPath).fileName(), code)
                                       .arg(m_retries)
                                       .arg(delay / 1000.0));
        // Bound to this row, so the timer does not fire on a row that has been deleted.
        QTimer::singleShot(delay, this, &DownloadMultiItems_Presentation::backoffTimeout);
        return;
    }
    logMessage("[ERROR] " + kLog + "error :: item failed :: " + maskUrlQuery(url));
    m_failureNote = QString("échec de %1 (%2), %3")
                        .arg(QFileInfo(m_currentPath).fileName(), code,
                             QFileInfo::exists(m_currentPath) ? "le fichier déjà présent est conservé"
                                                              : "aucun fichier écrit");
    // Must be set before the call: item_finished() tells a failed item from a downloaded one by
    // this flag.
    m_error = true;
    item_finished(QString());
}

void DownloadMultiItems_Presentation::backoffTimeout()
{
    // A stop or a pause does not cancel the timer, so the flag is tested when it fires.
    if (m_stopRequested) {
        info("retry cancelled (stopped during backoff)");
        return;
    }
    restartDownload();
}

// Shared by the automatic retry and the button. With m_error set, the row restarts nothing itself:
// it lowers the flag and leaves the retry to whoever receives tryAgainFromError.
void DownloadMultiItems_Presentation::restartDownload()
{
    info(QString("try Again %1").arg(m_error ? 1 : 0));
    if (m_error) {
        info("tryAgain :: tryAgainFromError");
        offerTryAgain();
        m_error = false;
        emit tryAgainFromError(type());
        return;
    }
    // Cleared before the start, since progress and item ends are discarded while a stop is
    // requested.
    m_stopRequested = false;
    m_stoppedByUser = false;
    if (!resumeFromTryAgain())
        return;
    // Nothing to clear at the item's path: an interrupted transfer has
    // already removed its own file, and what is there is a whole file.
    start_downloading_item();
    emit statusChanged();
}

void DownloadMultiItems_Presentation::tryAgain()
{
    // A retry asked for by hand gives the item a fresh set of automatic ones, unlike
    // backoffTimeout(), which keeps the count.
    m_retries = 0;
    restartDownload();
}

void DownloadMultiItems_Presentation::pause_button()
{
    info("pause button called");
    if (askYesNo(this, "Mettre en pause le téléchargement ?\nLa reprise sera proposée au prochain démarrage de l'application."))
        pause();
}

// A pause is a stop that will be resumed: the worker is told to end rather than held, and m_paused
// makes error() keep the text set here.
void DownloadMultiItems_Presentation::pause()
{
    info("pause");
    m_paused = true;
    m_stopRequested = true;
    showStopped();
    tryAgainButton->setText("Reprendre");
    downloadInfoLabel->setVisible(true);
    downloadInfoLabel->setText("En pause - reprise au prochain démarrage");
}

void DownloadMultiItems_Presentation::stop_button()
{
    info("stop button called");
    if (!askYesNo(this, "Confirmer l'arrêt du téléchargement ?"))
        return;
    m_stopRequested = true;
    // Set before the worker is told to stop, so that the error it may end with is shown as the
    // user's choice.
    m_stoppedByUser = true;
    stop();
}

// Stopped or paused: the busy bar goes, and the worker is told to stop.
void DownloadMultiItems_Presentation::showStopped()
{
    showState(RowState::Stopped);
    if (progressBar->maximum() == 0)
        progressBar->hide();
    // Asks without waiting, so the interface does not freeze while the transfer ends.
    if (m_worker)
        m_worker->setStop();
}

void DownloadMultiItems_Presentation::stop()
{
    info("stop");
    showStopped();
}

// Ends the row whether the list ran out, was empty from the start or was stopped; only a stop
// offers the retry here.
void DownloadMultiItems_Presentation::finished()
{
    showState(RowState::Ended);
    offerTryAgain(m_stopRequested);
    setFinished();
    // Failed and pending items count in the total: 4 done and 1 failed show "4 / 5".
    const int all = int(m_done.size() + m_failed.size() + m_pending.size());
    if (m_stopRequested)
        downloadInfoLabel->setText(QString("%1 / %2 fichier(s) - Arrêté").arg(m_done.size()).arg(all));
    else
        downloadInfoLabel->setText(
            QString("%1 / %2 fichier(s) - %3").arg(m_done.size()).arg(all).arg(sizeText(m_bytesDone)));
    // Each failure replaces the note, so with several failed items the last one is named.
    if (!m_failureNote.isEmpty())
        downloadInfoLabel->setText(downloadInfoLabel->text() + " - " + m_failureNote);
    logMessage("[INFO] Download Multi Items Presentation ::finished :: downloadInfoLabel :: " + downloadInfoLabel->text());
    emit statusChanged();
}

void DownloadMultiItems_Presentation::open()
{
    // Opens the folder of the downloaded files, as the other rows' open does.
    openRep();
}

void DownloadMultiItems_Presentation::openRep()
{
    if (m_destinationFolder.isEmpty())
        return;
    info("open rep :: " + m_destinationFolder);
    DesktopLauncher::current().openLocalFile(m_destinationFolder);
}
