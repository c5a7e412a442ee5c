// The optional progress window of a download, and the byte and duration
// texts it shows.
#include "update/DownloadBinary.h"

#include <QNetworkReply>
#include <QProgressDialog>

#include <algorithm>

namespace {

// Shows a modal progress window for a download and turns byte counts into a percentage, a rate and
// a remaining time. showDownloadProgress opens the window and takes the first rate sample,
// updateDownloadProgress moves the bar and renews the text when enough time has passed, and
// closeProgressDialog takes the window away. They share progressDialog, whose null state means
// that no window is open, and the bytes and time of the last sample.
constexpr qint64 kRateSampleMs = 250;

} // namespace

void DownloadBinary::showDownloadProgress(const QString &title, const QString &fileName)
{
    if (progressDialog)
        return;
    auto *dialog = new QProgressDialog(dialogParent);
    dialog->setWindowTitle(title.isEmpty() ? tr("Téléchargement en cours…") : title);
    dialog->setLabelText(tr("Téléchargement du paquet\nFichier : %1").arg(fileName.isEmpty() ? tr("(inconnu)") : fileName));
    dialog->setMinimumDuration(0);
    // With auto-close and auto-reset on, Qt would reset and hide the dialog at 100 %; here it
    // stays until closeProgressDialog.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setRange(0, 100);
    dialog->setValue(0);
    dialog->setCancelButtonText(tr("Annuler"));
    dialog->setWindowModality(Qt::WindowModal);
    progressDialog = dialog;
    if (reply) {
        // The guarded pointer makes a click on cancel harmless once the reply has been deleted.
        QPointer<QNetworkReply> watched = reply;
        connect(dialog, &QProgressDialog::canceled, this, [watched] {
            if (watched)
                watched->abort();
        });
    }
    progressLastBytes = 0;
    progressLastTime = QDateTime::currentMSecsSinceEpoch();
    dialog->show();
}

void DownloadBinary::updateDownloadProgress(qint64 received, qint64 total)
{
    if (!progressDialog)
        return;
    if (total > 0) {
        progressDialog->setRange(0, 100);
        // Setting the value of a modal progress dialog processes events:
        // the dialog may be gone afterwards.
        progressDialog->setValue(int(std::clamp<qint64>(received * 100 / total, 0, 100)));
    } else {
        // A range of 0 to 0 turns the bar into a busy indicator; Qt reports a total of -1 when the
        // size is unknown.
        progressDialog->setRange(0, 0);
    }
    if (!progressDialog)
        return;

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 elapsed = now - progressLastTime;
    // The last sample is left as it is, so the skipped bytes count in the next rate. This also
    // keeps zero and negative intervals out of the division.
    if (elapsed < kRateSampleMs)
        return;
    // Bytes per second: 1048576 bytes in 500 ms give 2097152, shown as "2.00 Mo/s".
    const double rate = double(std::max<qint64>(0, received - progressLastBytes)) * 1000.0 / double(elapsed);
    const QString rateText = rate > 0 ? tr("%1/s").arg(formatByteSize(qint64(rate))) : QStringLiteral("—");

    QString detail;
    if (total > 0 && rate > 1) {
        detail = tr("\nReçu : %1 / %2  ·  Débit : %3  ·  Restant : %4")
                     .arg(formatByteSize(received), formatByteSize(total), rateText,
                          formatDuration(qint64(double(total - received) / rate)));
    } else if (received > 0) {
        detail = tr("\nReçu : %1  ·  Débit : %2").arg(formatByteSize(received), rateText);
    }
    const QString label = progressDialog->labelText();
    // Keeps the first line of the label and replaces the rest, so the details do not pile up from
    // one sample to the next.
    progressDialog->setLabelText(label.left(label.indexOf('\n')) + detail);
    progressLastBytes = received;
    progressLastTime = now;
}

// May run twice for one failed transfer, on errorOccurred and on finished; the second call finds a
// null pointer and returns.
void DownloadBinary::closeProgressDialog()
{
    if (!progressDialog)
        return;
    progressDialog->hide();
    progressDialog->deleteLater();
    progressDialog.clear();
}

QString DownloadBinary::formatByteSize(qint64 bytes)
{
    static const char *const units[] = {"octets", "Ko", "Mo", "Go", "To"};
    double x = double(bytes);
    int divisions = 0;
    while (x >= 1024 && divisions < 4) {
        x /= 1024;
        ++divisions;
    }
    // Keeps about three significant digits: 1536 gives "1.50 Ko", 52428800 "50.0 Mo" and 524288000
    // "500 Mo". Plain bytes have no decimals.
    const int decimals = divisions == 0 ? 0 : x < 10 ? 2 : x < 100 ? 1 : 0;
    return QString::number(x, 'f', decimals) + " " + QLatin1String(units[divisions]);
}

// 3725 gives "1:02:05" and 75 gives "1:15"; a negative value is shown as "0:00".
QString DownloadBinary::formatDuration(qint64 seconds)
{
    const qint64 s = std::max<qint64>(0, seconds);
    const qint64 h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    if (h > 0)
        return QString("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(sec, 2, 10, QLatin1Char('0'));
    return QString("%1:%2").arg(m).arg(sec, 2, 10, QLatin1Char('0'));
}
