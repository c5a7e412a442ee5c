// The optional progress window of a download, and the byte and duration
// texts it shows.
#include "update/DownloadProgressWindow.h"

#include "update/UpdaterTexts.h"

#include <QDateTime>

#include <QNetworkReply>
#include <QProgressDialog>

#include <algorithm>

namespace {

// Runs the progress window as an object of its own, apart from the transfer it displays. show()
// builds the dialog and starts the rate measurement, update() is fed with the byte counts of the
// transfer, and close() hides the dialog and forgets it, after which show() can open another. The
// transfer is touched only through the cancel button.
constexpr qint64 kRateSampleMs = 250;

} // namespace

// Binds to the caller's pointer variable instead of copying it: that variable must outlive this
// object, and a value it gets later is used by the next show().
DownloadProgressWindow::DownloadProgressWindow(QWidget *const &parent) : parent(parent) {}

void DownloadProgressWindow::show(const QString &title, const QString &fileName, QNetworkReply *transfer)
{
    if (dialog)
        return;
    dialog = new QProgressDialog(parent);
    dialog->setWindowTitle(title.isEmpty() ? UpdaterTexts::tr("Téléchargement en cours…") : title);
    dialog->setLabelText(UpdaterTexts::tr("Téléchargement du paquet\nFichier : %1")
                             .arg(fileName.isEmpty() ? UpdaterTexts::tr("(inconnu)") : fileName));
    // Zero lifts the delay that Qt otherwise applies before it shows a progress dialog.
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setRange(0, 100);
    dialog->setValue(0);
    dialog->setCancelButtonText(UpdaterTexts::tr("Annuler"));
    dialog->setWindowModality(Qt::WindowModal);
    // Without a transfer the window still opens, but its cancel button aborts nothing.
    if (transfer) {
        QPointer<QNetworkReply> watched = transfer;
        connect(dialog, &QProgressDialog::canceled, this, [watched] {
            if (watched)
                watched->abort();
        });
    }
    // The first rate is measured from the opening of the window, with no bytes received.
    lastBytes = 0;
    lastTime = QDateTime::currentMSecsSinceEpoch();
    dialog->show();
}

void DownloadProgressWindow::update(qint64 received, qint64 total)
{
    if (!dialog)
        return;
    if (total > 0) {
        // Restores the percentage scale, since an earlier call without a known total may have set
        // the busy range.
        dialog->setRange(0, 100);
        // Setting the value of a modal progress dialog processes events:
        // the dialog may be gone afterwards.
        dialog->setValue(int(std::clamp<qint64>(received * 100 / total, 0, 100)));
    } else {
        dialog->setRange(0, 0);
    }
    if (!dialog)
        return;

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 elapsed = now - lastTime;
    // The bar has already moved; only the text waits for 250 ms to pass since the last sample.
    if (elapsed < kRateSampleMs)
        return;
    const double rate = double(std::max<qint64>(0, received - lastBytes)) * 1000.0 / double(elapsed);
    const QString rateText =
        rate > 0 ? UpdaterTexts::tr("%1/s").arg(formatByteSize(qint64(rate))) : QStringLiteral("—");

    QString detail;
    // The remaining time needs a known total, and a rate above 1 keeps the division from a zero or
    // tiny divisor. With 10485760 bytes left at 2097152 per second it shows "0:05".
    if (total > 0 && rate > 1) {
        detail = UpdaterTexts::tr("\nReçu : %1 / %2  ·  Débit : %3  ·  Restant : %4")
                     .arg(formatByteSize(received), formatByteSize(total), rateText,
                          formatDuration(qint64(double(total - received) / rate)));
    } else if (received > 0) {
        detail = UpdaterTexts::tr("\nReçu : %1  ·  Débit : %2").arg(formatByteSize(received), rateText);
    }
    const QString label = dialog->labelText();
    // If the label has no line break, indexOf() gives -1 and left(-1) returns the whole text, so
    // the detail is simply appended.
    dialog->setLabelText(label.left(label.indexOf('\n')) + detail);
    lastBytes = received;
    lastTime = now;
}

void DownloadProgressWindow::close()
{
    if (!dialog)
        return;
    dialog->hide();
    // Deletion is deferred because close() can be reached from the events that setValue()
    // processes inside update(), while the dialog is still executing.
    dialog->deleteLater();
    dialog.clear();
}

QString DownloadProgressWindow::formatByteSize(qint64 bytes)
{
    static const char *const units[] = {"octets", "Ko", "Mo", "Go", "To"};
    double x = double(bytes);
    int divisions = 0;
    // Stops at the last unit, so larger values stay in "To" and the index remains inside the
    // table.
    while (x >= 1024 && divisions < 4) {
        x /= 1024;
        ++divisions;
    }
    const int decimals = divisions == 0 ? 0 : x < 10 ? 2 : x < 100 ? 1 : 0;
    return QString::number(x, 'f', decimals) + " " + QLatin1String(units[divisions]);
}

QString DownloadProgressWindow::formatDuration(qint64 seconds)
{
    const qint64 s = std::max<qint64>(0, seconds);
    const qint64 h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    // Hours appear only when there are some; the leading field is not padded, the following ones
    // take two digits.
    if (h > 0)
        return QString("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(sec, 2, 10, QLatin1Char('0'));
    return QString("%1:%2").arg(m).arg(sec, 2, 10, QLatin1Char('0'));
}
