#pragma once

#include <QList>
#include <QNetworkRequest>
#include <QPointer>
#include <QString>

class QNetworkReply;
class QSslError;
class QObject;
class QUrl;

// What every request of the updater shares: how a GET is built and how a
// request in flight is abandoned.
class UpdateRequests
{
public:
    // No-less-safe redirects, User-Agent "AutoUpdate/<version>", the
    // transfer time-out and the program's TLS settings.
    static QNetworkRequest request(const QUrl &url, int timeoutMs, const QString &userAgentVersion);
    // Ends the reply without running receiver's handlers of it: clears the
    // pointer, disconnects the reply from receiver, aborts it and deletes it
    // later. Nothing when the pointer is null.
    static void abandon(QPointer<QNetworkReply> &reply, const QObject *receiver);
    // "Erreur SSL: <the first error>"; empty for no errors.
    static QString sslErrorText(const QList<QSslError> &errors);
    // The reply's error text; empty for no reply.
    static QString errorString(const QNetworkReply *reply);
};
