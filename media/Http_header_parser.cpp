/*
 * Gathers the status, content type and date over successive calls, since each call sees one line;
 * the header counts as found once all three have been seen, in whichever order they came.
 */
#include "media/Http_header_parser.h"

#include "app/base/Logging.h"

namespace {

// The lower-cased line with the header name and the line end taken out.
QString valueOf(const QString &lower, const QString &name)
{
    // "Content-Type: audio/mpeg" with its line end gives "audio/mpeg"; the value is cut from the
    // lowered line, so a stored date is lower case too.
    QString value = lower;
    value.remove(name);
    value.remove("\r\n");
    return value;
}

} // namespace

void Http_header_parser::parse(const QByteArray &bytes)
{
    const QString line = QString::fromUtf8(bytes);
    logMessage("[INFO] HTTP header parser :: header data :: " + line);
    if (!line.isEmpty() && line.contains("200"))
        m_statusSeen = true;

    const QString lower = line.toLower();
    if (lower.contains("content-type: ")) {
        m_contentType = valueOf(lower, "content-type: ");
        logMessage("[INFO] HTTP header parser :: content type found " + m_contentType);
    }
    if (lower.contains("date: ")) {
        m_date = valueOf(lower, "date: ");
        logMessage("[INFO] HTTP header parser :: date found " + m_date);
    }
    if (m_statusSeen && !m_contentType.isEmpty() && !m_date.isEmpty()) {
        logMessage("[INFO] HTTP header parser :: set header found ");
        m_headerFound = true;
    }
}
