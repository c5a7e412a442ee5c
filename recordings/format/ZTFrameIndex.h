#pragma once

#include "recordings/format/CameraNameTable.h"
#include "recordings/format/ZTFrame.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>

class QIODevice;

// The frame index files (.ztseek for video, .ztaudioseek for audio) and the
// rules by which every reader turns them into ZTFrame entries. Both readers
// of the program (the playback engine and the recording file reader) call
// this code with their own Options; nothing here keeps state, so any thread
// may call it.
//
// Index format: UTF-8 text, one entry per line, LF line ends (CR LF read the
// same), fields separated by ":":
//   video  stamp:video<id>:<codec>:<W>x<H>:<key 1|0>:<size>   (>= 6 fields)
//   audio  stamp:audio<id>:<codec>:<size>                    (>= 4 fields)
// stamp is "yyyyMMddHHmmsszzz", local time. The data file (.ztvideo /
// .ztaudio) is the plain concatenation of the entries in index order, so an
// entry's offset is the sum of the sizes of all earlier accepted lines of the
// same index, whatever their stream.
//
// A line is accepted when field 0 is a valid stamp and it has enough fields;
// other lines are dropped silently and add nothing to the offsets. Sizes are
// summed in 64 bits: a line whose bytes would end past 2,147,483,647 (the
// 32-bit offsets of ZTFrame) is refused together with every line after it
// (their bytes would all lie past that limit too), and Content::offsetLimit
// is set. A line with a negative size is dropped like a malformed one.
//
// How to read a whole index the way the playback engine does:
//
//     const auto content = ZTFrameIndex::read(path, ZTFrameIndex::Options::playbackEngine());
//     if (!content.opened) return {};                 // no extension / cannot open: no signal
//     QList<ZTFrame> frames = ZTFrameIndex::select(content.entries, requestedId, false);
//     const QString detected = ZTFrameIndex::detectStreamId(content.streamIds, requestedId);
//     emit send_available_videostream(content.streamIds);
//
// The engine's options: whole file read and split at LF, pieces trimmed and
// empty ones skipped; codec texts mapped to decoder names at parse time
// (decoderNameFor); an empty stream id left out of streamIds; data path of
// the entries from resolvePaths (the .ztvideo / .ztaudio twin).
//
// How to read with 512-byte lines the way the recording file reader does:
//
//     auto opts = ZTFrameIndex::Options::recordingReader(listedDataPath, &cameraTable, &stopFlag);
//     auto content = ZTFrameIndex::read(listedDataPath, opts);
//     if (!content.opened) { ...log "Error Opening Seek File", end the pass... }
//     // set each entry's valid field by the requested time range here
//     const QString detected = ZTFrameIndex::detectStreamId(content.streamIds, streamId);
//     if (!detected.isEmpty()) streamId = detected;   // adopted at once
//     frames += ZTFrameIndex::select(content.entries, streamId, true);
//
// The reader's options: lines read through a 512-byte buffer (at most 511
// bytes up to and including an LF; a longer line arrives in pieces, each a
// line of its own), not trimmed (numbers still read with white space
// ignored), polling the stop flag between lines; codec texts kept raw (map
// the first selected entry with decoderNameFor when opening the decoder); an
// empty stream id kept in streamIds; every entry's data path is the listed
// path; entries named from the camera table.
//
// Stream ids: the stream field without "video" (video lines) or "audio"
// (audio lines). An entry is selected for a requested id R when its id
// contains R (case-sensitive substring: R "1" selects 1, 10 and 21; an empty
// R selects all). When R is not among the ids found and at least one was
// found, the first id found (with every "video" and "audio" removed) is the
// detected id; detectStreamId returns it, or an empty text otherwise.
class ZTFrameIndex
{
public:
    enum class Kind { None, Video, Audio };

    // Which index to read for a listed path and which data file its entries
    // live in. The first extension that the path contains (as text,
    // case-sensitive, anywhere in it) decides: ".ztvideo", ".ztseek",
    // ".ztaudioseek", ".ztaudio". The other path is made by replacing every
    // occurrence in the whole path (folder names included).
    struct Paths
    {
        Kind kind = Kind::None;
        QString indexPath;
        QString dataPath;
    };
    static Paths resolvePaths(const QString &listedPath);

    enum class LineMode {
        WholeFileTrimmed, // playback engine
        Buffered512,      // recording file reader
    };

    struct Options
    {
        LineMode lineMode = LineMode::WholeFileTrimmed;
        // Video codec texts become FFmpeg decoder names while parsing; audio
        // codec texts are always kept as they stand.
        bool mapDecoderNames = true;
        // Whether an empty stream id counts as a stream id found.
        bool keepEmptyStreamId = false;
        // Data path of every entry; empty: Paths::dataPath.
        QString dataPath;
        // Names the entries; without a table (or without a non-empty name
        // for the id) the name is "CAMERA <id text>".
        const CameraNameTable *cameraNames = nullptr;
        // Polled between lines; when it is set the parse ends with what it
        // has read so far.
        const std::atomic<bool> *stop = nullptr;

        static Options playbackEngine();
        static Options recordingReader(const QString &listedDataPath, const CameraNameTable *names,
                                       const std::atomic<bool> *stop);
    };

    struct Content
    {
        // false when the path has none of the four extensions or the index
        // cannot be opened; nothing else is filled then.
        bool opened = false;
        Kind kind = Kind::None;
        QString indexPath;
        // Every accepted line, in index order, with its offset, valid = 1.
        QList<ZTFrame> entries;
        // Stream ids of the accepted lines, first appearance first, no
        // repeats.
        QStringList streamIds;
        // Lines were refused because their bytes would end past 2 GiB.
        bool offsetLimit = false;
    };

    // Resolves the paths, opens the index and parses it.
    static Content read(const QString &listedPath, const Options &options);
    // Parses an index already open for reading; paths.kind must be Video or
    // Audio. Content::opened is set.
    static Content parse(QIODevice &index, const Paths &paths, const Options &options);
    static Content parse(const QByteArray &indexText, const Paths &paths, const Options &options);

    // Entries whose stream id contains streamId; with validOnly, only those
    // whose valid field is 1.
    static QList<ZTFrame> select(const QList<ZTFrame> &entries, const QString &streamId, bool validOnly);
    // See the class comment; empty when there is nothing to detect.
    static QString detectStreamId(const QStringList &streamIdsFound, const QString &requested);

    // "264" libx264, "MPEG4" mpeg4, "265" hevc, "aac" aac, else mjpeg
    // (case-sensitive substring tests in that order).
    static QString decoderNameFor(const QString &codecText);
    // Display name of the camera of an index or data file (see Options).
    // Empty when the file name's id text is empty.
    static QString cameraNameFor(const QString &path, const CameraNameTable *names);

    // A "yyyyMMddHHmmsszzz" stamp (17 digits) as local date and time;
    // invalid when unreadable.
    static QDateTime parseStamp(QStringView stamp);
    // Milliseconds since the epoch of such a stamp; -1 when unreadable.
    static qint64 stampToMsecs(QStringView stamp);

    static constexpr qint64 kMaxOffset = 2147483647;
};
