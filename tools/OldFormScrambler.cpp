/*
 * Turns a field string into reversed, substituted Base64, trying fillers until the text holds only
 * letters and digits, so that substitute() finds each character in kPlain.
 */
#include "tools/OldFormScrambler.h"

#include <QByteArray>

#include <algorithm>

namespace sampleexport {

namespace {

const QString kPlain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

QString substitute(const QByteArray &base64, const QString &table)
{
    QString out;
    out.reserve(base64.size());
    for (char c : base64) {
        const int pos = int(kPlain.indexOf(QLatin1Char(c)));
        out.append(table.at(pos));
    }
    return out;
}

} // namespace

QString OldFormScrambler::payload(const QString &fields, const QString &table)
{
    if (table.size() != kPlain.size())
        return {};
    // A filler after the fields changes only the end of the Base64; one before them can shift its
    // 3-byte groups. Length 0 is the bare fields, and length 2 tries "|z=cc" after, then "z=cc|"
    // before.
    for (int length = 0; length < 24; ++length) {
        for (int front = 0; front < 2; ++front) {
            const QString filler = length == 0 ? QString() : "z=" + QString(length, QChar('a' + length % 26));
            QString text = fields;
            if (!filler.isEmpty())
                text = front ? filler + "|" + fields : fields + "|" + filler;
            QByteArray b64 = text.toUtf8().toBase64(QByteArray::OmitTrailingEquals);
            if (b64.contains('+') || b64.contains('/'))
                continue;
            std::reverse(b64.begin(), b64.end());
            return substitute(b64, table);
        }
    }
    return {};
}

} // namespace sampleexport
