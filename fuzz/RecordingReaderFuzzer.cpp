// The recording reader's entry reads: the input is an index, a zero byte and
// the data file. Every block read whole lies inside its data file, has the
// size its entry gives and comes from the file that was listed.

#include "fuzz/FuzzSupport.h"
#include "recordings/reading/ZTAudioVideoFileReader.h"

#include <QFileInfo>

namespace {

// Feeds one fuzz input to ZTAudioVideoFileReader twice, as a video and as an audio recording, and
// compares the blocks read with the bytes written to disk. The entry point splits the input;
// readAll() writes the two halves, lists the index with readSeekFile() and then reads entries by
// position. kMaxReads bounds the reads per listing, however many entries the index yields.
constexpr int kMaxReads = 64;

void readAll(const QString &dataPath, const QString &indexPath, const QByteArray &index, const QByteArray &data)
{
    if (!fuzz::writeFile(indexPath, index) || !fuzz::writeFile(dataPath, data))
        fuzz::fail(__FILE__, __LINE__, "cannot write the recording");
    const QList<QFileInfo> files{QFileInfo(dataPath)};
    ZTAudioVideoFileReader reader(files, "1");
    reader.rawMode = true;
    const QList<ZTFrame> entries = reader.readSeekFile(files, "1", {}, {}, false);
    // A negative frameCount() counts as an empty list.
    FUZZ_CHECK(entries.size() == std::max(0, reader.frameCount()), "entry count differs from the list");
    for (int i = 0; i < std::min<int>(kMaxReads, int(entries.size())); ++i) {
        const ZTFrame entry = reader.frameAt(i);
        FUZZ_CHECK(entry.get_file_path() == dataPath, "entry of another file");
        FUZZ_CHECK(entry.get_size() >= 0 && entry.get_offset() >= 0, "negative size or offset");
        if (!reader.readFrame(false, i, reader.streamId())) {
            // A failed read must leave no block when the entry's stream id contains the reader's;
            // for entries of other streams a leftover block is accepted.
            FUZZ_CHECK(reader.rawBlock.isEmpty() || !entry.get_stream_id().contains(reader.streamId()),
                       "failed read left a block");
            continue;
        }
        FUZZ_CHECK(reader.rawBlock.size() == entry.get_size(), "block of another size than its entry");
        // Summed in 64 bits so that a large offset plus size cannot wrap and pass. Offset 90 and
        // size 20 in a file of 100 bytes give 110 and fail.
        FUZZ_CHECK(qint64(entry.get_offset()) + entry.get_size() <= data.size(),
                   QString("block %1 of %2 bytes at %3 past the end of its file of %4 bytes")
                       .arg(i)
                       .arg(entry.get_size())
                       .arg(entry.get_offset())
                       .arg(data.size()));
        // mid() shortens a range that runs past the end, so the bounds are tested first.
        FUZZ_CHECK(reader.rawBlock == data.mid(entry.get_offset(), entry.get_size()), "block of other bytes");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);
    // Only the first zero byte splits: "ab", 0, "cd" gives index "ab" and data "cd", and later
    // zeros stay in the data. Without one, the whole input is the index and the data file is
    // empty.
    const qsizetype split = input.indexOf('\0');
    const QByteArray index = split < 0 ? input : input.left(split);
    const QByteArray bytes = split < 0 ? QByteArray() : input.mid(split + 1);
    const QString base = fuzz::workDir() + "/reader/2024-03-15/100000/1_20240315_100000";
    readAll(base + ".ztvideo", base + ".ztseek", index, bytes);
    readAll(base + ".ztaudio", base + ".ztaudioseek", index, bytes);
    return 0;
}
