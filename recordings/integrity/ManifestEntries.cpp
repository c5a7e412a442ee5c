#include "recordings/integrity/ManifestEntries.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace {

// Elements handed to the JSON parser at once: enough that its per-call cost
// vanishes, few enough that the parsed slice stays small.
constexpr int kSliceElements = 256;

enum TextKind : char { Utf8, Utf16, Digest };

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char *skipSpace(const char *p, const char *end)
{
    while (p < end && isJsonSpace(*p))
        ++p;
    return p;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Lower-case hex of 32 bytes (a character outside Latin-1 reads as '?'):
// kept as the bytes, read back the same.
bool isLowerHexDigest(const QByteArray &latin1)
{
    if (latin1.size() != 64)
        return false;
    for (char c : latin1) {
        if (hexValue(c) < 0)
            return false;
    }
    return true;
}

void appendLength(QByteArray &store, qsizetype length)
{
    auto value = quint64(length);
    do {
        const auto low = char(value & 0x7f);
        value >>= 7;
        store.append(value ? char(low | 0x80) : low);
    } while (value);
}

qsizetype readLength(const QByteArray &store, qsizetype *offset)
{
    quint64 value = 0;
    int shift = 0;
    for (;;) {
        const auto byte = quint8(store.at((*offset)++));
        value |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return qsizetype(value);
        shift += 7;
    }
}

} // namespace

ManifestEntries ManifestEntries::parse(const char *text, qsizetype length)
{
    ManifestEntries entries;
    const char *p = text;
    const char *const end = text + length;
    // The parser takes a byte-order mark at the very start.
    if (length >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    p = skipSpace(p, end);
    if (p == end || *p != '[')
        return {};
    ++p;
    // Pages of the store not written yet cost nothing; the texts packed are
    // shorter than their JSON.
    entries.m_store.reserve(length);

    // The top-level elements are found by their commas outside strings and
    // brackets; each slice of them goes to the JSON parser as an array of
    // its own, which checks everything inside them. A slice it accepts was
    // cut where the whole text's parser would have cut it.
    const char *sliceStart = p;
    const char *elementStart = p;
    int elements = 0;
    int depth = 0;
    for (; p < end; ++p) {
        const char c = *p;
        if (c == '"') {
            for (++p; p < end && *p != '"'; ++p) {
                if (*p == '\\')
                    ++p;
            }
            if (p >= end)
                return {};
            continue;
        }
        if (c == '[' || c == '{') {
            ++depth;
            continue;
        }
        if ((c == ']' || c == '}') && depth > 0) {
            --depth;
            continue;
        }
        if (depth > 0 || (c != ',' && c != ']' && c != '}'))
            continue;
        if (c == '}')
            return {};
        const bool blank = skipSpace(elementStart, p) == p;
        if (c == ']' && blank && elements == 0 && entries.isEmpty())
            break; // "[ ]"
        if (blank)
            return {};
        ++elements;
        elementStart = p + 1;
        if (c == ']' || elements == kSliceElements) {
            if (!entries.parseSlice(sliceStart, p))
                return {};
            sliceStart = p + 1;
            elements = 0;
        }
        if (c == ']')
            break;
    }
    if (p >= end || skipSpace(p + 1, end) != end)
        return {};
    return entries;
}

bool ManifestEntries::parseSlice(const char *begin, const char *end)
{
    QByteArray slice;
    slice.reserve(end - begin + 2);
    slice.append('[').append(begin, end - begin).append(']');
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(slice, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    const QJsonArray elements = document.array();
    for (const QJsonValue &value : elements) {
        Entry entry;
        entry.isObject = value.isObject();
        if (entry.isObject) {
            const QJsonObject object = value.toObject();
            entry.file = object.value(QLatin1String("file")).toString();
            entry.absolutePath = object.value(QLatin1String("absolutepath")).toString();
            entry.path = object.value(QLatin1String("path")).toString();
            entry.sha256 = object.value(QLatin1String("sha256")).toString();
        }
        append(entry);
    }
    return true;
}

void ManifestEntries::append(const Entry &entry)
{
    m_starts.push_back(m_store.size());
    m_store.append(char(entry.isObject));
    if (!entry.isObject)
        return;
    appendText(entry.file, false);
    appendText(entry.absolutePath, false);
    appendText(entry.path, false);
    appendText(entry.sha256, true);
}

void ManifestEntries::appendText(const QString &text, bool digest)
{
    if (digest) {
        const QByteArray latin1 = text.toLatin1();
        if (isLowerHexDigest(latin1)) {
            m_store.append(char(Digest));
            for (qsizetype i = 0; i < 64; i += 2)
                m_store.append(char(hexValue(latin1[i]) << 4 | hexValue(latin1[i + 1])));
            return;
        }
    }
    // A "\ud800" escape gives a lone surrogate, which UTF-8 cannot carry.
    if (!QStringView(text).isValidUtf16()) {
        m_store.append(char(Utf16));
        appendLength(m_store, text.size());
        m_store.append(reinterpret_cast<const char *>(text.constData()), text.size() * qsizetype(sizeof(QChar)));
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    m_store.append(char(Utf8));
    appendLength(m_store, utf8.size());
    m_store.append(utf8);
}

QString ManifestEntries::readText(qsizetype *offset) const
{
    const char kind = m_store.at((*offset)++);
    if (kind == Digest) {
        const QByteArray bytes = m_store.mid(*offset, 32);
        *offset += 32;
        return QString::fromLatin1(bytes.toHex());
    }
    const qsizetype length = readLength(m_store, offset);
    const char *data = m_store.constData() + *offset;
    if (kind == Utf16) {
        QString text(length, Qt::Uninitialized);
        std::memcpy(text.data(), data, size_t(length) * sizeof(QChar));
        *offset += length * qsizetype(sizeof(QChar));
        return text;
    }
    *offset += length;
    return QString::fromUtf8(data, length);
}

ManifestEntries::Entry ManifestEntries::at(qsizetype index) const
{
    qsizetype offset = m_starts[size_t(index)];
    Entry entry;
    entry.isObject = m_store.at(offset++) != 0;
    if (!entry.isObject)
        return entry;
    entry.file = readText(&offset);
    entry.absolutePath = readText(&offset);
    entry.path = readText(&offset);
    entry.sha256 = readText(&offset);
    return entry;
}
