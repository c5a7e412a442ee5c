#include "export/download/DownloadEncodeItem_Presentation.h"

#include "app/base/Logging.h"
#include "app/SqueezeLabel.h"
#include "export/download/ZTDownload_encode_data.h"
#include "export/export_error.h"

#include <QDateTime>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <utility>

namespace {

void info(const QString &text) { logMessage("[INFO] Download Encode Item Presentation :: " + text); }

const QString kStampForm = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
const QString kOpenLog = QStringLiteral("[INFO] Download Encode Item Presentation :: open rep ");

} // namespace

void DownloadEncodeItem_Presentation::releaseWorker(ZTDownload_encode_data *worker)
{
    if (!worker)
        return;
    worker->set_stop();
    // Deleted once its thread is over, also when it is over already or never
    // ran (deleting a running thread's object would end the program).
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    if (!worker->isRunning())
        worker->deleteLater();
}

ZTDownload_encode_data *DownloadEncodeItem_Presentation::takeWorker()
{
    ZTDownload_encode_data *worker = m_worker;
    m_worker = nullptr;
    return worker;
}

DownloadEncodeItem_Presentation::DownloadEncodeItem_Presentation(QWidget *, const QString &fileName)
    : m_fileName(fileName)
{
    setupRowForm();
    downloadInfoLabel->setTextFormat(Qt::PlainText);
    fileNameLabel->setTextFormat(Qt::PlainText);
    connect(stopButton, &QPushButton::clicked, this, &DownloadEncodeItem_Presentation::stop_button);
    fileNameLabel->setText(m_fileName);
    clearFlags();
    m_output.setFileName(m_fileName);
    showState(RowState::Ended);
    applyListLook(this);
}

// A row that still holds its worker when it goes (a failed row removed, the
// window closed) is the last to know it: the worker goes with it.
DownloadEncodeItem_Presentation::~DownloadEncodeItem_Presentation()
{
    releaseWorker(takeWorker());
}

void DownloadEncodeItem_Presentation::init() { info("init"); }

void DownloadEncodeItem_Presentation::setFinished()
{
    info("setFinished");
    Presentation_Interface::setFinished();
}

void DownloadEncodeItem_Presentation::setStarted()
{
    info("setStarted");
    Presentation_Interface::setStarted();
}

void DownloadEncodeItem_Presentation::setFileName(const QString &fileName)
{
    m_fileName = fileName;
    m_output.setFileName(fileName);
    fileNameLabel->setText(fileName);
}

void DownloadEncodeItem_Presentation::setErrorState(bool on)
{
    showState(RowState::Failed);
    m_error = on;
}

void DownloadEncodeItem_Presentation::start_downloading_item()
{
    info("start_downloading_item");
    setStarted();
    showState(RowState::Running);
    if (!m_worker) {
        logMessage("[ERROR] Download Encode Item Presentation :: download_encode object not allocated");
        return;
    }
    // A worker that ran before (Relancer): its thread may still be ending (a
    // raw job remuxes what it received), and what that run sent last may
    // still be posted (its parser's errors reach the worker queued). Start
    // once the thread is over and those are delivered, so that none of them
    // reaches this row.
    if (!m_startedWorker && !m_previousRunSettled && (m_worker->isRunning() || m_worker->isFinished())) {
        m_previousRunSettled = true;
        m_startDue = true;
        const auto startLater = [this] {
            if (!std::exchange(m_startDue, false))
                return;
            QTimer::singleShot(0, this, &DownloadEncodeItem_Presentation::start_downloading_item);
        };
        // Connected before the thread is asked whether it runs: one that
        // ends in between still starts this row, and only once.
        connect(m_worker, &QThread::finished, this, startLater, Qt::SingleShotConnection);
        if (m_worker->isRunning()) {
            info("previous run still ending :: start once it is over");
            return;
        }
        startLater();
        return;
    }
    // A worker handed on from a failed row keeps its earlier connections to
    // that row; this row makes its own once.
    const auto unique = Qt::UniqueConnection;
    connect(m_worker, SIGNAL(start_download()), this, SLOT(start_downloading_item()), unique);
    connect(m_worker, SIGNAL(finished()), this, SLOT(finished()), unique);
    connect(m_worker, SIGNAL(error(int)), this, SLOT(error(int)), unique);
    connect(m_worker, SIGNAL(frame_downloaded_encoded(QString, QString)), this,
            SLOT(frame_downloaded_encoded(QString, QString)), unique);
    connect(m_worker, SIGNAL(generic_message(QString)), this, SLOT(generic_message(QString)), unique);
    connect(this, SIGNAL(stop_button_pressed()), m_worker, SLOT(set_stop_from_user()), unique);
    info(QString("worker finished %1 :: running %2").arg(m_worker->isFinished()).arg(m_worker->isRunning()));
    info("start download encode object");
    m_transferClock.start();
    m_startedWorker = true;
    m_worker->start(QThread::InheritPriority);
}

void DownloadEncodeItem_Presentation::frame_downloaded_encoded(QString current_timestamp, QString end_timestamp)
{
    const QDateTime current = QDateTime::fromString(current_timestamp, kStampForm);
    const QDateTime end = QDateTime::fromString(end_timestamp, kStampForm);
    const qint64 left = current.secsTo(end);
    if (m_totalSeconds < 0) {
        m_totalSeconds = int(left);
        progressBar->setMaximum(m_totalSeconds);
    }
    progressBar->setValue(int(m_totalSeconds - left));
    downloadInfoLabel->setText(
        tr("Téléchargement / encodage en cours [ %1 > %2 ]").arg(current_timestamp, end_timestamp));
}

void DownloadEncodeItem_Presentation::generic_message(QString message) { downloadInfoLabel->setText(message); }

void DownloadEncodeItem_Presentation::failWith(const QString &text)
{
    downloadInfoLabel->setText(tr("%1").arg(text));
    offerTryAgain();
    stop();
    m_error = true;
    emit statusChanged();
}

void DownloadEncodeItem_Presentation::error(int code)
{
    info("error");
    failWith(export_error::exportErrorMessage(code));
}

void DownloadEncodeItem_Presentation::stop_button()
{
    info("stop button");
    failWith(export_error::exportErrorMessage(-34));
}

void DownloadEncodeItem_Presentation::stop()
{
    info("stop");
    if (m_worker && m_worker->isRunning())
        m_worker->quit();
    emit stop_button_pressed();
}

void DownloadEncodeItem_Presentation::finished()
{
    info("finished");
    showState(RowState::Ended);
    m_output.close();
    setFinished();
    info(downloadInfoLabel->text());
    emit statusChanged();
}

void DownloadEncodeItem_Presentation::tryAgain()
{
    info(QString("tryAgain %1").arg(m_error));
    if (m_error) {
        info("tryAgain :: tryAgainFromError");
        emit tryAgainFromError(type());
        return;
    }
    m_paused = false;
    if (!resumeFromTryAgain())
        return;
    emit statusChanged();
}

void DownloadEncodeItem_Presentation::open() { openOutput(m_output, false, kOpenLog); }

void DownloadEncodeItem_Presentation::openRep() { openOutput(m_output, true, kOpenLog); }

void DownloadEncodeItem_Presentation::updateInfoLabel()
{
    const TransferProgress progress = byteProgress(m_bytesReceived, m_declaredTotal, m_transferClock, m_output);
    downloadInfoLabel->setText(transferProgressText(progress));
}

void DownloadEncodeItem_Presentation::downloadReadyRead() { info("downloadReadyRead"); }

void DownloadEncodeItem_Presentation::error(QNetworkReply::NetworkError) { info("error"); }

void DownloadEncodeItem_Presentation::metaDataChanged() { info("metaDataChanged"); }

void DownloadEncodeItem_Presentation::downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    m_bytesReceived = bytesReceived;
    showByteProgress(bytesReceived, bytesTotal, m_declaredTotal);
    updateInfoLabel();
}
