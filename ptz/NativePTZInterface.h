#pragma once

#include "ptz/PtzJob.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class PtzJobWorker;
class QThread;
class QTimer;

// The driver of one pan-tilt-zoom camera, as the video view sees it. A driver
// turns the view's gestures into the HTTP requests of its camera family and
// reports the outcome with the signals below. Every request is a job of a
// PtzJobWorker living on a thread the driver owns, so the caller's thread
// never waits for the network.
//
// Threads: the driver lives on the thread that created it and every method,
// slot and signal of it runs there. The worker is reached only by queued
// invocations; its results come back only by queued signals. No field of the
// driver is touched from the worker's thread.
class NativePTZInterface : public QObject
{
    Q_OBJECT
public:
    struct PresetInfo
    {
        QString token; // the id or token the camera uses
        QString name;  // display name
        QString extra; // driver-specific, e.g. "Channel=1"
    };

    NativePTZInterface(QString proto, QString ip, QString port, QString user, QString password, QString panTiltSpeed,
                       QString zoomSpeed, QString camera, int autoProbe, bool verbose);
    ~NativePTZInterface() override;

    bool isEnabled() const { return enabled; }
    // The driver's name ("AXIS", "HANWHA", "HIK", "FUJI", "ONVIF"), as the
    // video view compares and shows it.
    QString driverNameText() const { return driverName; }
    bool isPtzAvailable() const { return ptzAvailable; }
    void setPtzAvailable(bool available) { ptzAvailable = available; }

    // Starts the job thread and its worker unless both are alive.
    void ensureWorker();
    // Asks the running transfer to stop, ends the thread's event loop and
    // waits at most milliseconds for it. A thread still inside a transfer
    // then is left to finish on its own and deletes itself when it ends.
    void stopWorker(int milliseconds);

    void sendGet(const QString &url);
    void sendPut(const QString &url, const QByteArray &body, const QString &contentType, const PtzHeaders &headers);
    void sendPut(const QString &url, const QByteArray &body);
    void sendPost(const QString &url, const QByteArray &body, const QString &contentType, const PtzHeaders &headers);
    void sendPost(const QString &url, const QByteArray &body);

    // QueueAll keeps every job that arrives while one runs; otherwise only the
    // newest waits (the worker's default).
    void setQueueMode(bool queueAll);

    // True while the job thread and its worker are alive.
    bool hasWorker() const { return workerThread && !worker.isNull(); }

    // True when a command name belongs to a driver's start-up probe ("Probe"
    // prefix, any case): its failures are logged, not shown.
    static bool isProbeCommand(const QString &command);

signals:
    void send_request_finished(int);
    void status_message(int status, QString command, QString fault, QString driver);
    void send_request_finished_ex(int status, QString command, QString response);
    void presetsListed(QList<NativePTZInterface::PresetInfo> presets, QString profileTokenOrExtra);
    void presetsListed(QList<NativePTZInterface::PresetInfo> presets);

public slots:
    virtual int do_PTZ(QString type, bool zoomOnly, float x, float y, float z, int imageWidth, int imageHeight,
                       int camera, int areaWidth, int areaHeight) = 0;
    virtual int do_Preset(QString action, QString token, QString name);
    virtual bool hasPtz();
    virtual bool hasImaging();
    virtual bool supportsFocus();
    virtual bool setFocusMode(int mode);
    virtual bool focusOnePush();
    virtual bool focusContinuous(int direction, float speed);
    virtual bool focusStop();
    virtual bool focusStep(int direction, float step);
    virtual bool getFocusStatus();
    virtual QString capabilities() = 0;
    virtual bool loadProbeCache(QJsonObject cache, QString *error);
    virtual QJsonObject exportProbeCache();
    virtual bool hasCustomResponseParser();
    virtual int parseResponse(QString command, QString response, QString *fault);

protected slots:
    void onJobFinished(QString command, QString response, int httpStatus);
    void onJobError(QString command, QString error);

protected:
    // True for drivers whose own reply handler reads error pages (HTTP status
    // 400 or more) itself; for the others such a reply is a failure (-2).
    virtual bool readsHttpErrorReplies() const { return false; }

    // proto "://" ip ":" port, the start of every request address.
    QString baseAddress() const;
    // A single-shot timer owned by the driver, for a stop that must wait.
    QTimer *makeRetryTimer();
    // Pan and tilt times the pan/tilt factor when either moves and the factor
    // is set; zoom times the zoom factor likewise. Not limited.
    void applySpeedFactors(double &pan, double &tilt, double &zoom) const;

    // The generic reply check: -2 with a fault for an empty or error-like
    // reply, otherwise 1.
    static int genericReplyCheck(const QString &response, QString *fault);

    QString proto;
    QString ip;
    QString port;
    QString user;
    QString password; // never logged
    QString panTiltSpeed;
    QString zoomSpeed;
    QString camera;
    QString driverName;
    QString currentCommand = QStringLiteral("default");
    bool enabled = true;
    bool ptzAvailable = true;
    bool requestFinished = true;
    bool verbose = false;
    QThread *workerThread = nullptr; // Qt child of the driver; null until ensureWorker and after it finished
    QPointer<PtzJobWorker> worker;   // lives on workerThread, no Qt parent

private:
    void enqueue(int type, const QString &url, const QByteArray &body, const QString &contentType,
                 const PtzHeaders &headers);
    void reportUnsupported(const QString &messageForm, const QString &command);
    bool unsupportedFocus(const QString &messageForm, const QString &command);
};

Q_DECLARE_METATYPE(NativePTZInterface::PresetInfo)
