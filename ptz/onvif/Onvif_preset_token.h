#pragma once

#include <QObject>
#include <QString>

// One preset of an ONVIF camera: the token that later requests name it by,
// and its name (possibly empty).
class Onvif_preset_token : public QObject
{
    Q_OBJECT

public:
    Onvif_preset_token(QString token, QString name);

    QString token() const { return m_token; }
    QString name() const { return m_name; }

private:
    QString m_token;
    QString m_name;
};
