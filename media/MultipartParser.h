#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>

// The byte-level reader of a video-management server's multipart body: it
// finds the "--myboundary" lines, keeps the known part headers in a table
// and collects each body of Content-Length bytes. It knows nothing of the
// transfer, the decoder or threads; the stream reader feeds it chunk by
// chunk and handles what it reports.
//
// Threading: one thread feeds it. The two capacities are atomics because the
// stream reader's status line reads them from any thread.
class MultipartParser
{
public:
    // Part headers, in the order of the header table.
    enum Header {
        ContentLength,
        ContentType,
        ZtTextoverlay,
        ZtDrawoverlay,
        Timestamp,
        Frametag,
        Framesize,
        Fps,
        Keyframe,
        Objdetected,
        Datetime,
        HeaderCount
    };

    // What one step saw, for the caller's log and part handling.
    enum class Event {
        None,
        HeaderLineTooLong, // the part is skipped, the next boundary is looked for
        PartLengthRefused, // negative or too large: refusedLength() tells it
        BodyBufferFailed,  // the body buffer could not grow: refusedLength() tells to what
        BodyStarted,       // the headers ended: partSize() bytes are collected
        PartComplete,      // part() holds the whole body
        PartBufferFailed,  // the body is complete but could not be copied: dropped
    };
    struct Step
    {
        int consumed = 0; // 0 when the same byte is to be looked at again
        Event event = Event::None;
    };

    // Bodies larger than this end their part as an error rather than
    // growing the buffers without end; header lines are bounded likewise.
    static constexpr int kMaxPartBytes = 64 * 1024 * 1024;
    static constexpr int kMaxHeaderLineBytes = 8192;
    // The buffers keep the size of the largest part so far, up to this: a
    // few ordinary parts' worth. One part larger than that has its buffers
    // given back once it is handed over (trim), so that a single huge part
    // costs no lasting memory.
    static constexpr int kKeptBufferBytes = 4 * 1024 * 1024;

    // Looks at the next byte, or in a body at as many bytes as the body
    // still needs. The caller checks its own stop flags between steps.
    Step step(const char *bytes, int left);

    // Back to looking for a boundary, every header entry emptied; buffers
    // above kKeptBufferBytes are given back.
    void reset();
    // Frees both buffers; the next part allocates them again.
    void release();
    // Gives back the buffers grown above kKeptBufferBytes; called once the
    // last complete part has been handled, never while a body is read.
    void trim();

    QString &header(Header h) { return m_headers[h]; }
    const QString &header(Header h) const { return m_headers[h]; }
    // Content-Length + 1: the body starts with the line feed that ended the
    // headers. Kept after the part, until the next boundary.
    int partSize() const { return m_partSize; }
    // The last complete part, partSize() bytes.
    const QByteArray &part() const { return m_part; }
    // The length of the last part refused or left unread for want of memory.
    qint64 refusedLength() const { return m_refusedLength; }
    int bodyCapacity() const { return m_bodyCapacity.load(); }
    int partCapacity() const { return m_partCapacity.load(); }

private:
    enum class State { Boundary, Headers, Body };

    Event onBoundaryByte(char byte);
    Event onHeaderByte(char byte);
    Step onBodyBytes(const char *bytes, int left);
    Event onHeaderLine(const QString &line);
    void skipPart();
    static bool fit(QByteArray &buffer, std::atomic<int> &capacity, int size);

    State m_state = State::Boundary;
    int m_boundaryMatch = 0;
    QByteArray m_headerLine;
    std::array<QString, HeaderCount> m_headers;
    int m_partSize = 0;
    int m_bodyCount = 0;
    qint64 m_refusedLength = 0;
    QByteArray m_body; // the body being received
    QByteArray m_part; // the complete body being handled
    std::atomic<int> m_bodyCapacity{0};
    std::atomic<int> m_partCapacity{0};
};
