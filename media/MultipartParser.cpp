#include "media/MultipartParser.h"

#include <QHash>

#include <cstring>
#include <new>

namespace {

const char kBoundary[] = "--myboundary";
constexpr int kBoundaryLength = 12;

const char *const kHeaderNames[MultipartParser::HeaderCount] = {
    "Content-Length", "Content-Type", "ZtTextoverlay", "ZtDrawoverlay", "Timestamp", "Frametag",
    "Framesize",      "Fps",          "Keyframe",      "Objdetected",   "Datetime"};

// Name to table index, built once for every reader. Names are compared
// exactly: the servers write them so, and another case is another header.
const QHash<QString, int> &headerIndex()
{
    static const QHash<QString, int> table = [] {
        QHash<QString, int> t;
        for (int i = 0; i < MultipartParser::HeaderCount; ++i)
            t.insert(QString::fromLatin1(kHeaderNames[i]), i);
        return t;
    }();
    return table;
}

} // namespace

MultipartParser::Step MultipartParser::step(const char *bytes, int left)
{
    switch (m_state) {
    case State::Body:
        return onBodyBytes(bytes, left);
    case State::Headers:
        return {1, onHeaderByte(bytes[0])};
    case State::Boundary:
        break;
    }
    return {1, onBoundaryByte(bytes[0])};
}

void MultipartParser::reset()
{
    m_state = State::Boundary;
    m_boundaryMatch = 0;
    m_headerLine.clear();
    m_bodyCount = 0;
    for (QString &h : m_headers)
        h.clear();
    m_partSize = 0;
    trim();
}

void MultipartParser::release()
{
    m_body = QByteArray();
    m_part = QByteArray();
    m_bodyCapacity.store(0);
    m_partCapacity.store(0);
}

void MultipartParser::trim()
{
    if (m_bodyCapacity.load() > kKeptBufferBytes) {
        m_body = QByteArray();
        m_bodyCapacity.store(0);
    }
    if (m_partCapacity.load() > kKeptBufferBytes) {
        m_part = QByteArray();
        m_partCapacity.store(0);
    }
}

// A differing byte restarts the match without being compared with the
// boundary's first byte again, so a third dash right before it hides it.
MultipartParser::Event MultipartParser::onBoundaryByte(char byte)
{
    if (byte != kBoundary[m_boundaryMatch]) {
        m_boundaryMatch = 0;
        return Event::None;
    }
    if (++m_boundaryMatch < kBoundaryLength)
        return Event::None;
    m_state = State::Headers;
    m_boundaryMatch = 0;
    m_headerLine.clear();
    m_partSize = 0;
    m_headers[Keyframe].clear();
    m_headers[Objdetected].clear();
    return Event::None;
}

MultipartParser::Event MultipartParser::onHeaderByte(char byte)
{
    if (byte == '\r')
        return Event::None;
    if (byte != '\n') {
        // A header line that never ends is no header: look for the next part.
        if (m_headerLine.size() >= kMaxHeaderLineBytes) {
            m_state = State::Boundary;
            m_headerLine.clear();
            m_partSize = 0;
            return Event::HeaderLineTooLong;
        }
        m_headerLine.append(byte);
        return Event::None;
    }
    if (!m_headerLine.isEmpty()) {
        const Event event = onHeaderLine(QString::fromLatin1(m_headerLine));
        m_headerLine.clear();
        return event;
    }
    // Without a usable Content-Length the body is read as header lines
    // until a later part's headers give one.
    if (m_partSize <= 0)
        return Event::None;
    if (!fit(m_body, m_bodyCapacity, m_partSize)) {
        m_refusedLength = m_partSize;
        skipPart();
        return Event::BodyBufferFailed;
    }
    m_state = State::Body;
    m_body[0] = '\n';
    m_bodyCount = 1;
    return Event::BodyStarted;
}

MultipartParser::Step MultipartParser::onBodyBytes(const char *bytes, int left)
{
    if (m_partSize <= 0 || m_body.size() < m_partSize) {
        m_state = State::Boundary;
        m_bodyCount = 0;
        return {};
    }
    const int n = qMin(m_partSize - m_bodyCount, left);
    std::memcpy(m_body.data() + m_bodyCount, bytes, size_t(n));
    m_bodyCount += n;
    if (m_bodyCount < m_partSize)
        return {n, Event::None};

    m_state = State::Boundary;
    m_bodyCount = 0;
    if (!fit(m_part, m_partCapacity, m_partSize))
        return {n, Event::PartBufferFailed};
    std::memcpy(m_part.data(), m_body.constData(), size_t(m_partSize));
    return {n, Event::PartComplete};
}

MultipartParser::Event MultipartParser::onHeaderLine(const QString &line)
{
    const int colon = int(line.indexOf(':'));
    if (colon < 0)
        return Event::None;
    const auto it = headerIndex().constFind(line.left(colon));
    if (it == headerIndex().constEnd())
        return Event::None;
    QString value = line.mid(colon + 1);
    if (value.startsWith(' '))
        value.remove(0, 1);
    m_headers[it.value()] = value;
    if (it.value() != ContentLength)
        return Event::None;
    bool ok = false;
    const qlonglong length = value.toLongLong(&ok);
    if (!ok) {
        m_partSize = 1;
        return Event::None;
    }
    if (length < 0 || length >= kMaxPartBytes) {
        // Refuse to grow the buffers for it: the part is skipped and the
        // parser looks for the next boundary. A negative length is checked
        // here, in 64 bits: narrowed to an int it could wrap to a huge one.
        m_refusedLength = length;
        m_partSize = 0;
        m_state = State::Boundary;
        return Event::PartLengthRefused;
    }
    m_partSize = int(length) + 1;
    return Event::None;
}

void MultipartParser::skipPart()
{
    m_state = State::Boundary;
    m_bodyCount = 0;
    m_headerLine.clear();
    m_partSize = 0;
}

// Grown only when a larger part arrives, to exactly its size; shrunk only by
// trim, release and reset.
bool MultipartParser::fit(QByteArray &buffer, std::atomic<int> &capacity, int size)
{
    if (capacity.load() < size) {
        try {
            buffer.reserve(size);
        } catch (const std::bad_alloc &) {
            return false;
        }
        capacity.store(size);
    }
    buffer.resize(size);
    return true;
}
