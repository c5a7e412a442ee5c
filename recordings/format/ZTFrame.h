#pragma once

#include <QString>
#include <QtGlobal>

// One entry of a recording's frame index (.ztseek / .ztaudioseek): where a
// packet lies in its data file and what it is. A plain value, held in
// QList<ZTFrame>. Sizes and offsets are 32-bit: the index parser refuses
// entries that would lie past 2,147,483,647 bytes (see ZTFrameIndex.h).
class ZTFrame
{
public:
    // "yyyyMMddHHmmsszzz", local time.
    QString get_timestamp() const { return m_timestamp; }
    void set_timestamp(const QString &value) { m_timestamp = value; }

    // The stream field without "video" / "audio" ("1" for "video1").
    QString get_stream_id() const { return m_streamId; }
    void set_stream_id(const QString &value) { m_streamId = value; }

    // FFmpeg decoder name ("libx264", "hevc", ...) or the raw codec text,
    // depending on the reader (see ZTFrameIndex::Options::mapDecoderNames).
    QString get_decoder_name() const { return m_decoderName; }
    void set_decoder_name(const QString &value) { m_decoderName = value; }

    // "WxH" of a video line; empty for audio.
    QString get_size_text() const { return m_sizeText; }
    void set_size_text(const QString &value) { m_sizeText = value; }

    // "1" for a key frame; empty for audio.
    QString get_keyframe() const { return m_keyframe; }
    void set_keyframe(const QString &value) { m_keyframe = value; }

    // The .ztvideo / .ztaudio file holding the entry's bytes.
    QString get_file_path() const { return m_filePath; }
    void set_file_path(const QString &value) { m_filePath = value; }

    QString get_camera_name() const { return m_cameraName; }
    void set_camera_name(const QString &value) { m_cameraName = value; }

    // "video" or "audio".
    QString get_kind() const { return m_kind; }
    void set_kind(const QString &value) { m_kind = value; }

    // 1: to be used; 0: outside a requested time range.
    qint32 get_valid() const { return m_valid; }
    void set_valid(qint32 value) { m_valid = value; }

    qint32 get_size() const { return m_size; }
    void set_size(qint32 value) { m_size = value; }

    qint32 get_offset() const { return m_offset; }
    void set_offset(qint32 value) { m_offset = value; }

    bool operator==(const ZTFrame &other) const = default;

private:
    QString m_timestamp;
    QString m_streamId;
    QString m_decoderName;
    QString m_sizeText;
    QString m_keyframe;
    QString m_filePath;
    QString m_cameraName;
    QString m_kind;
    qint32 m_valid = 0;
    qint32 m_size = 0;
    qint32 m_offset = 0;
};
