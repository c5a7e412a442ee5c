#pragma once

#include "export/transfer/Ui_DownloadItem_Presentation.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QString>
#include <QWidget>

// One row of the transfer window. The window and its list models only see
// this interface: the three state flags, the type tag ("vedavaza" export,
// "encode" download-and-encode, "multi" multi-file; anything else takes the
// generic path) and the operations below. Every row type declares
// statusChanged() again in its own meta object: the window connects by
// signature, which finds the most derived signal.
class Presentation_Interface : public QWidget, public Ui_DownloadItem_Presentation
{
    Q_OBJECT
public:
    Presentation_Interface();
    ~Presentation_Interface() override;

    virtual void init() = 0;
    virtual bool isFinished() const { return m_finished; }
    virtual void setFinished() = 0;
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
    // Hides the buttons (the pause button too unless keepPause) and the
    // progress bar after setupUi; the row connects its own slots.
    void hideRowControls(bool keepPause = false);
    // The bar of a byte transfer: busy while the total is unknown (-1),
    // else out of the declared size (KiB text) or the announced total.
    void showByteProgress(qint64 received, qint64 total, const QString &declaredKb);
    // Hands the output file, or its folder, to the desktop.
    void openWithDesktop(const QFile &output, bool folder);
    // The buttons of a row's states: running (stop, bar), ended (open and
    // open-folder, no stop, no bar), failed (try again, no open buttons).
    void showRunningControls();
    void showEndedControls();
    void showFailedControls();
    // Try again on a row that is not in error: running again. False when the
    // try-again button was not on (nothing changes then but the flags); the
    // caller emits its own statusChanged().
    bool resumeFromTryAgain();

    bool m_finished = false;
    bool m_started = false;
    bool m_error = false;
    QString m_type;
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
