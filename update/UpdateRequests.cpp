/*
 * Builds the updater's requests with one shared set of options, drops replies no longer wanted and
 * words their errors for the user.
 */
#include "update/UpdateRequests.h"

#include "app/base/TlsConfiguration.h"
#include "update/UpdaterTexts.h"

#include <QNetworkReply>
#include <QSslError>

QNetworkRequest UpdateRequests::request(const QUrl &url, int timeoutMs, const QString &userAgentVersion)
{
    QNetworkRequest request(url);
    // Follows a redirect from http to https, but refuses one from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, "AutoUpdate/" + userAgentVersion);
    request.setTransferTimeout(timeoutMs);
    request.setSslConfiguration(tlsClientConfiguration());
    return request;
}

void UpdateRequests::abandon(QPointer<QNetworkReply> &reply, const QObject *receiver)
{
    QNetworkReply *r = reply.data();
    if (!r)
        return;
    // Cleared and disconnected first, because abort() emits finished() at once: a receiver still
    // connected would run its handler in the middle of this call.
    reply.clear();
    QObject::disconnect(r, nullptr, receiver, nullptr);
    r->abort();
    r->deleteLater();
}

QString UpdateRequests::errorString(const QNetworkReply *reply)
{
    return reply ? reply->errorString() : QString();
}

QString UpdateRequests::sslErrorText(const QList<QSslError> &errors)
{
    if (errors.isEmpty())
        return {};
    return UpdaterTexts::tr("Erreur SSL: %1").arg(errors.first().errorString());
}
