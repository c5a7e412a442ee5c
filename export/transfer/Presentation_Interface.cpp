#include "export/transfer/Presentation_Interface.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <limits>

Presentation_Interface::Presentation_Interface() : QWidget(nullptr) {}

Presentation_Interface::~Presentation_Interface() = default;

bool Presentation_Interface::isSuccessful() const
{
    return isFinished() && tryAgainButton && tryAgainButton->isHidden();
}

QString Presentation_Interface::sizeText(qint64 bytes) const
{
    return transferSizeText(bytes, metaObject()->className());
}

void Presentation_Interface::hideRowControls(bool keepPause)
{
    tryAgainButton->hide();
    stopButton->hide();
    openButton->hide();
    openRepButton->hide();
    progressBar->hide();
    if (!keepPause)
        pauseButton->hide();
}

void Presentation_Interface::showByteProgress(qint64 received, qint64 total, const QString &declaredKb)
{
    if (total == -1) {
        progressBar->setValue(0);
        progressBar->setMaximum(0);
        return;
    }
    progressBar->setValue(int(received));
    progressBar->setMaximum(int(declaredKb.isEmpty() ? total : declaredKb.toLongLong() * 1024));
}

void Presentation_Interface::openWithDesktop(const QFile &output, bool folder)
{
    const QFileInfo file(output);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder ? file.absolutePath() : file.absoluteFilePath()));
}

namespace {

void showButton(QPushButton *button, bool on)
{
    button->setEnabled(on);
    button->setVisible(on);
}

} // namespace

void Presentation_Interface::showRunningControls()
{
    showButton(stopButton, true);
    showButton(openButton, false);
    showButton(openRepButton, false);
    progressBar->show();
}

void Presentation_Interface::showEndedControls()
{
    progressBar->hide();
    showButton(stopButton, false);
    showButton(openButton, true);
    showButton(openRepButton, true);
}

void Presentation_Interface::showFailedControls()
{
    showButton(openButton, false);
    showButton(openRepButton, false);
    showButton(tryAgainButton, true);
}

bool Presentation_Interface::resumeFromTryAgain()
{
    m_started = true;
    m_finished = false;
    m_error = false;
    if (!tryAgainButton->isEnabled())
        return false;
    showButton(tryAgainButton, false);
    showButton(stopButton, true);
    showButton(openRepButton, false);
    progressBar->show();
    return true;
}

QString transferSizeText(qint64 bytes, const char *context)
{
    const char *unit = "o";
    qint64 value = bytes;
    if (bytes <= 1023) {
    } else if (bytes <= 1048575) {
        unit = "ko";
        value = bytes >> 10;
    } else if (bytes > 1073741823) {
        unit = "Go";
        value = bytes >> 30;
    } else {
        unit = "Mo";
        value = bytes >> 20;
    }
    return QString("%1 %2").arg(value).arg(QCoreApplication::translate(context, unit));
}

QString transferProgressText(const TransferProgress &p, const TransferTexts &texts)
{
    const char *context = texts.context;
    const auto tr = [context](const char *text) { return QCoreApplication::translate(context, text); };
    const auto size = [&texts](qint64 bytes) { return texts.size(bytes, texts.context); };
    double speed = 0;
    double remaining = 0;
    if (p.elapsedMs >= 1) {
        speed = double(p.received) * 1000.0 / double(p.elapsedMs);
        if (speed > 0)
            remaining = double(p.total - p.received) / speed;
    }
    QString unit = tr("secondes");
    if (remaining > 60) {
        unit = tr("minutes");
        remaining /= 60;
    }
    double shown = std::floor(remaining);
    if (shown == 0)
        shown = 1;
    if (p.successful) {
        if (p.total == p.received)
            return size(p.outputSize);
        return tr(texts.stopped).arg(size(p.received), size(p.total));
    }
    QString rest;
    if (p.total != 0 && speed > 0)
        rest = tr("- %4 %5 restantes").arg(QString::number(shown, 'g')).arg(unit);
    const QString totalText = p.total == 0 ? tr("?") : size(p.total);
    const qint64 speedBytes = qint64(std::min(speed, double(std::numeric_limits<qint32>::max())));
    return tr(texts.running).arg(size(p.received), totalText, size(speedBytes), rest);
}
