#pragma once

#include <QObject>
#include <QString>

// Looks at the HTTP response header lines of a stream, one at a time, for
// what the live audio player needs: a successful status, the content type
// and the date. The tests are plain substring tests on the whole line.
class Http_header_parser : public QObject
{
public:
    Http_header_parser() = default;

    // One header line as libcurl's header callback delivers it (UTF-8).
    void parse(const QByteArray &line);

    QString contentType() const { return m_contentType; }
    QString date() const { return m_date; }
    bool isHeaderFound() const { return m_headerFound; }

private:
    QString m_contentType;
    QString m_date;
    bool m_statusSeen = false;
    bool m_headerFound = false;
};
