#pragma once

#include "export/transfer/Presentation_Interface.h"

#include <QElapsedTimer>
#include <QFile>

#include <memory>

class ff_export;

// The transfer row of one encoded export: starts the worker when the window
// starts the row, shows the encoding progress from the frames' times, stops
// it, shows its error, and opens the file and its folder at the end.
class EncodeItem_Presentation : public Presentation_Interface
{
    Q_OBJECT
public:
    explicit EncodeItem_Presentation(const QString &outputPath);
    ~EncodeItem_Presentation() override;

    // The row owns the worker from here on.
    void setExporter(ff_export *exporter);
    ff_export *exporter() const { return m_exporter.get(); }

    void init() override;
    void setFinished() override;
    void setStarted() override;
    bool isPaused() const override { return m_paused; }
    QString fileName() const override { return m_outputPath; }
    void updateInfoLabel() override;
    // "1023 bytes", "1 kB", "1023 kB", "1 MB", …
    QString sizeText(qint64 bytes) const override;
    static QString exportSizeText(qint64 bytes, const char *context);

signals:
    void statusChanged();
    void stop_button_pressed();
    void tryAgainFromError(QString type);

public slots:
    void finished();
    void frame_downloaded_encoded(QString current_timestamp, QString end_timestamp);
    void start_downloading_item();
    void error(QNetworkReply::NetworkError code) override;
    void error(int code);
    void stop() override;

private slots:
    void downloadReadyRead() override;
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal) override;
    void metaDataChanged() override;
    void tryAgain() override;
    void open() override;
    void openRep() override;
    void destroy_exporter();

private:
    void connectExporter();
    void fail(int code);

    QString m_declaredSize;
    qint64 m_bytesReceived = 0;
    QElapsedTimer m_transferClock;
    QFile m_output;
    QString m_outputPath;
    int m_progressMaximum = -1;
    bool m_paused = false;
    std::unique_ptr<ff_export> m_exporter;
};
