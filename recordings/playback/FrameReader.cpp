#include "recordings/playback/FrameReader.h"

#include "app/base/Logging.h"
#include "media/FFmpegCompat.h"
#include "media/VideoDecoder.h"
#include "recordings/reading/EntryBytes.h"

#include <algorithm>
#include <chrono>

namespace {

qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

FrameReader::FrameReader() = default;
FrameReader::~FrameReader() = default;

bool FrameReader::openDecoder(const QString &decoder_name)
{
    logMessage(QStringLiteral("[INFO] ZTStream read & control :: init decoder for codec ") + decoder_name);
    releaseRuns();
    m_decoder = std::make_unique<VideoDecoder>();
    applyScalerSettings();
    m_decoderOpen = false;
    if (!decoder_name.isEmpty()) {
        const std::string name = decoder_name.toStdString();
        // A failed opening is tried once more: the engine's contract, kept.
        m_decoderOpen = m_decoder->open_codec(name) || m_decoder->open_codec(name);
    }
    return m_decoderOpen;
}

void FrameReader::applyScalerSettings()
{
    if (!m_decoder)
        return;
    if (m_displayWidth > 0 && m_displayHeight > 0) {
        m_decoder->set_scaler_quality(SWS_BICUBIC);
        m_decoder->set_output_size(m_displayWidth, m_displayHeight, m_keepAspect);
    } else {
        m_decoder->set_scaler_quality(SWS_SPLINE);
    }
}

bool FrameReader::setDisplaySize(int width, int height, bool keep_aspect)
{
    if (width <= 0 || height <= 0)
        return false;
    if (width == m_displayWidth && height == m_displayHeight && keep_aspect == m_keepAspect)
        return false;
    m_displayWidth = width;
    m_displayHeight = height;
    m_keepAspect = keep_aspect;
    releaseRuns();
    return true;
}

bool FrameReader::openDataFile(const QString &path)
{
    if (m_dataPath == path && m_dataFile.isOpen())
        return true;
    closeDataFile();
    m_dataFile.setFileName(path);
    if (!m_dataFile.open(QIODevice::ReadOnly)) {
        logMessage(QStringLiteral("[WARN] read frame :: cannot open data file ") + path);
        m_dataPath.clear();
        return false;
    }
    m_dataPath = path;
    return true;
}

void FrameReader::closeDataFile()
{
    if (m_dataFile.isOpen())
        m_dataFile.close();
    m_dataPath.clear();
}

bool FrameReader::checkEntry(const QList<ZTFrame> &frames, int index, const QString &stream) const
{
    if (index < 0) {
        logMessage(QStringLiteral("[WARN] read frame :: invalid index"));
        return false;
    }
    if (frames.isEmpty()) {
        logMessage(QStringLiteral("[WARN] read frame :: framelist empty"));
        return false;
    }
    if (index >= frames.size()) {
        logMessage(QStringLiteral("[WARN] read frame :: index out of bounds"));
        return false;
    }
    const QString &got = frames.at(index).get_stream_id();
    if (got != stream) {
        logMessage(QStringLiteral("[WARN] read frame :: frame stream mismatch. want=") + stream +
                   QStringLiteral(" got=") + got);
        return false;
    }
    return true;
}

bool FrameReader::readPacket(const ZTFrame &entry)
{
    const EntryBytes packet = EntryBytes::read(m_dataFile, entry.get_offset(), entry.get_size(), m_packet);
    if (!packet.seeked) {
        logMessage(QStringLiteral("[WARN] read frame :: seek failed"));
        return false;
    }
    if (packet.got < entry.get_size()) {
        logMessage(QStringLiteral("[WARN] read frame :: short read %1 / %2").arg(packet.got).arg(entry.get_size()));
        return false;
    }
    return true;
}

AVFrame *FrameReader::decode(const QList<ZTFrame> &frames, int index, const QString &stream, bool convert, bool *fed)
{
    *fed = false;
    if (!checkEntry(frames, index, stream))
        return nullptr;
    const ZTFrame &entry = frames.at(index);
    if (!openDataFile(entry.get_file_path()))
        return nullptr;
    m_lastReadIndex = index;
    if (!readPacket(entry))
        return nullptr;

    if (!m_decoder || QString::fromStdString(m_decoder->get_codec_name()) != entry.get_decoder_name()) {
        logMessage(QStringLiteral("[INFO] read frame :: decoder change/open to ") + entry.get_decoder_name());
        m_decoder.reset();
        openDecoder(entry.get_decoder_name());
    }
    if (!m_decoderOpen) {
        logMessage(QStringLiteral("[WARN] read frame :: decoder not open"));
        return nullptr;
    }
    *fed = true;
    m_lastFed = index;
    return m_decoder->decode_frame(reinterpret_cast<const uint8_t *>(m_packet.constData()), int(m_packet.size()),
                                   convert);
}

AVFrame *FrameReader::read(const QList<ZTFrame> &frames, int index, const QString &stream, bool *fed)
{
    AVFrame *picture = decode(frames, index, stream, true, fed);
    // A read outside the runs: no kept run goes on from where it left the
    // decoder.
    m_lastFed = -1;
    return picture;
}

bool FrameReader::decodedKey() const
{
    return m_decoder && m_decoder->is_keyframe();
}

// Backward ticks and steps in the same run take their picture from the kept
// run, or from the run before it when backward play has decoded that one
// ahead. Only the shown picture is converted for the view.
const AVFrame *FrameReader::showRun(const QList<ZTFrame> &frames, const QString &stream, int key, int target,
                                    bool *key_frame)
{
    if (!m_run.picture(key, target) && m_earlier.key() == key) {
        std::swap(m_run, m_earlier);
        m_earlier.clear();
    }
    if (m_run.picture(key, target)) {
        // As the reads of the run would have left it.
        m_lastReadIndex = target;
    } else {
        const bool goOn = m_run.key() == key && m_run.last() == m_lastFed && target > m_lastFed;
        int next = goOn ? m_lastFed + 1 : key;
        if (!goOn)
            m_run.start(key);
        for (; next <= target; ++next) {
            bool fed = false;
            m_run.keep(next, decode(frames, next, stream, false, &fed));
        }
    }
    notePeak();
    const AVFrame *kept = m_run.picture(key, target);
    if (!kept || !m_decoder)
        return nullptr;
    *key_frame = ff::frameIsKey(kept);
    return m_decoder->convert_frame(kept);
}

// Backward play at rate -1 spends what is left of half a tick interval on
// the run before the shown one, so that crossing into it costs no long tick
// (which would make the next tick skip frames). The shown run's pictures are
// all kept, so the decoder is free to move on.
void FrameReader::decodeAhead(const QList<ZTFrame> &frames, const QString &stream, int earlier, int shown_key,
                              qint64 start_ns, qint64 budget_ns)
{
    if (shown_key <= 0 || m_run.key() != shown_key || earlier < 0)
        return;
    if (m_earlier.key() != earlier || m_earlier.last() != m_lastFed) {
        if (m_earlier.key() == earlier && m_earlier.last() == shown_key - 1)
            return; // complete
        m_earlier.start(earlier);
    }
    for (int next = m_earlier.last() < earlier ? earlier : m_earlier.last() + 1;
         next < shown_key && steadyNowNs() - start_ns < budget_ns; ++next) {
        bool fed = false;
        m_earlier.keep(next, decode(frames, next, stream, false, &fed));
        if (!fed)
            m_lastFed = -1; // the run goes on only from a fed entry
    }
    notePeak();
}

void FrameReader::releaseRuns()
{
    m_run.clear();
    m_earlier.clear();
    m_lastFed = -1;
}

void FrameReader::notePeak()
{
    m_keptPeak = std::max(m_keptPeak, m_run.bytes() + m_earlier.bytes());
}
