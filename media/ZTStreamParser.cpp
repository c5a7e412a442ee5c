/*
 * Reads a multipart picture stream over HTTP on its own thread, decodes its parts and hands the
 * frames to a consumer's queue. A run opens a libcurl transfer; libcurl's write callback, called
 * on that same thread, pushes the bytes through the multipart parser, and each completed part
 * becomes one frame, queued or decoded directly. When a transfer ends, the stop, pause and loop
 * flags decide between reconnecting, asking for a restart, going idle and announcing that the
 * object can be deleted. Other threads steer the reader only through flags that it polls, a
 * wake-up of the transfer's poll and the queue link, so a stop takes effect with a delay.
 */
#include "media/ZTStreamParser.h"

#include "app/base/DeploymentSettings.h"
#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"
#include "media/VideoDecoder.h"

#include <QDateTime>
#include <QMetaType>
#include <QTimeZone>
#include <QTimer>

#include <cstdlib>
#include <cstring>

namespace {

// Frame id of the marker that streamFinished queues between two passes of a looped stream.
constexpr int kReplayFrameId = -99;
// Compared with nsecsElapsed() / 100: 5,500,000,000 ns / 100 = 55,000,000.
constexpr qint64 kRateWindowTicks = 55000000; // 5.5 s in 100 ns ticks
// At 50 ms a wait, 40 waits hold a frame back for 2 s at the longest.
constexpr int kMaxBackPressureWaits = 40;

// Turns a name such as "H.264" into "H264" for open_codec; a name without the dot passes
// unchanged.
QString rewriteCodecName(QString name)
{
    name.replace(".264", "264");
    name.replace(".265", "265");
    return name;
}

// A part's "yyyyMMddHHmmsszzz" stamp, which is in UTC.
QDateTime partTime(const QString &stamp)
{
    // Eight date digits and nine time digits; text of another length gives an invalid QDateTime,
    // which the caller has to test for.
    if (stamp.size() != 17)
        return {};
    // "20240131235959123" splits into "20240131" and "235959123", that is 23:59:59.123. A stamp of
    // zeros has no valid month and is refused below.
    const QDate date = QDate::fromString(stamp.left(8), "yyyyMMdd");
    const QTime time = QTime::fromString(stamp.mid(8), "HHmmsszzz");
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, QTimeZone::utc());
}

// Either character alone counts, since some servers end a header line at a bare line feed.
bool hasLineBreak(const QString &text)
{
    return text.contains('\r') || text.contains('\n');
}

} // namespace

ZTStreamParser::ZTStreamParser(const QString &scheme, const QString &host, const QString &port, const QString &fourth,
                               const QString &path, bool objectsOnly, const QString &codecName, bool loopMode,
                               QObject *owner)
    : m_owner(owner), m_scheme(scheme), m_host(host), m_port(port), m_fourth(fourth),
      m_codecName(rewriteCodecName(codecName)), m_path(path), m_objectsOnly(objectsOnly), m_loopMode(loopMode)
{
    // Lets the type travel in queued signal connections between threads.
    qRegisterMetaType<AVPixelFormat>("AVPixelFormat");
    m_rateTimer.start();
    // Nanoseconds divided by 100 give the 100 ns ticks that parseStreamBytes compares with the
    // rate window.
    m_windowStart = m_rateTimer.nsecsElapsed() / 100;
}

// Leaves the connection open: setConnection has to supply host and path before start, as
// runOneTransfer refuses to run without them.
ZTStreamParser::ZTStreamParser(QObject *owner) : m_owner(owner)
{
    m_rateTimer.start();
    m_windowStart = m_rateTimer.nsecsElapsed() / 100;
}

// The thread must have ended before this point. Nothing here waits for it, and Qt aborts the
// program when a running QThread is destroyed.
ZTStreamParser::~ZTStreamParser()
{
    if (isRunning())
        log("[ERROR] ", "] :: destruction :: still running");
    if (m_bpEvents.load() > 0 || m_bpDrops.load() > 0) {
        log("[WARN] ", QString("] :: back-pressure : %1 × 50ms waits sur %2 events, %3 frames droppées (timeout 2s)")
                           .arg(m_bpWaits.load())
                           .arg(m_bpEvents.load())
                           .arg(m_bpDrops.load()));
    }
    m_decoder.reset();
    log("[INFO] ", "] :: destruction done");
}

// Opens a bracket that the caller's text closes, which is why the messages begin with "]": label
// "cam" and text "] :: start" give "Stream parser [cam] :: start".
void ZTStreamParser::log(const char *level, const QString &text) const
{
    logMessage(QString::fromLatin1(level) + "Stream parser [" + QString::fromUtf8(m_label) + text);
}

// Only the path is guarded by a mutex. runOneTransfer reads the scheme, host and port without a
// lock, so call this while no transfer is being set up.
void ZTStreamParser::setConnection(const QString &scheme, const QString &host, const QString &port,
                                   const QString &fourth, const QString &path)
{
    m_scheme = scheme;
    m_host = host;
    m_port = port;
    m_fourth = fourth;
    setPath(path);
}

// May be called while the thread runs; the new path is used from the next transfer on.
void ZTStreamParser::setPath(const QString &path)
{
    QMutexLocker lock(&m_pathMutex);
    m_path = path;
}

QString ZTStreamParser::getPath() const
{
    QMutexLocker lock(&m_pathMutex);
    return m_path;
}

// Zero until a decoder exists.
size_t ZTStreamParser::decoderKeptPacketBytes() const
{
    return m_decoder ? m_decoder->kept_packet_bytes() : 0;
}

// Takes effect when the next transfer is set up; the proxy's URL gets the scheme of the stream.
void ZTStreamParser::setProxy(const QString &host, const QString &port, bool enabled)
{
    m_proxyHost = host;
    m_proxyPort = port;
    m_proxyEnabled = enabled;
}

// Clears a stop left over from the previous run, which would otherwise make onCurlProgress abort
// the new transfer.
void ZTStreamParser::start(QThread::Priority priority)
{
    // A running thread keeps its stop: this start does nothing to it.
    if (!isRunning())
        m_stop.store(false);
    QThread::start(priority);
}

// Only sets flags and returns at once. The thread sees the stop in the progress callback, the
// parse loop and the waiting loops; call forceStop as well to cut short a poll in progress.
void ZTStreamParser::threadStop(bool delete_after_reply)
{
    m_stop.store(true);
    m_deleteAfterReply.store(delete_after_reply);
    // A stop has to win over a pause: streamFinished handles the stop, and announces the deletion,
    // only when the pause flag is clear.
    if (m_pause.load())
        m_pause.store(false);
}

QString ZTStreamParser::statusText() const
{
    return QString("byte_cap=%1 img_cap=%2 firstframe=%3 stop=%4 pause=%5 err_count=%6")
        .arg(m_parts.bodyCapacity())
        .arg(m_parts.partCapacity())
        .arg(m_firstframe.load())
        .arg(m_stop.load() ? 1 : 0)
        .arg(m_pause.load() ? 1 : 0)
        .arg(err_count.load());
}

// Takes bytes, shows bits, in steps of 1024: 1,000,000 bytes are 8,000,000 bits, and 8,000,000 /
// 1,048,576 prints as "7.63 Mb".
QString ZTStreamParser::bitrateText(double bytes)
{
    double value = bytes * 8;
    QString unit = "b";
    if (value >= 1073741824.0) {
        value /= 1073741824.0;
        unit = "Gb";
    } else if (value >= 1048576.0) {
        value /= 1048576.0;
        unit = "Mb";
    } else if (value >= 1024.0) {
        value /= 1024.0;
        unit = "kb";
    }
    // With three significant digits 1012 would print as "1.01e+03"; the fourth digit keeps it
    // "1012".
    const int digits = (value > 1000 && value < 1024) ? 4 : 3;
    return QString("%1 %2").arg(QString::number(value, 'g', digits), unit);
}

// Attempts 0, 1, 2, 3, 4 give 0, 500, 1000, 2000, 4000 ms, and 5000 ms from the fifth on. An error
// page waits 3000 ms whatever the count.
int ZTStreamParser::restartDelay(int attempts, bool errorBody)
{
    if (errorBody)
        return 3000;
    if (attempts <= 0)
        return 0;
    if (attempts >= 5)
        return 5000;
    return 500 << (attempts - 1);
}

// --- thread body and transfer ---------------------------------------------

void ZTStreamParser::run()
{
    log("[INFO] ", "] :: start ");
    // The decoder outlives a run, so a restarted reader goes on with the one it has and does not
    // open its codec again.
    if (m_decoder) {
        log("[INFO] ", "] :: start :: decoder already created");
    } else {
        m_decoder = std::make_unique<VideoDecoder>();
        m_decoder->name = m_label.toStdString();
        m_decoder->set_scaler_quality(m_scalerQuality);
        // Without a codec name the decoder stays closed here, and openDecoderForContentType opens
        // it from the content type of the first part.
        if (!m_codecName.isEmpty())
            m_decoderOpen = m_decoder->open_codec(m_codecName.toUtf8().constData());
    }
    // m_stop is left alone: start() has already cleared it, and a stop requested between start()
    // and this line must still count.
    m_canDeleteSent = false;
    m_error.store(false);
    m_pause.store(false);

    // Negative only when the first transfer could not be opened. streamFinished has not run in
    // that case, so the end is announced below instead.
    if (getStream() >= 0)
        return;
    log("[ERROR] ", "] :: start :: failed to get stream");
    // destroyHandles may have announced the deletion from another thread meanwhile; the flag keeps
    // the signal from going out a second time.
    if (!m_canDeleteSent) {
        log("[INFO] ", "] :: start :: emit can delete");
        m_canDeleteSent = true;
        emit can_delete();
    }
}

int ZTStreamParser::getStream()
{
    // A looping reader reconnects for as long as it runs: here in a loop,
    // never by opening the next transfer from the end of the last one, which
    // would grow the thread's stack with every replay until it overflows.
    if (runOneTransfer() < 0)
        return -1;
    bool reconnected = false;
    // streamFinished returns true only for a loop that has not been stopped; in its other cases it
    // has already reported the end itself.
    while (streamFinished()) {
        if (runOneTransfer() < 0)
            break;
        reconnected = true;
    }
    if (reconnected)
        m_pause.store(false);
    return 1;
}

// Returns -1 when no transfer was opened and 1 after one has run, however it ended; a network
// error therefore shows only in the log and in what streamFinished does next.
int ZTStreamParser::runOneTransfer()
{
    // Taken once: the owner may give a new path while this transfer runs.
    const QString path = getPath();
    log("[INFO] ", "] :: get stream :: " + path);
    // Once deletion has been requested, no new connection may start.
    if (m_deleteAfterReply.load()) {
        log("[WARN] ", "] :: get stream :: could not get new stream, will be deleted");
        return -1;
    }
    // Only switches the mode on; a later path without the option does not switch it off here.
    if (path.contains("onlyobjframes=1"))
        m_objectsOnly = true;

    m_connected = false;
    m_lastShownTag.clear();
    m_tagRepeats = 0;
    m_connectionStart = QDateTime::currentMSecsSinceEpoch();
    m_error.store(false);
    m_responseHeaders.clear();
    // Put back after the parser's reset because openDecoderForContentType chooses the codec from
    // it.
    const QString contentType = m_parts.header(ContentType);
    resetParser();
    m_parts.header(ContentType) = contentType;

    // Nothing is inserted between port and path, so the path has to bring its own leading slash.
    const QString url = m_scheme + "://" + QString::fromLatin1(m_host.toLatin1()) + ":" + m_port + path;
    log("[INFO] ", "] :: get stream :: create url full :: " + url);
    if (m_host.isEmpty() || path.isEmpty()) {
        log("[ERROR] ", "] :: get stream :: url is empty");
        return -1;
    }
    // A line break in a request field would let it write its own headers.
    if (hasLineBreak(path) || hasLineBreak(m_host) || hasLineBreak(m_authToken)) {
        log("[ERROR] ", "] :: get stream :: refused :: line break in request field");
        return -1;
    }

    const bool secure = m_scheme.contains("https");
    // Set before the transfer exists: at 0 runTransferLoop would not enter its loop and
    // parseStreamBytes would ignore the data. It also tells destroyHandles that a transfer is
    // under way.
    m_runningHandles.store(1);
    CurlEasyPtr easy(curl_easy_init());
    CURL *curl = easy.get();
    if (!curl) {
        m_runningHandles.store(0);
        return -1;
    }
    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    // libcurl then refuses URLs of other schemes, such as file or ftp.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    if (secure) {
        curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 604800L);
        // Without this setting libcurl keeps its default certificate store.
        const QByteArray caFile = DeploymentSettings::value("tls/ca_file").toUtf8();
        if (!caFile.isEmpty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    }
    // libcurl does not copy a header list, so it has to live as long as the transfer; it moves
    // into a member below for that reason. Filled only when a token is sent, which the verbose
    // check relies on.
    CurlSlistPtr headerList;
    if (!m_authToken.isEmpty()) {
        if (secure) {
            headerList.reset(curl_slist_append(nullptr, ("x-auth-token: " + m_authToken).toUtf8().constData()));
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
        } else {
            log("[WARN] ", "] :: get stream :: access token not sent over plain http");
        }
    }
    QByteArray proxyBytes;
    if (m_proxyEnabled) {
        const QString proxy = m_scheme + "://" + QString::fromLatin1(m_proxyHost.toLatin1()) + ":" + m_proxyPort;
        proxyBytes = proxy.toUtf8();
        curl_easy_setopt(curl, CURLOPT_PROXY, proxyBytes.constData());
        log("[INFO] ", "] :: get stream :: create proxy url :: " + proxy);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &ZTStreamParser::onCurlWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &ZTStreamParser::onCurlHeader);
    // Response headers go straight into the member that checkErrorBody searches.
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &m_responseHeaders);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &ZTStreamParser::onCurlProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    // Progress calls are off by default, and without them a stop request would go unnoticed while
    // no data arrives.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // Keeps libcurl from using signals, which is required when transfers run on several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
    // No limit on the total time, since a live stream has no natural end. A dead one is caught by
    // the next two options: less than 1 byte per second for 15 seconds aborts it.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 0L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 15L);
    // Verbose output bypasses the log's masking: never with a token set.
    const QString version = Http_singleton::instance()->version();
    if ((version.contains(".DEV") || version.contains(".patch")) && !headerList)
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));

    {
        // forceStop reads m_multi from another thread under this mutex, so the handles become
        // visible only once they are fully set up.
        QMutexLocker lock(&m_handleMutex);
        m_curl = std::move(easy);
        m_headerList = std::move(headerList);
        m_multi.reset(curl_multi_init());
        curl_multi_add_handle(m_multi.get(), m_curl.get());
    }
    log("[INFO] ", "] :: get stream :: get data");
    // Runs without the handle mutex; holding it here would block forceStop, whose purpose is to
    // interrupt this very loop.
    runTransferLoop();

    if (m_connected)
        emit send_status_message("disconnecting");
    log("[INFO] ", QString("] :: get stream :: curl handle cleanup :: %1").arg(m_runningHandles.load()));
    {
        // The easy handle must leave the multi handle before either is freed, and the header list
        // goes last because the easy handle still points to it.
        QMutexLocker lock(&m_handleMutex);
        curl_multi_remove_handle(m_multi.get(), m_curl.get());
        m_multi.reset();
        m_curl.reset();
        m_headerList.reset();
    }
    return 1;
}

// Drives the single transfer until libcurl reports no running handle or an error. The callbacks,
// and with them all parsing and decoding, run inside curl_multi_perform.
void ZTStreamParser::runTransferLoop()
{
    while (m_runningHandles.load() != 0) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(m_multi.get(), &running);
        m_runningHandles.store(running);
        // Sleeps for up to 1000 ms, less when the socket becomes active or forceStop wakes it;
        // skipped once the transfer is over.
        if (mc == CURLM_OK && running != 0)
            mc = curl_multi_poll(m_multi.get(), nullptr, 0, 1000, nullptr);
        if (mc != CURLM_OK) {
            log("[INFO] ", "] :: get stream :: break after mc");
            break;
        }
        int pending = 0;
        while (CURLMsg *msg = curl_multi_info_read(m_multi.get(), &pending)) {
            if (msg->msg == CURLMSG_DONE)
                log("[INFO] ", QString("] :: get stream :: transfer completed :: %1").arg(int(msg->data.result)));
        }
    }
}

// Returning a number other than the bytes received makes libcurl abort the transfer, and bytes + 1
// differs even for an empty block. The bytes are parsed first, so a pause or error raised during
// parsing ends the transfer in this same call. A stop is left to onCurlProgress.
size_t ZTStreamParser::onCurlWrite(char *data, size_t size, size_t count, void *user)
{
    auto *self = static_cast<ZTStreamParser *>(user);
    const size_t bytes = size * count;
    self->parseStreamBytes(data, int(bytes));
    if (self->m_pause.load()) {
        self->log("[INFO] ", "] :: WriteMemoryCallback :: pause thread detected");
        return bytes + 1;
    }
    if (self->m_error.load()) {
        self->log("[INFO] ", "] :: WriteMemoryCallback :: stream error detected");
        return bytes + 1;
    }
    return bytes;
}

size_t ZTStreamParser::onCurlHeader(char *data, size_t size, size_t count, void *user)
{
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
    return size * count;
}

// A nonzero return aborts the transfer. libcurl calls this even while no data flows, so a silent
// connection can be stopped too.
int ZTStreamParser::onCurlProgress(void *user, qint64, qint64, qint64, qint64)
{
    auto *self = static_cast<ZTStreamParser *>(user);
    if (self->m_stop.load()) {
        self->log("[INFO] ", "] :: progress_callback :: stop thread detected");
        return 1;
    }
    if (self->m_error.load()) {
        self->log("[INFO] ", "] :: progress_callback :: stream error detected");
        return 1;
    }
    return 0;
}

// An HTML or plain text answer is taken for an error page, which lengthens the restart delay. The
// last Content-Type line decides: "text/html; charset=utf-8" sets the flag, a multipart type
// clears it, and without such a line it keeps its value.
void ZTStreamParser::checkErrorBody()
{
    if (m_responseHeaders.isEmpty())
        return;
    const QStringList lines = QString::fromLatin1(m_responseHeaders).split("\r\n");
    for (const QString &line : lines) {
        if (line.contains("Content-Type:", Qt::CaseInsensitive))
            m_errorBody =
                line.contains("text/html", Qt::CaseInsensitive) || line.contains("text/plain", Qt::CaseInsensitive);
    }
}

// True asks getStream for another transfer. False ends the run, after a stop, after a pause, or
// after a connection that ended by itself, for which a restart is requested from outside.
bool ZTStreamParser::streamFinished()
{
    log("[INFO] ", "] :: stream parsing finished");
    if (m_loopMode && !m_stop.load()) {
        if (m_bufferedMode) {
            // Armed before the marker goes out: a consumer may take it
            // and acknowledge at once, and that ack must not be lost.
            m_replayPending.store(true);
            // Travels through appendToQueue like a picture; its id, its "REPLAY" stamp and its fps
            // of -1 set it apart.
            auto marker = std::make_unique<Frame>();
            marker->set_frame_id(kReplayFrameId);
            marker->set_timestamp("REPLAY");
            marker->set_drawoverlay(QString());
            marker->set_fps(-1.0);
            appendToQueue(std::move(marker));
            waitReplayAck();
        } else {
            if (!m_owner.load())
                log("[ERROR] ", "] :: failed to send error");
            // Keeps a looping reader without a queue from reconnecting in a tight loop.
            QThread::msleep(1000);
        }
        // Stopped while waiting: no new transfer, the stop is handled below.
        if (!m_stop.load())
            return true;
    }

    // Both flags are read once, because other threads may change them while the branches below are
    // being tested.
    const bool stop = m_stop.load();
    const bool pause = m_pause.load();
    if (stop && !pause) {
        log("[INFO] ",
            QString("] :: stream parsing finished :: quit :: running handles :: %1").arg(m_runningHandles.load()));
        // A plain stop only ends the thread; the object stays and can be started again.
        if (m_deleteAfterReply.load()) {
            if (m_selfDelete.load()) {
                log("[INFO] ", "] :: stream parsing finished :: self delete");
                // Deleted once the thread has ended: the thread still runs
                // here, and destroying a running QThread aborts the program.
                connect(this, &QThread::finished, this, &QObject::deleteLater, Qt::UniqueConnection);
            } else {
                log("[INFO] ", "] :: stream parsing finished :: emit can delete");
                m_canDeleteSent = true;
                emit can_delete();
            }
        }
    } else if (!stop && !pause) {
        log("[INFO] ", "] :: stream parsing finished :: Stream Error");
        log("[INFO] ", QString("] :: stream parsing finished :: set restart parser :: running handles :: %1")
                           .arg(m_runningHandles.load()));
        // Neither stopped nor paused means that the connection was lost or the server closed it.
        restartWithBackoff();
    } else if (pause && !stop) {
        log("[INFO] ", QString("] :: stream parsing finished :: pause active :: running handles :: %1")
                           .arg(m_runningHandles.load()));
        // A paused reader gives its part buffers back and starts again with fresh frame numbers
        // and error count.
        m_parts.release();
        resetParser();
        m_bytesSinceLastFrame = 0;
        m_frameId = 1;
        err_count = 0;
        m_errorLimit = 100;
    }
    emit send_status_message("disconnected");
    return false;
}

// A connection that delivered a part and lasted at least 5 seconds clears the attempt count, so
// its loss is followed by an immediate restart; shorter ones in a row wait longer and longer.
void ZTStreamParser::restartWithBackoff()
{
    const qint64 elapsed = m_connectionStart > 0 ? QDateTime::currentMSecsSinceEpoch() - m_connectionStart : 0;
    if (m_connected && elapsed > 4999)
        m_restartAttempts = 0;
    // Computed before the count goes up, so the first restart has no delay unless an error page
    // came.
    const int delay = restartDelay(m_restartAttempts, m_errorBody);
    ++m_restartAttempts;
    if (delay == 0 || !m_owner.load()) {
        emit set_restart();
        return;
    }
    log("[INFO] ", QString("] :: stream parsing finished :: restart differe de %1ms :: tentative %2")
                       .arg(delay)
                       .arg(m_restartAttempts));
    // With this object as context the lambda runs in the thread the object belongs to, as the
    // reader's thread is about to end and runs no event loop. If the object is destroyed first,
    // the signal is not emitted.
    QTimer::singleShot(delay, this, [this] { emit set_restart(); });
}

// Only wakes the poll and sets no flag, so threadStop has to come first; otherwise the loop simply
// polls again. m_multi is null between transfers. curl_multi_wakeup is made to be called from
// another thread.
void ZTStreamParser::forceStop()
{
    QMutexLocker lock(&m_handleMutex);
    if (!m_multi)
        return;
    log("[INFO] ", "] :: force libcurl stop :: wakeup");
    curl_multi_wakeup(m_multi.get());
}

// Detaches the owner and ends the reader for good. While a transfer is under way, streamFinished
// announces the deletion when it ends; with none, can_delete goes out at once.
void ZTStreamParser::destroyHandles()
{
    log("[INFO] ", QString("] :: Destroy :: running handles :: %1").arg(m_runningHandles.load()));
    m_owner.store(nullptr);
    // Releases a thread that is sitting in waitReplayAck.
    if (m_replayPending.load())
        m_replayPending.store(false);
    if (!m_stop.load())
        threadStop(true);
    if (m_runningHandles.load() != 0) {
        log("[WARN] ", "] :: Destroy :: reply not finished yet");
        // Set here as well, since an earlier threadStop(false) would have left it off.
        m_deleteAfterReply.store(true);
        // A reader whose thread does not run opens no transfer whose end
        // could emit can_delete: end it here.
        if (!isRunning())
            announceCanDelete();
        return;
    }
    log("[INFO] ", "] :: Destroy :: emit can delete");
    m_canDeleteSent = true;
    emit can_delete();
}

// Used when no thread runs, so the object can be deleted directly instead of waiting for
// QThread::finished as streamFinished does.
void ZTStreamParser::announceCanDelete()
{
    if (m_selfDelete.load()) {
        log("[INFO] ", "] :: Destroy :: self delete");
        deleteLater();
        return;
    }
    log("[INFO] ", "] :: Destroy :: emit can delete");
    m_canDeleteSent = true;
    emit can_delete();
}

// Blocks the reader's thread, looking every 100 ms, until the consumer clears the pending flag or
// a stop comes. Both flags are down on return, so the next pass starts clean.
void ZTStreamParser::waitReplayAck()
{
    m_waitingForAck.store(true);
    while (m_replayPending.load() && !m_stop.load())
        QThread::msleep(100);
    m_replayPending.store(false);
    m_waitingForAck.store(false);
}

// Starts a new counting window: timer, window start and byte count go back together.
void ZTStreamParser::calc_network_fps()
{
    m_rateTimer.restart();
    m_windowStart = m_rateTimer.nsecsElapsed() / 100;
    m_networkByteCount = 0;
}

// A new window starts before the bytes are added, so they count towards the new one. handleFrame
// passes true here until the first frame has been delivered.
void ZTStreamParser::restart_network_fps(int frame_bytesReceived, bool is_keyframe)
{
    if (is_keyframe) {
        m_windowStart = m_rateTimer.nsecsElapsed() / 100;
        calc_network_fps();
    }
    m_networkByteCount += frame_bytesReceived;
}

// --- multipart parsing -----------------------------------------------------

void ZTStreamParser::resetParser()
{
    m_parts.reset();
}

// One network block may hold several parts or a piece of one; the parser keeps its state between
// calls.
void ZTStreamParser::parseStreamBytes(const char *bytes, int count)
{
    if (!bytes) {
        log("[ERROR] ", "] :: get stream :: buffer curl is null");
        return;
    }
    // Has to come before the parsing, because a block may end the connection and the restart delay
    // depends on its result.
    checkErrorBody();
    if (m_runningHandles.load() <= 0)
        return;

    m_bytesSinceLastFrame += count;
    if (m_rateTimer.nsecsElapsed() / 100 - m_windowStart >= kRateWindowTicks)
        calc_network_fps();

    int i = 0;
    // A stop or pause raised by a part leaves the rest of the block unread.
    while (i < count && !m_stop.load() && !m_pause.load()) {
        const MultipartParser::Step step = m_parts.step(bytes + i, count - i);
        i += step.consumed;
        onParserEvent(step.event);
        // handleDirectFrame counts the parts that fail to decode. At the limit the overlay text
        // changes and counting starts over; the connection stays open.
        if (!m_stop.load() && err_count >= m_errorLimit) {
            log("[INFO] ", "] :: read stream :: Too Much errors");
            m_parts.header(ZtTextoverlay) = "ERROR :: Corrupted frames";
            if (!m_owner.load())
                log("[ERROR] ", "] :: failed to send error");
            err_count = 0;
        }
    }
    if (count == 0 && !m_stop.load())
        QThread::msleep(100);
}

// Only a complete part goes on to handleFrame. For a refused length or a failed buffer there is
// just a log entry here; skipping the bytes is left to the parser.
void ZTStreamParser::onParserEvent(MultipartParser::Event event)
{
    using Event = MultipartParser::Event;
    const int size = m_parts.partSize();
    switch (event) {
    case Event::None:
        return;
    case Event::HeaderLineTooLong:
        log("[WARN] ", "] :: read stream :: header line too long, skipping part");
        return;
    case Event::PartLengthRefused: {
        const qint64 length = m_parts.refusedLength();
        log("[ERROR] ", QString("] :: read stream :: %1 :: %2")
                            .arg(length < 0 ? QStringLiteral("negative part length") : QStringLiteral("part too large"))
                            .arg(length));
        return;
    }
    case Event::BodyBufferFailed:
        log("[ERROR] ",
            QString("] :: read stream :: realloc m_byte_array failed for size %1").arg(m_parts.refusedLength()));
        return;
    case Event::BodyStarted:
        if (m_firstframe == 0)
            log("[INFO] ", QString("] :: read stream :: start to get data for first frame :: %1").arg(size));
        return;
    // Both events mark the end of a part, hence the shared log line below, but only the first has
    // a picture to handle.
    case Event::PartComplete:
    case Event::PartBufferFailed:
        break;
    }
    if (m_firstframe == 0)
        log("[INFO] ", QString("] :: read stream :: get data for first frame finished :: %1 / %1").arg(size));
    if (event == Event::PartBufferFailed) {
        log("[ERROR] ", QString("] :: read stream :: realloc m_buffer_image failed for size %1").arg(size));
        m_parts.trim();
        return;
    }
    m_taggedPart = false;
    handleFrame();
    // Handed over (the frame holds its own picture or copy): buffers grown
    // for one outsized part go back now, not when the reader goes.
    m_parts.trim();
}

// The queue is not owned. The link mutex is also held during an append, so once
// setFrameQueue(nullptr) returns, the reader no longer touches the old queue. The queue's own
// mutex stays as set before.
void ZTStreamParser::setFrameQueue(FrameQueue *queue)
{
    QMutexLocker link(&m_queueLink);
    m_frameQueue = queue;
}

void ZTStreamParser::setFrameQueue(FrameQueue *queue, QMutex *mutex)
{
    // Queue and mutex change under one lock, so that no append pairs the new queue with the old
    // mutex.
    QMutexLocker link(&m_queueLink);
    m_frameQueue = queue;
    m_queueMutex = mutex;
}

// Locks the link first and the queue's mutex second. A caller that already holds the queue's mutex
// would block itself here.
int ZTStreamParser::queuedFrames() const
{
    QMutexLocker link(&m_queueLink);
    if (!m_frameQueue)
        return 0;
    if (!m_queueMutex)
        return int(m_frameQueue->size());
    QMutexLocker lock(m_queueMutex);
    return int(m_frameQueue->size());
}

// Without a queue the frame is freed on return. A queue without a mutex receives a bare pointer,
// and deleting the frame becomes the consumer's task.
void ZTStreamParser::appendToQueue(std::unique_ptr<Frame> frame)
{
    QMutexLocker link(&m_queueLink);
    if (m_frameQueue && m_queueMutex)
        handOverFrame(std::move(frame), *m_frameQueue, *m_queueMutex);
    else if (m_frameQueue)
        m_frameQueue->push_back(frame.release());
}

// --- one part ----------------------------------------------------------------

void ZTStreamParser::handleFrame()
{
    // Rewrites an ISO date as the 17 digits that partTime reads, in UTC:
    // "2024-01-31T12:00:00.250+01:00" becomes "20240131110000250". A date that does not read
    // leaves the Timestamp header as it came.
    if (!m_parts.header(Datetime).isEmpty()) {
        QDateTime when = QDateTime::fromString(m_parts.header(Datetime), Qt::ISODateWithMs);
        if (!when.isValid())
            when = QDateTime::fromString(m_parts.header(Datetime), Qt::ISODate);
        if (when.isValid())
            m_parts.header(Timestamp) = when.toUTC().toString("yyyyMMddHHmmsszzz");
    }
    // A two-byte part announced with size "null" holds no picture. The tag keeps handleDirectFrame
    // from counting it as a decoding error.
    if (m_parts.partSize() == 2 && m_parts.header(Framesize) == "null" && m_parts.header(Frametag).isEmpty())
        m_parts.header(Frametag) = "PAUSE";

    const QString tag = m_parts.header(Frametag);
    if (!tag.isEmpty() && !tag.contains("PAUSE")) {
        const QString shown = tag.toLower() == "noobjects" ? QString("NO ACTIVITY") : tag;
        // A tag usually comes with many parts in a row, so after the first one only each hundredth
        // repeat is logged.
        if (shown == m_lastShownTag) {
            ++m_tagRepeats;
            if (m_tagRepeats % 100 == 0)
                log("[INFO] ", QString("] :: frametag '%1' :: idem x%2").arg(shown).arg(m_tagRepeats));
        } else {
            m_lastShownTag = shown;
            m_tagRepeats = 0;
            log("[INFO] ",
                QString("] :: frametag '%1' → affichage '%2' :: ts %3").arg(tag, shown, m_parts.header(Timestamp)));
        }
        if (!m_owner.load())
            log("[ERROR] ", "] :: failed to send error");
        m_taggedPart = true;
    }

    // Decided before the first frame only: a stream that announces no frame rate cannot be played
    // at a pace, so it leaves buffered mode. A looped stream then also reconnects after a plain
    // one-second wait instead of a replay marker.
    if (m_bufferedMode && m_firstframe == 0) {
        const QString fps = m_parts.header(Fps);
        if (fps.isEmpty() || fps == " 0.00") {
            log("[INFO] ", "] :: send stop display thread " + fps);
            if (!m_owner.load())
                log("[ERROR] ", "] :: failed to stop display thread");
            m_bufferedMode = false;
        }
    }
    // Connected means that a whole part has arrived, not merely that the server answered;
    // restartWithBackoff relies on this.
    if (!m_connected) {
        m_connected = true;
        emit send_status_message("connected");
    }
    restart_network_fps(m_bytesSinceLastFrame, m_firstframe == 0);
    m_bytesSinceLastFrame = 0;

    if (openDecoderForContentType()) {
        // Raw mode uses the queue as well, even after buffered mode has been switched off.
        if (m_bufferedMode || m_rawMode)
            queueBufferedFrame();
        else
            handleDirectFrame();
    }
    // The tag belongs to this part alone; cleared only now because both handlers above still read
    // it.
    if (!m_parts.header(Frametag).isEmpty())
        m_parts.header(Frametag).clear();
    m_frameId = nextFrameId(m_frameId);
}

// Makes sure the open decoder fits the part's content type, replacing it when the stream changes
// codec. False means that no decoder could be opened and the reader has been told to stop.
bool ZTStreamParser::openDecoderForContentType()
{
    if (m_decoderOpen && !m_parts.header(ContentType).isEmpty()) {
        m_parts.header(ContentType).remove("frame/");
        const QString current = QString::fromStdString(m_decoder->get_codec_name());
        // An exact comparison: "frame/h264" is cut to "h264" and must equal the decoder's own
        // codec name, otherwise a new decoder is built.
        if (m_parts.header(ContentType).toUtf8() != current.toUtf8()) {
            log("[INFO] ",
                "] :: current decoder codec " + current + " different from content type " + m_parts.header(ContentType));
            m_decoder = std::make_unique<VideoDecoder>();
            m_decoder->set_scaler_quality(m_scalerQuality);
            m_decoderOpen = false;
        }
    }
    if (m_decoderOpen)
        return true;
    log("[INFO] ", "] :: decoder not open, try with content type " + m_parts.header(ContentType));
    // Needed again because the block above is skipped while no decoder is open.
    m_parts.header(ContentType).remove("frame/");
    if (!m_decoder)
        m_decoder = std::make_unique<VideoDecoder>();
    m_decoderOpen = m_decoder->open_codec(m_parts.header(ContentType).toUtf8().constData());
    if (m_decoderOpen)
        return true;
    log("[ERROR] ", "] :: decoder failed to open");
    m_parts.header(ZtTextoverlay) = "failed to open decoder";
    if (!m_owner.load())
        log("[ERROR] ", "] :: failed to send error");
    // Stops without asking for deletion, so the owner keeps the object.
    threadStop(false);
    return false;
}

// Waits while the consumer's queue is over its threshold; false when the
// frame is to be dropped. Key frames never wait.
bool ZTStreamParser::waitForQueueRoom(bool keyFrame)
{
    const int threshold = m_queueThreshold.load();
    // A threshold of zero or less turns waiting off. Key frames pass because the pictures after
    // them cannot be decoded without them.
    if (threshold <= 0 || keyFrame)
        return true;
    int waits = 0;
    // This wait happens inside libcurl's write callback, so no more data is read meanwhile and the
    // sender is slowed down too.
    while (queuedFrames() > threshold && !m_stop.load() && !m_pause.load() && !m_error.load() &&
           waits < kMaxBackPressureWaits) {
        QThread::msleep(50);
        ++waits;
        m_bpWaits.fetch_add(1);
    }
    if (waits > 0)
        m_bpEvents.fetch_add(1);
    // Dropped only after the full 2 s with the queue still too long; a wait cut short by a stop,
    // pause or error keeps the frame.
    if (waits == kMaxBackPressureWaits && queuedFrames() > threshold) {
        m_bpDrops.fetch_add(1);
        return false;
    }
    return true;
}

void ZTStreamParser::queueBufferedFrame()
{
    const bool keyFrame = m_parts.header(Keyframe) == "1";
    const bool keep = waitForQueueRoom(keyFrame);

    auto frame = std::make_unique<Frame>();
    // Raw copy mode passes the encoded bytes on without touching the decoder.
    if (m_rawMode && m_rawCopy) {
        frame->set_data(partBytes(), m_parts.partSize());
    } else {
        // Decoded even when the frame will be dropped, since later pictures may be predicted from
        // this one.
        AVFrame *picture = m_decoder->decode_frame(partBytes(), m_parts.partSize(), false);
        frame->set_codec_width(m_decoder->get_width());
        frame->set_codec_height(m_decoder->get_height());
        frame->set_is_keyframe(m_decoder->is_keyframe());
        frame->set_avframe(picture);
        frame->set_width(m_decoder->get_width());
        frame->set_height(m_decoder->get_height());
        frame->set_pix_fmt(m_decoder->get_pix_fmt());
        if (m_firstframe == 0 && m_parts.header(Timestamp) == "00000000000000000") {
            if (m_owner.load())
                m_decoder->decode_frame(partBytes(), m_parts.partSize(), true);
            else
                log("[ERROR] ", "] :: failed to setup codec size");
        }
    }

    const QDateTime utc = partTime(m_parts.header(Timestamp));
    frame->set_frame_id(m_frameId);
    // A stamp that does not read gives an empty text and -1 milliseconds.
    frame->set_timestamp(utc.isValid() ? utc.toString("yyyy-MM-dd HH:mm:ss.zzz").toUtf8().constData() : "");
    frame->set_timestamp_ms(utc.isValid() ? utc.toMSecsSinceEpoch() : -1);
    frame->set_drawoverlay(m_parts.header(ZtDrawoverlay));
    bool ok = false;
    // Trimmed because the value may come padded, as in " 25.00"; text that is not a number counts
    // as 0.
    const double fps = m_parts.header(Fps).trimmed().toDouble(&ok);
    frame->set_fps(ok ? fps : 0.0);
    frame->set_frametag(m_parts.header(Frametag));
    frame->filled = true;

    // Leaves before m_firstframe is set, so a dropped frame does not pass for the first one
    // delivered.
    if (!keep)
        return; // decoded, and dropped
    appendToQueue(std::move(frame));
    m_firstframe = 1;
}

// Decodes at once and queues nothing. Failures add up only when they follow one another, as a
// decoded picture or a tagged part sets the count back to zero.
void ZTStreamParser::handleDirectFrame()
{
    AVFrame *picture = m_decoder->decode_frame(partBytes(), m_parts.partSize(), true);
    const int w = m_decoder->get_width();
    const int h = m_decoder->get_height();
    if (!picture) {
        if (m_parts.header(Frametag).isEmpty())
            ++err_count;
        else
            err_count = 0;
        return;
    }
    // -1 stands for no size known yet.
    if (m_lastCodecWidth == -1 || m_lastCodecHeight == -1) {
        m_lastCodecWidth = w;
        m_lastCodecHeight = h;
    }
    // True for the first picture and whenever a valid size differs from the last one.
    if (m_firstframe == 0 || (w > 0 && h > 0 && (w != m_lastCodecWidth || h != m_lastCodecHeight))) {
        if (!m_owner.load())
            log("[ERROR] ", "] :: failed to setup codec size");
        m_lastCodecWidth = w;
        m_lastCodecHeight = h;
    }
    if (!m_owner.load())
        log("[ERROR] ", "] :: failed to send decoded frame");
    else if (m_firstframe == 0)
        log("[INFO] ", "] :: read stream :: send frame to display :: " + m_parts.header(Timestamp));
    m_lastCodecWidth = w;
    m_lastCodecHeight = h;
    m_firstframe = 1;
    err_count = 0;
}
