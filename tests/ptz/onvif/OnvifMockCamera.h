#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace onviftest {

// One SOAP request the mock camera received.
struct SoapRequest
{
    QString op;   // local name of the Body's first element
    QString path;
    QString auth; // "ok", "none" (GetSystemDateAndTime) or why the camera refused it
    QString contentType;
    QString body; // the whole envelope
};

// The mock ONVIF camera of mock_onvif_camera.py on 127.0.0.1, answering with
// captured replies and checking the UsernameToken of every request.
class OnvifMockCamera
{
public:
    // config: the keys the script documents; replies_dir, user and password
    // are filled in when absent.
    explicit OnvifMockCamera(QJsonObject config);
    ~OnvifMockCamera();

    bool isRunning() const { return m_port != 0; }
    QString portText() const { return QString::number(m_port); }
    QList<SoapRequest> requests();
    QStringList ops();
    // Waits until a request of that operation arrived (the count-th one);
    // returns it, or an empty record.
    SoapRequest waitFor(const QString &op, int count = 1);

private:
    void readLines();

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QList<SoapRequest> m_requests;
};

} // namespace onviftest
