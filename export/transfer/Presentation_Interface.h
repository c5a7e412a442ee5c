#pragma once

#include "export/transfer/Ui_DownloadItem_Presentation.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QString>
#include <QWidget>

struct TransferProgress;

// One row of the transfer window. The window and its list models only see
// this interface: the three state flags, the type tag ("vedavaza" export,
// "encode" download-and-encode, "multi" multi-file; anything else takes the
// generic path) and the operations below. Every row type declares
// statusChanged() again in its own meta object: the window connects by
// signature, which finds the most derived signal.
//
// What the four rows share lives here: the row form's set-up and its button
// connections, the buttons and bar of each row state (showState: running,
// ended, stopped, failed, retry due), the try-again of a row that has not
// failed, the flags of started and finished, and opening the output or its
// folder through DesktopLauncher. The rows keep their jobs, their texts and
// their log lines.
class Presentation_Interface : public QWidget, public Ui_DownloadItem_Presentation
{
    Q_OBJECT
public:
    Presentation_Interface();
    ~Presentation_Interface() override;

    virtual void init() = 0;
    virtual bool isFinished() const { return m_finished; }
    // Finished on, started off, error off; a row that keeps its error flag
    // at the end says so in its own.
    virtual void setFinished()
    {
        m_finished = true;
        m_started = false;
        m_error = false;
    }
    virtual bool isError() const { return m_error; }
    virtual bool isStarted() const { return m_started; }
    virtual void setStarted()
    {
        m_finished = false;
        m_started = true;
    }
    virtual bool isPaused() const = 0;
    virtual bool isSuccessful() const;
    virtual QString fileName() const = 0;
    virtual void setType(const QString &type) { m_type = type; }
    virtual QString type() const { return m_type; }
    virtual void updateInfoLabel() {}
    // "1023 o", "1 ko", "1023 ko", "1 Mo", "1023 Mo", "1 Go".
    virtual QString sizeText(qint64 bytes) const;
    // Finished, started and error off: a row the window queues again.
    void clearFlags() { m_finished = m_started = m_error = false; }

public slots:
    virtual void downloadReadyRead() {}
    virtual void error(QNetworkReply::NetworkError) {}
    virtual void downloadProgress(qlonglong, qlonglong) {}
    virtual void metaDataChanged() {}
    virtual void stop() = 0;
    virtual void tryAgain() = 0;
    virtual void open() = 0;
    virtual void openRep() = 0;

signals:
    void statusChanged();

protected:
    // What the pause button is in a row: hidden, left in view as the form
    // has it (disabled, with no function: the export row), or a button of
    // the row's states (the multi-file row, whose stop and pause go
    // together).
    enum class PauseButton { Hidden, AsInForm, WithStop };
    // The states a row shows (the window reads its flags and its try-again
    // button). Each state sets the widgets it names; the others keep what
    // they show.
    enum class RowState {
        Running,  // stop (and pause) offered, open buttons and try-again off, bar shown
        Ended,    // bar hidden, stop (and pause) off, open buttons offered
        Stopped,  // by the user: stop (and pause) off, open buttons and try-again offered
        Failed,   // over without a result: bar hidden, stop (and pause) off, open buttons off, try-again offered
        RetryDue, // a retry runs by itself: try-again armed but hidden, open buttons off
    };

    // The shared row set-up: the form, its buttons and bar hidden, the open,
    // open-folder and try-again buttons connected to the row's slots. The
    // row connects its stop (and pause) button itself. A row without
    // opensFile never shows its open button.
    void setupRowForm(PauseButton pause = PauseButton::Hidden, bool opensFile = true);
    void showState(RowState state);
    // The try-again button alone: offered or off.
    void offerTryAgain(bool on = true);
    // The open buttons alone: offered or off.
    void offerOpen(bool file, bool folder);
    // The bar of a byte transfer: busy while the total is unknown (-1),
    // else out of the declared size (KiB text) or the announced total.
    void showByteProgress(qint64 received, qint64 total, const QString &declaredKb);
    // What the progress text of a byte transfer is made of: the total is
    // the declared size (KiB text) or else the bar's maximum.
    TransferProgress byteProgress(qint64 received, const QString &declaredKb, const QElapsedTimer &clock,
                                  const QFile &output) const;
    // Logs the line (followed by the path it opens, or by the file's path
    // where logFile) and hands the output file, or its folder, to the
    // desktop through DesktopLauncher.
    void openOutput(const QFile &output, bool folder, const QString &logLine, bool logFile = false);
    // Try again on a row that is not in error: running again. False when the
    // try-again button was not on (nothing changes then but the flags); the
    // caller emits its own statusChanged().
    bool resumeFromTryAgain();
    // Started on, finished and error off: a job (again) under way.
    void setRunningFlags()
    {
        m_finished = false;
        m_started = true;
        m_error = false;
    }

    bool m_finished = false;
    bool m_started = false;
    bool m_error = false;
    QString m_type;

private:
    PauseButton m_pause = PauseButton::Hidden;
    bool m_opensFile = true;
};

// The row's size text in the given translation context.
QString transferSizeText(qint64 bytes, const char *context);

// The progress text of the single-file and download-and-encode rows.
struct TransferProgress
{
    qint64 received = 0;
    qint64 total = 0;      // bytes; 0 when not known
    qint64 elapsedMs = 0;
    bool successful = false;
    qint64 outputSize = 0; // size of the written file, for a successful row
};
// The texts of one row kind: its running and stopped forms and its sizes.
struct TransferTexts
{
    const char *context = "DownloadItem_Presentation";
    const char *running = "%1 sur %2 (%3/s) %4";
    const char *stopped = "%1 sur %2 - Arrêté";
    QString (*size)(qint64 bytes, const char *context) = transferSizeText;
};
QString transferProgressText(const TransferProgress &progress, const TransferTexts &texts = {});
