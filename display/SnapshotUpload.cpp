/*
 * Turns an upload address into form fields and sends a picture with them as a multipart POST. Two
 * parsers read the query by different rules, and their result is the field map that post() takes.
 * The POST runs asynchronously: post() encodes the picture at once, then leaves request and form
 * to the network manager and the reply.
 */
#include "display/SnapshotUpload.h"

#include "app/base/Logging.h"

#include <QBuffer>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>

namespace snapshotupload {

namespace {

void info(const QString &text)
{
    logMessage(QStringLiteral("[INFO] Plugin :: ") + text);
}

} // namespace

QString uploadAddress(const QString &uploadUri)
{
    const int mark = uploadUri.indexOf(QLatin1Char('?'));
    return mark < 0 ? uploadUri : uploadUri.left(mark);
}

Params viewSnapshotParams(const QString &uploadUri)
{
    Params params;
    const int mark = uploadUri.indexOf(QLatin1Char('?'));
    if (mark < 0 || mark + 1 >= uploadUri.size())
        return params;
    const QStringList pieces = uploadUri.mid(mark + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        const int eq = piece.indexOf(QLatin1Char('='));
        // "u?a=1&=2&b=x=y" gives a as "1" and b as "x=y"; "=2" is dropped because its "=" is at 0.
        // A repeated name keeps its last value.
        if (eq < 1)
            continue;
        params.insert(piece.left(eq), piece.mid(eq + 1));
    }
    return params;
}

Params fullSnapshotParams(const QString &uploadUri)
{
    Params params;
    const int mark = uploadUri.indexOf(QLatin1Char('?'));
    const QString query = mark < 0 ? uploadUri : uploadUri.mid(mark + 1);
    for (const QString &piece : query.split(QLatin1Char('&'))) {
        const QStringList parts = piece.split(QLatin1Char('='));
        // Unlike the view-size rule, "b=x=y" gives b as "x", and "=2" is kept under an empty name.
        // A piece without "=" has one part and is skipped.
        if (parts.size() >= 2)
            params.insert(parts.at(0), parts.at(1));
    }
    return params;
}

QString stampText(const QString &cameraName, const QString &timestamp)
{
    if (cameraName.isEmpty() || timestamp.contains(cameraName))
        return timestamp;
    return cameraName + QStringLiteral(" | ") + timestamp;
}

bool post(QNetworkAccessManager &manager, const QImage &picture, Params params, const QString &url,
          const QString &sessionId)
{
    info(QStringLiteral("uploadImage_multipart :: upload_url ") + uploadAddress(url));
    info(QStringLiteral("uploadImage_multipart :: session id ***"));
    QNetworkRequest request{QUrl(url)};
    const QByteArray cookie = "PHPSESSID=" + sessionId.toUtf8();
    // Servers read the session from the Cookie header; Set-Cookie stays for
    // a server that relies on it.
    request.setRawHeader("Cookie", cookie);
    request.setRawHeader("Set-Cookie", cookie);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (picture.isNull() || !picture.save(&buffer, "JPG")) {
        logMessage(QStringLiteral("[ERROR] Plugin :: Failed to convert to JPEG"));
        return false;
    }
    // Allocated only once the picture is encoded, so the early return above leaves no form to
    // free.
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart image;
    image.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/jpg"));
    image.setHeader(QNetworkRequest::ContentDispositionHeader,
                    QStringLiteral("form-data; name=\"image\"; filename=\"test.jpg\";"));
    image.setBody(jpeg);
    form->append(image);
    // The map holds one value per name, so this replaces a PHPSESSID that came with the address.
    // The map is a by-value copy, and the caller's stays as it was.
    params.insert(QStringLiteral("PHPSESSID"), sessionId);
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        info(QStringLiteral("headers value ") + it.key() + QStringLiteral(" - ***"));
        QHttpPart field;
        field.setHeader(QNetworkRequest::ContentDispositionHeader,
                        QStringLiteral("form-data; name=\"") + it.key() + QLatin1Char('"'));
        field.setBody(it.value().toLatin1());
        form->append(field);
    }
    QNetworkReply *reply = manager.post(request, form);
    // The manager reads the form while it sends, so the form must outlive this call. As a child of
    // the reply it is deleted with it, after finished.
    form->setParent(reply);
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    // True means the request was handed over, not that the server accepted it.
    return true;
}

} // namespace snapshotupload
