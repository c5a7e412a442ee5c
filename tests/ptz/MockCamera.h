#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

#include <chrono>
#include <utility>

namespace ptztest {

// One request the mock camera received.
struct CameraRequest
{
    QString method;
    QString line; // the raw request line, e.g. GET /x?cmd="a" HTTP/1.1
    QString path;
    QString query; // raw, as sent
    QList<std::pair<QString, QString>> headers;
    QByteArray body;

    // Value of the first header of that name (any case); empty when absent.
    QString header(const QString &name) const;
    bool hasHeader(const QString &name) const;
    // The query's values decoded, in order.
    QList<std::pair<QString, QString>> queryItems() const;
};

// The mock PTZ camera of tests/ptz/mock_camera.py on 127.0.0.1, HTTP or, with
// certificate and key files, HTTPS. Paths are answered "200 OK" / "OK" unless
// a rule says otherwise.
class MockCamera
{
public:
    // caFile: the authority the test trusts for the camera's own certificate.
    explicit MockCamera(const QString &certFile = {}, const QString &keyFile = {}, const QString &caFile = {});
    ~MockCamera();

    bool isRunning() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString portText() const { return QString::number(m_port); }

    struct Rule
    {
        int status = 200;
        QString body = QStringLiteral("OK");
        QString contentType = QStringLiteral("text/plain");
        int delayMs = 0;
        bool drop = false;
    };
    // Replaces every rule: paths starting with a prefix get its answer (the
    // longest prefix wins).
    void setRules(const QList<std::pair<QString, Rule>> &rules);
    void setRule(const QString &prefix, const Rule &rule) { setRules({{prefix, rule}}); }

    QList<CameraRequest> requests() const;
    void clear();
    // Waits until at least count requests arrived; returns them.
    QList<CameraRequest> waitForRequests(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    QByteArray control(const QString &method, const QString &path, const QByteArray &body) const;

    QProcess m_process;
    quint16 m_port = 0;
    QString m_scheme = QStringLiteral("http");
    QString m_caFile;
};

} // namespace ptztest
