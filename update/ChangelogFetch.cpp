/*
 * Fetches a change log over the shared network manager and emits its text once the reply finishes.
 * Each fetch() first abandons the reply it still holds, then remembers the new one.
 */
#include "update/ChangelogFetch.h"

#include "app/base/Logging.h"
#include "update/UpdateRequests.h"
#include "update/UpdaterState.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

constexpr int kChangelogTimeoutMs = 15000;

} // namespace

ChangelogFetch::ChangelogFetch(UpdaterState &state) : state(state) {}

void ChangelogFetch::fetch(const QUrl &url)
{
    UpdateRequests::abandon(reply, this);
    if (!url.isValid() || !state.network) {
        emit changelogReady(QString());
        return;
    }
    // Its TLS errors are not routed to the check's or the download's
    // handler: they fail this reply.
    QNetworkReply *r =
        state.network->get(UpdateRequests::request(url, kChangelogTimeoutMs, QCoreApplication::applicationVersion()));
    reply = r;
    // The reply is captured as r because the member may point to a newer request by then; it is
    // cleared only while it still names this one.
    connect(r, &QNetworkReply::finished, this, [this, r] {
        QString text;
        if (r->error() != QNetworkReply::NoError)
            logMessage("[WARN] Auto Update :: changelog fetch :: " + UpdateRequests::errorString(r));
        else
            text = QString::fromUtf8(r->readAll());
        // Deferred, since a reply must not be deleted inside its own finished signal.
        r->deleteLater();
        if (reply == r)
            reply.clear();
        emit changelogReady(text);
    });
}
