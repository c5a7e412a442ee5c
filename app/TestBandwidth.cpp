/*
 * Downloads one fixed file with libcurl, throws the data away and writes size, time and speed as
 * one line through the owner. run() blocks its thread for the whole transfer, and m_running turns
 * away a second call meanwhile, so each way out of run() has to clear it. Figures that are zero or
 * unavailable become empty fields in the line.
 */
#include "app/TestBandwidth.h"

#include "app/AnalyseTools.h"
#include "app/base/DeploymentSettings.h"
#include "app/base/Logging.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace {

using CurlEasy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// The probe may run on the GUI thread: it must never hold it for long.
constexpr long kConnectTimeoutSeconds = 10;
// Covers the whole request, connecting included, and so bounds how long run() can block in the
// transfer.
constexpr long kTransferTimeoutSeconds = 60;

// Must report the full size as handled, or curl aborts the transfer with a write error. Without a
// callback curl would write the data to standard output.
size_t discardData(char *, size_t size, size_t count, void *)
{
    return size * count;
}

QString bytesPart(curl_off_t bytes)
{
    return bytes > 0 ? QString::number(qint64(bytes)) + " bytes" : QString();
}

// Whole kilobytes, rounded down: 262144 gives "256 kbyte/sec.", and 1000 gives "0 kbyte/sec.".
QString speedPart(curl_off_t bytesPerSecond)
{
    return bytesPerSecond > 0 ? QString::number(qint64(bytesPerSecond / 1024)) + " kbyte/sec." : QString();
}

} // namespace

TestBandwidth::TestBandwidth(AnalyseTools *owner) : m_owner(owner) {}

TestBandwidth::~TestBandwidth()
{
    logText("[INFO] Test Bandwidth :: destroy ");
}

// The remainder is padded to six digits to keep its place value: 1050000 gives "1.050000 sec", not
// "1.50000 sec".
QString TestBandwidth::formatTime(qint64 microseconds)
{
    if (microseconds <= 0)
        return {};
    return QString("%1.%2 sec").arg(microseconds / 1000000).arg(microseconds % 1000000, 6, 10, QChar('0'));
}

void TestBandwidth::run()
{
    if (m_url.isEmpty() || m_running)
        return;
    m_running = true;

    const QByteArray target = (m_url + "/lib/256k.bytes").toUtf8();
    CurlEasy curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        m_running = false;
        return;
    }
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl.get(), CURLOPT_URL, target.constData());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discardData);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);
    // Keeps curl from using signals for its timeouts, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    const QByteArray caFile = DeploymentSettings::value("tls/ca_file").toUtf8();
    if (!caFile.isEmpty())
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO, caFile.constData());
    // Keeps the parsed certificate store for 604800 seconds, which is 7 days.
    if (target.contains("https"))
        curl_easy_setopt(curl.get(), CURLOPT_CA_CACHE_TIMEOUT, 604800L);

    const CURLcode result = curl_easy_perform(curl.get());
    if (result != CURLE_OK) {
        fprintf(stderr, "Error while fetching '%s' : %s\n", target.constData(),
                errorText[0] ? errorText : curl_easy_strerror(result));
        m_running = false;
        return;
    }

    curl_off_t bytes = 0, micros = 0, speed = 0;
    if (curl_easy_getinfo(curl.get(), CURLINFO_SIZE_DOWNLOAD_T, &bytes) != CURLE_OK)
        bytes = 0;
    if (curl_easy_getinfo(curl.get(), CURLINFO_TOTAL_TIME_T, &micros) != CURLE_OK)
        micros = 0;
    if (curl_easy_getinfo(curl.get(), CURLINFO_SPEED_DOWNLOAD_T, &speed) != CURLE_OK)
        speed = 0;
    if (m_owner) {
        m_owner->writeLine(QString("[INFO] Bandwidth Usage [ DATA %1 / TIME %2 / SPEED %3 ]")
                               .arg(bytesPart(bytes), formatTime(micros), speedPart(speed)));
    }
    // libcurl's global state stays: other threads may be using it.
    m_running = false;
}
