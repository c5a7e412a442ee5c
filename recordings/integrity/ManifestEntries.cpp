#include "recordings/integrity/ManifestEntries.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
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

// Lower-case hex of 32 bytes (a character outside Latin-1 reads as '?'):
// kept as the bytes, read back the same.
bool isLowerHexDigest(const QByteArray &latin1)
{
    if (latin1.size() != 64)
        return false;
    return std::all_of(latin1.cbegin(), latin1.cend(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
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
    if (m_count % kRestart == 0) {
        m_restarts.push_back(m_store.size());
        for (QByteArray &previous : m_previous)
            previous.clear();
    }
    ++m_count;
    m_store.append(char(entry.isObject));
    if (!entry.isObject)
        return;
    appendText(0, entry.file);
    appendText(1, entry.absolutePath);
    appendText(2, entry.path);
    appendText(3, entry.sha256);
}

void ManifestEntries::appendText(int field, const QString &text)
{
    char kind = Utf8;
    QByteArray stored;
    const QByteArray latin1 = field == 3 ? text.toLatin1() : QByteArray();
    if (field == 3 && isLowerHexDigest(latin1)) {
        kind = Digest;
        stored = QByteArray::fromHex(latin1);
    } else if (!QStringView(text).isValidUtf16()) {
        // A "\ud800" escape gives a lone surrogate, which UTF-8 cannot carry.
        kind = Utf16;
        stored = QByteArray(reinterpret_cast<const char *>(text.constData()), text.size() * qsizetype(sizeof(QChar)));
    } else {
        stored = text.toUtf8();
    }
    QByteArray &previous = m_previous[field];
    qsizetype shared = 0;
    if (m_previousKind[field] == kind) {
        const qsizetype most = std::min(previous.size(), stored.size());
        while (shared < most && previous[shared] == stored[shared])
            ++shared;
    }
    m_store.append(kind);
    appendLength(m_store, shared);
    appendLength(m_store, stored.size() - shared);
    m_store.append(stored.constData() + shared, stored.size() - shared);
    previous = stored;
    m_previousKind[field] = kind;
}

ManifestEntries::Entry ManifestEntries::at(qsizetype index) const
{
    Cursor cursor(*this);
    const qsizetype restart = index / kRestart;
    cursor.m_index = restart * kRestart;
    cursor.m_offset = m_restarts[size_t(restart)];
    while (cursor.m_index < index)
        cursor.step(false);
    return cursor.next();
}

ManifestEntries::Entry ManifestEntries::Cursor::step(bool wanted)
{
    // An entry at a restart shares nothing, so what the texts before it
    // left in m_previous is cut away whole.
    ++m_index;
    Entry entry;
    entry.isObject = m_entries.m_store.at(m_offset++) != 0;
    if (!entry.isObject)
        return entry;
    entry.file = readText(0, wanted);
    entry.absolutePath = readText(1, wanted);
    entry.path = readText(2, wanted);
    entry.sha256 = readText(3, wanted);
    return entry;
}

QString ManifestEntries::Cursor::readText(int field, bool wanted)
{
    const QByteArray &store = m_entries.m_store;
    const char kind = store.at(m_offset++);
    const qsizetype shared = readLength(store, &m_offset);
    const qsizetype rest = readLength(store, &m_offset);
    QByteArray &stored = m_previous[field];
    stored.truncate(shared);
    stored.append(store.constData() + m_offset, rest);
    m_offset += rest;
    if (!wanted)
        return {};
    if (kind == Digest)
        return QString::fromLatin1(stored.toHex());
    if (kind == Utf16)
        return QString(reinterpret_cast<const QChar *>(stored.constData()), stored.size() / qsizetype(sizeof(QChar)));
    return QString::fromUtf8(stored);
}
