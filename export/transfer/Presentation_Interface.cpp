/*
 * Holds what the transfer rows share: the wiring of their buttons, the button set for each state,
 * and the texts for sizes and progress. A row calls setupRowForm before anything else here, since
 * that creates the widgets, and then switches its look with showState. For byte transfers,
 * showByteProgress feeds the bar, byteProgress gathers the figures, and transferProgressText words
 * them. The try-again button is also state: isSuccessful and resumeFromTryAgain read it, so
 * showing or disabling it changes their answers.
 */
#include "export/transfer/Presentation_Interface.h"

#include "app/DesktopLauncher.h"
#include "app/base/Logging.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <limits>

Presentation_Interface::Presentation_Interface() : QWidget(nullptr) {}

Presentation_Interface::~Presentation_Interface() = default;

bool Presentation_Interface::isSuccessful() const
{
    // isHidden tells whether the button itself was hidden, so the answer holds even while the row
    // is not on screen.
    return isFinished() && tryAgainButton && tryAgainButton->isHidden();
}

QString Presentation_Interface::sizeText(qint64 bytes) const
{
    // metaObject is virtual, so the translation context is the class of the actual row, not this
    // base.
    return transferSizeText(bytes, metaObject()->className());
}

void Presentation_Interface::setupRowForm(PauseButton pause, bool opensFile)
{
    setupUi(this);
    m_pause = pause;
    m_opensFile = opensFile;
    tryAgainButton->hide();
    stopButton->hide();
    openButton->hide();
    openRepButton->hide();
    progressBar->hide();
    if (pause != PauseButton::AsInForm)
        pauseButton->hide();
    // Through the interface's virtual slots: each row's own runs.
    connect(openButton, &QPushButton::clicked, this, &Presentation_Interface::open);
    connect(openRepButton, &QPushButton::clicked, this, &Presentation_Interface::openRep);
    connect(tryAgainButton, &QPushButton::clicked, this, &Presentation_Interface::tryAgain);
}

void Presentation_Interface::showByteProgress(qint64 received, qint64 total, const QString &declaredKb)
{
    // A total of -1 means the size is unknown; a maximum of 0 then turns the bar into a busy
    // indicator.
    if (total == -1) {
        progressBar->setValue(0);
        progressBar->setMaximum(0);
        return;
    }
    progressBar->setValue(int(received));
    // A declared size is in kilobytes and wins over the reported total: "5" gives a maximum of
    // 5120.
    progressBar->setMaximum(int(declaredKb.isEmpty() ? total : declaredKb.toLongLong() * 1024));
}

TransferProgress Presentation_Interface::byteProgress(qint64 received, const QString &declaredKb,
                                                      const QElapsedTimer &clock, const QFile &output) const
{
    TransferProgress progress;
    progress.received = received;
    // After an unknown size the bar's maximum is 0, so the total is 0 too and transferProgressText
    // prints "?" for it.
    progress.total = declaredKb.isEmpty() ? progressBar->maximum() : declaredKb.toLongLong() * 1024;
    // A clock that was not started counts as 0 ms, which later yields no speed and no remaining
    // time.
    progress.elapsedMs = clock.isValid() ? clock.elapsed() : 0;
    progress.successful = isSuccessful();
    progress.outputSize = output.size();
    return progress;
}

void Presentation_Interface::openOutput(const QFile &output, bool folder, const QString &logLine, bool logFile)
{
    const QFileInfo file(output);
    const QString path = folder ? file.absolutePath() : file.absoluteFilePath();
    // With logFile set, the log names the file even when its folder is what gets opened.
    logMessage(logLine + (logFile ? file.absoluteFilePath() : path));
    DesktopLauncher::current().openLocalFile(path);
}

namespace {

void showButton(QPushButton *button, bool on)
{
    button->setEnabled(on);
    button->setVisible(on);
}

// Suspends the row's repaints while several widgets change at once.
class UpdatesSuspended
{
public:
    explicit UpdatesSuspended(QWidget *widget) : m_widget(widget) { m_widget->setUpdatesEnabled(false); }
    ~UpdatesSuspended() { m_widget->setUpdatesEnabled(true); }
    UpdatesSuspended(const UpdatesSuspended &) = delete;
    UpdatesSuspended &operator=(const UpdatesSuspended &) = delete;

private:
    QWidget *m_widget;
};

} // namespace

void Presentation_Interface::offerTryAgain(bool on) { showButton(tryAgainButton, on); }

void Presentation_Interface::offerOpen(bool file, bool folder)
{
    // Rows that do not open files keep this button as setupRowForm left it, hidden.
    if (m_opensFile)
        showButton(openButton, file);
    showButton(openRepButton, folder);
}

void Presentation_Interface::showState(RowState state)
{
    // Lives until the function ends, so each return in the switch turns repaints on again.
    const UpdatesSuspended suspended(this);
    const auto offerStop = [this](bool on) {
        showButton(stopButton, on);
        if (m_pause == PauseButton::WithStop)
            showButton(pauseButton, on);
    };
    switch (state) {
    case RowState::Running:
        offerStop(true);
        offerOpen(false, false);
        progressBar->show();
        offerTryAgain(false);
        tryAgainButton->setText("Relancer");
        return;
    case RowState::Ended:
        progressBar->hide();
        offerStop(false);
        offerOpen(true, true);
        return;
    // The progress bar keeps its current visibility here, unlike in Ended and Failed.
    case RowState::Stopped:
        offerStop(false);
        offerOpen(true, true);
        offerTryAgain();
        return;
    case RowState::Failed:
        progressBar->hide();
        offerStop(false);
        offerOpen(false, false);
        offerTryAgain();
        return;
    case RowState::RetryDue:
        // Enabled though hidden: resumeFromTryAgain tests only isEnabled, so a retry called from
        // code gets through.
        tryAgainButton->setEnabled(true);
        tryAgainButton->hide();
        offerOpen(false, false);
        return;
    }
}

bool Presentation_Interface::resumeFromTryAgain()
{
    setRunningFlags();
    // A disabled button means no retry is on offer. A resume disables it below, so a second call
    // returns false until the button is enabled again.
    if (!tryAgainButton->isEnabled())
        return false;
    // Running again, but the open button keeps what it shows.
    offerTryAgain(false);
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
        // Gigabytes are tested before the megabyte fallback. The shifts round down: 1048576 gives
        // "1 Mo", 1073741823 "1023 Mo" and 1073741824 "1 Go".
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
    // Guards the division. For 1048576 of 5242880 bytes after 2000 ms, the speed is 524288 per
    // second and 8 seconds remain.
    if (p.elapsedMs >= 1) {
        speed = double(p.received) * 1000.0 / double(p.elapsedMs);
        if (speed > 0)
            remaining = double(p.total - p.received) / speed;
    }
    QString unit = tr("secondes");
    // Exactly 60 stays in seconds; 150 becomes 2.5 and is shown as 2 minutes.
    if (remaining > 60) {
        unit = tr("minutes");
        remaining /= 60;
    }
    double shown = std::floor(remaining);
    // Less than one whole unit is shown as 1, not 0.
    if (shown == 0)
        shown = 1;
    if (p.successful) {
        if (p.total == p.received)
            return size(p.outputSize);
        return tr(texts.stopped).arg(size(p.received), size(p.total));
    }
    QString rest;
    // Without a total or a speed there is no estimate, and the fourth place of the running text
    // stays empty.
    if (p.total != 0 && speed > 0)
        rest = tr("- %4 %5 restantes").arg(QString::number(shown, 'g')).arg(unit);
    const QString totalText = p.total == 0 ? tr("?") : size(p.total);
    // Capped at 2147483647 before the conversion, so a tiny elapsed time cannot give a speed
    // outside the integer's range.
    const qint64 speedBytes = qint64(std::min(speed, double(std::numeric_limits<qint32>::max())));
    return tr(texts.running).arg(size(p.received), totalText, size(speedBytes), rest);
}
