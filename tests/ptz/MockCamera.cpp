/*
 * Runs a Python mock camera as a child process and talks to it over HTTP or HTTPS. The constructor
 * starts the server and keeps its port. Rules, clearing and the list of recorded requests all pass
 * through one blocking curl call to reserved paths, with JSON for the rules and the list. The
 * requests live in the server, so each look at them is a new exchange, and a failed one reads as
 * an empty list.
 */
#include "tests/ptz/MockCamera.h"

#include "tests/common/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <curl/curl.h>

#include <memory>

namespace ptztest {

namespace {

// curl may deliver a reply in several pieces, so each is appended. Any return value other than the
// number of bytes offered would make curl abort the transfer.
size_t collect(char *data, size_t size, size_t count, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(data, qsizetype(size * count));
    return size * count;
}

} // namespace

// Returns the first match. A missing header and an empty one look the same here; hasHeader tells
// them apart.
QString CameraRequest::header(const QString &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool CameraRequest::hasHeader(const QString &name) const
{
    for (const auto &pair : headers)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Order and repeated keys are kept, and values come back decoded, so %2B3 reads as +3.
QList<std::pair<QString, QString>> CameraRequest::queryItems() const
{
    QList<std::pair<QString, QString>> items;
    const QUrlQuery parsed(query);
    for (const auto &item : parsed.queryItems(QUrl::FullyDecoded))
        items.append({item.first, item.second});
    return items;
}

MockCamera::MockCamera(const QString &certFile, const QString &keyFile, const QString &caFile) : m_caFile(caFile)
{
    QStringList args;
    if (!certFile.isEmpty()) {
        args << "--cert" << certFile << "--key" << keyFile;
        m_scheme = QStringLiteral("https");
    }
    m_port = testsupport::startPythonServer(m_process, QString(VZ_SOURCE_DIR) + "/tests/ptz/mock_camera.py", args);
}

MockCamera::~MockCamera()
{
    m_process.kill();
    m_process.waitForFinished();
}

QByteArray MockCamera::control(const QString &method, const QString &path, const QByteArray &body) const
{
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    QByteArray reply;
    if (!curl || !m_port)
        return reply;
    const QByteArray url = QString("%1://127.0.0.1:%2%3").arg(m_scheme).arg(m_port).arg(path).toUtf8();
    const QByteArray ca = m_caFile.toUtf8();
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.constData());
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    if (!ca.isEmpty())
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO, ca.constData());
    if (method == "POST") {
        // Setting the fields is what turns the request into a POST, even with an empty body. curl
        // does not copy them, so body must outlive the transfer below.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, long(body.size()));
    }
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    // A transfer that breaks off may have left part of a reply, which must not reach the JSON
    // parser.
    if (curl_easy_perform(curl.get()) != CURLE_OK)
        reply.clear();
    return reply;
}

void MockCamera::setRules(const QList<std::pair<QString, Rule>> &rules)
{
    QJsonObject all;
    // The prefix is the key, so a repeated prefix keeps its last rule and the order of the list is
    // lost.
    for (const auto &[prefix, rule] : rules)
        all.insert(prefix, QJsonObject{{"status", rule.status},
                                       {"body", rule.body},
                                       {"content_type", rule.contentType},
                                       {"delay_ms", rule.delayMs},
                                       {"drop", rule.drop}});
    control("POST", "/__rules", QJsonDocument(all).toJson(QJsonDocument::Compact));
}

QList<CameraRequest> MockCamera::requests() const
{
    QList<CameraRequest> list;
    const QJsonArray array = QJsonDocument::fromJson(control("GET", "/__requests", {})).array();
    for (const QJsonValue &value : array) {
        const QJsonObject entry = value.toObject();
        CameraRequest request;
        request.method = entry.value("method").toString();
        request.line = entry.value("line").toString();
        request.path = entry.value("path").toString();
        request.query = entry.value("query").toString();
        for (const QJsonValue &pair : entry.value("headers").toArray())
            request.headers.append({pair.toArray().at(0).toString(), pair.toArray().at(1).toString()});
        // The body travels as Base64 because JSON strings cannot hold arbitrary bytes.
        request.body = QByteArray::fromBase64(entry.value("body").toString().toLatin1());
        list.append(request);
    }
    return list;
}

void MockCamera::clear()
{
    control("POST", "/__clear", {});
}

QList<CameraRequest> MockCamera::waitForRequests(int count, std::chrono::milliseconds timeout) const
{
    QList<CameraRequest> list;
    testsupport::waitUntil(
        [&] {
            list = requests();
            return list.size() >= count;
        },
        timeout);
    // After a timeout this is the last list read, possibly shorter than count, so the caller has
    // to check its size.
    return list;
}

} // namespace ptztest
