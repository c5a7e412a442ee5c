#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

// One tag (marker) of a recording, as read from a .zttag file by ZTFile.
// Every text setter clears the empty flag; the integer setters do not.
class ZTTag : public QObject
{
public:
    explicit ZTTag(QObject *parent = nullptr) : QObject(parent) {}

    QString get_tag_id() const { return m_tagId; }
    void set_tag_id(const QString &v) { setText(m_tagId, v); }
    // Begins with the 14 digits yyyyMMddHHmmss.
    QString get_tag_datetime() const { return m_datetime; }
    void set_tag_datetime(const QString &v) { setText(m_datetime, v); }
    // Decimal text of the camera id.
    QString get_cam_id() const { return m_camId; }
    void set_cam_id(const QString &v) { setText(m_camId, v); }
    QString get_user_id() const { return m_userId; }
    void set_user_id(const QString &v) { setText(m_userId, v); }
    QString get_name() const { return m_name; }
    void set_name(const QString &v) { setText(m_name, v); }
    QString get_created_at() const { return m_createdAt; }
    void set_created_at(const QString &v) { setText(m_createdAt, v); }
    QString get_description() const { return m_description; }
    void set_description(const QString &v) { setText(m_description, v); }
    QString get_encoded_at() const { return m_encodedAt; }
    void set_encoded_at(const QString &v) { setText(m_encodedAt, v); }

    qint32 get_value1() const { return m_value1; }
    void set_value1(qint32 v) { m_value1 = v; }
    qint32 get_value2() const { return m_value2; }
    void set_value2(qint32 v) { m_value2 = v; }

    bool is_empty() const { return m_empty; }

private:
    void setText(QString &field, const QString &v)
    {
        field = v;
        m_empty = false;
    }

    QString m_tagId;
    QString m_datetime;
    QString m_camId;
    QString m_userId;
    QString m_name;
    QString m_createdAt;
    QString m_description;
    QString m_encodedAt;
    qint32 m_value1 = 0;
    qint32 m_value2 = 0;
    bool m_empty = true;
};
