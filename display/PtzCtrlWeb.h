#pragma once

#include <QObject>
#include <QRect>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Sends the PTZ gestures of a video view to the web PTZ page of the
// video-management server: each gesture is one GET of the view's web PTZ
// address with the gesture's query items, the picture size the coordinates
// refer to and the user's session id appended (the server takes the session
// there; the log sink masks it in every line). One request at a time: a
// gesture that comes while one is in flight is dropped. A 500 ms single-shot
// timer raises security_stop() so that the view can end a continuous move
// whose release met a pending hold.
//
// GUI thread only; the network manager delivers its replies there.
class PtzCtrlWeb : public QObject
{
    Q_OBJECT
public:
    PtzCtrlWeb();
    ~PtzCtrlWeb() override;

    void area(QString url, QRect rect, int w, int h, QString sid);
    void clic(QString url, double x, double y, int w, int h, QString sid);
    // 1 when sent, -1 when a request was in flight.
    int post_continuous(QString url, bool hold, double x, double y, int w, int h, QString sid);
    void zoom(QString url, QString a, QString b, int w, int h, QString sid);
    void joystick(QString url, double x, double y, double z, QString sid);
    void right_click(QString url, int w, int h, QString sid);

    bool isIdle() const { return idle; }
    bool isSecurityTimerActive() const;
    // Milliseconds before the security stop fires; -1 when none is armed.
    int securityStopRemainingMs() const;

    // The appended texts of the query grammar; coordinates truncated.
    static QString resolutionAndSession(int w, int h, const QString &sid);
    static QString areaQuery(const QRect &rect, int w, int h, const QString &sid);
    static QString clicQuery(double x, double y, int w, int h, const QString &sid);
    static QString continuousQuery(bool hold, double x, double y, int w, int h, const QString &sid);
    static QString zoomQuery(const QString &a, const QString &b, int w, int h, const QString &sid);
    static QString joystickQuery(double x, double y, double z, const QString &sid);
    static QString rightClickQuery(int w, int h, const QString &sid);

signals:
    void security_stop();
    void send_request_finished(int);

public slots:
    void request_finished(QNetworkReply *reply);

private:
    void send(const QString &url);
    void armSecurityStop();

    QNetworkAccessManager *networkManager = nullptr; // owned, deleted later with the client
    QNetworkReply *currentReply = nullptr;           // the request in flight; owned by the manager
    bool idle = true;
    QTimer *securityTimer = nullptr; // owned, deleted later with the client
};
