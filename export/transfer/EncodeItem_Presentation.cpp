/*
 * Drives one export worker thread and turns its signals into the look of a row.
 * start_downloading_item wires the worker and starts it, the frames' times move the progress bar,
 * and the end of the thread leads to finished, which emits statusChanged. A failure passes through
 * fail first, and finished preserves the m_error flag set there. The worker has to be handed over
 * with setExporter before the row is started.
 */
#include "export/transfer/EncodeItem_Presentation.h"

#include "app/base/Logging.h"
#include "app/SqueezeLabel.h"
#include "export/encode/ff_export.h"
#include "export/export_error.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProgressBar>
#include <QPushButton>

namespace {

void info(const QString &text) { logMessage("[INFO] Encode Item Presentation :: " + text); }

const char *const kContext = "EncodeItem_Presentation";
const QString kOpenLog = QStringLiteral("[INFO] Encode Item Presentation :: open rep ");

} // namespace

EncodeItem_Presentation::EncodeItem_Presentation(const QString &outputPath) : m_outputPath(outputPath)
{
    setupRowForm(PauseButton::AsInForm);
    info("construct");
    connect(stopButton, &QPushButton::clicked, this, &EncodeItem_Presentation::stop);
    fileNameLabel->setText(outputPath);
    clearFlags();
    m_output.setFileName(outputPath);
    showState(RowState::Ended);
    applyListLook(this);
}

EncodeItem_Presentation::~EncodeItem_Presentation() = default;

void EncodeItem_Presentation::setExporter(ff_export *exporter) { m_exporter.reset(exporter); }

void EncodeItem_Presentation::init() { info("init"); }

void EncodeItem_Presentation::setFinished()
{
    info("setFinished");
    Presentation_Interface::setFinished();
}

void EncodeItem_Presentation::setStarted()
{
    info("setStarted");
    Presentation_Interface::setStarted();
}

// The shifts drop the remainder, so 1536 bytes give "1 kB". Megabytes are the largest unit: 3 GiB
// reads "3072 MB".
QString EncodeItem_Presentation::exportSizeText(qint64 bytes, const char *context)
{
    const auto tr = [context](const char *text) { return QCoreApplication::translate(context, text); };
    if (bytes < 1024)
        return QString("%1 %2").arg(bytes).arg(tr("bytes"));
    if (bytes < 1048576)
        return QString("%1 %2").arg(bytes >> 10).arg(tr("kB"));
    return QString("%1 %2").arg(bytes >> 20).arg(tr("MB"));
}

QString EncodeItem_Presentation::sizeText(qint64 bytes) const { return exportSizeText(bytes, kContext); }

void EncodeItem_Presentation::updateInfoLabel()
{
    const TransferProgress progress = byteProgress(m_bytesReceived, m_declaredSize, m_transferClock, m_output);
    TransferTexts texts;
    texts.context = kContext;
    texts.running = "%1 of %2 (%3/sec) %4";
    texts.stopped = "%1 of %2 - Arrété";
    texts.size = exportSizeText;
    downloadInfoLabel->setText(transferProgressText(progress, texts));
}

void EncodeItem_Presentation::connectExporter()
{
    ff_export *worker = m_exporter.get();
    // QThread emits finished from the ending thread, so the automatic connection queues it and the
    // slot touches the widgets on the row's own thread.
    connect(worker, &QThread::finished, this, &EncodeItem_Presentation::finished);
    connect(worker, &ff_export::error, this, qOverload<int>(&EncodeItem_Presentation::error));
    connect(worker, &ff_export::frame_downloaded_encoded, this, &EncodeItem_Presentation::frame_downloaded_encoded);
    connect(worker, &ff_export::endingsignal, this, &EncodeItem_Presentation::destroy_exporter);
    connect(this, &EncodeItem_Presentation::stop_button_pressed, worker, &ff_export::set_stop);
}

void EncodeItem_Presentation::start_downloading_item()
{
    info("start_downloading_item");
    setStarted();
    showState(RowState::Running);
    if (!m_exporter) {
        // Without its worker the row would hold one of the window's run
        // slots for good: it fails at once instead.
        logMessage("[ERROR] Encode Item Presentation :: download_encode object not allocated");
        fail(-3);
        // No thread will emit finished here, so the row closes itself. fail has to come first,
        // because finished reads m_error to tell a failure from a success.
        finished();
        return;
    }
    connectExporter();
    info(QString("download encode object is finished %1").arg(m_exporter->isFinished() ? 1 : 0));
    info(QString("download encode object is running  %1").arg(m_exporter->isRunning() ? 1 : 0));
    info("start download encode object");
    m_exporter->start(QThread::InheritPriority);
}

void EncodeItem_Presentation::frame_downloaded_encoded(QString current_timestamp, QString end_timestamp)
{
    const QDateTime t = QDateTime::fromString(current_timestamp, "yyyyMMddHHmmsszzz");
    // The end time carries no date, so it borrows the day of the current frame.
    const QDateTime end = QDateTime::fromString(t.date().toString("yyyyMMdd") + end_timestamp, "yyyyMMddHHmmss");
    // A time that does not parse leaves the bar and the label as they were.
    if (!t.isValid() || !end.isValid())
        return;
    const qint64 left = t.secsTo(end);
    // The first frame fixes the range as the seconds still to encode. With a first frame at
    // 10:00:00 and an end of 100130 the maximum is 90; a frame at 10:00:30 has 60 left and sets
    // the bar to 30.
    if (m_progressMaximum < 0) {
        m_progressMaximum = int(left);
        progressBar->setMaximum(m_progressMaximum);
    }
    progressBar->setValue(int(m_progressMaximum - left));
    downloadInfoLabel->setText("Encodage en cours [ " + t.toString("HH:mm:ss.zzz") + " > " +
                               end.toString("HH:mm:ss.zzz") + " ]");
}

void EncodeItem_Presentation::fail(int code)
{
    logMessage("[INFO] Download Encode Item Presentation :: error");
    downloadInfoLabel->setText(QCoreApplication::translate(kContext, "%1").arg(export_error::exportErrorMessage(code)));
    offerTryAgain();
    // Only asks the worker to stop. The row is closed later, in finished, once the thread has
    // ended.
    stop();
    m_error = true;
    emit statusChanged();
}

void EncodeItem_Presentation::error(int code) { fail(code); }

// Logged only: m_error stays untouched, so a failure that must count goes through the int
// overload.
void EncodeItem_Presentation::error(QNetworkReply::NetworkError) { info("network error"); }

void EncodeItem_Presentation::stop()
{
    info("stop");
    emit stop_button_pressed();
}

void EncodeItem_Presentation::destroy_exporter()
{
    if (!m_exporter)
        return;
    info("destroy exporter");
    // Deletes the worker. A later tryAgain on a failed row then finds none and emits
    // tryAgainFromError.
    m_exporter.reset();
}

void EncodeItem_Presentation::finished()
{
    info("finished");
    // The Ended state does not touch the try-again button, so one shown by fail stays up and
    // isSuccessful keeps answering false.
    showState(RowState::Ended);
    const bool failed = m_error;
    setFinished();
    // A failed export stays failed: setFinished clears the flag that the
    // window reads to file the row among the failures. Its file is not
    // there to open; its folder is.
    m_error = failed;
    if (failed)
        offerOpen(false, true);
    info("finished :: downloadInfoLabel :: " + downloadInfoLabel->text());
    emit statusChanged();
}

void EncodeItem_Presentation::tryAgain()
{
    logMessage(QString("[INFO] Encode Item Presentation ::tryAgain %1").arg(m_error ? 1 : 0));
    if (m_error) {
        // With no worker left to run again, the row can only announce its type and leave the retry
        // to whoever listens.
        if (!m_exporter) {
            info("tryAgain :: tryAgainFromError");
            emit tryAgainFromError(type());
            return;
        }
        // The worker stays with the row after a failure: run it again.
        m_exporter->disconnect(this);
        // start_downloading_item connects both directions again; if the old connections stayed,
        // each signal would be delivered twice after one retry.
        disconnect(this, &EncodeItem_Presentation::stop_button_pressed, nullptr, nullptr);
        // QThread::start does nothing while the thread still runs, so the old run has to be over
        // before the row starts it again.
        m_exporter->wait();
        m_error = false;
        // Back to the unset mark, so the first frame of the new run fixes its own range.
        m_progressMaximum = -1;
        downloadInfoLabel->clear();
        progressBar->setValue(0);
        start_downloading_item();
        emit statusChanged();
        return;
    }
    m_paused = false;
    if (!resumeFromTryAgain())
        return;
    emit statusChanged();
}

void EncodeItem_Presentation::open() { openOutput(m_output, false, kOpenLog); }

void EncodeItem_Presentation::openRep() { openOutput(m_output, true, kOpenLog); }

void EncodeItem_Presentation::downloadReadyRead() { info("downloadReadyRead"); }

void EncodeItem_Presentation::downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    info("downloadProgress");
    m_bytesReceived = bytesReceived;
    // The bar comes before the label: without a declared size, updateInfoLabel takes the total
    // from the bar's maximum.
    showByteProgress(bytesReceived, bytesTotal, m_declaredSize);
    updateInfoLabel();
}

void EncodeItem_Presentation::metaDataChanged() { info("metaDataChanged"); }
