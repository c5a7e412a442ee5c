#include "platform/AtomicFile.h"

#include <QSaveFile>

namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(error, QStringLiteral("open failed: ") + file.errorString());
    qint64 written = 0;
    while (written < data.size()) {
        const qint64 n = file.write(data.constData() + written, data.size() - written);
        if (n < 1) {
            const QString reason = QStringLiteral("write failed: ") + file.errorString();
            file.cancelWriting();
            return fail(error, reason);
        }
        written += n;
    }
    if (!file.commit())
        return fail(error, QStringLiteral("commit failed: ") + file.errorString());
    return true;
}
