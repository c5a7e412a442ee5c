// Index lines (.ztseek / .ztaudioseek) read with the options of both
// readers: every entry lies where the sizes before it end, inside the 32-bit
// data file, with a size that is never negative.

#include "fuzz/FuzzSupport.h"
#include "recordings/format/ZTFrameIndex.h"

namespace {

using Kind = ZTFrameIndex::Kind;

// Walks the entries with a running end, so the first must start at 0 and each later one exactly
// where its predecessor stops. Sizes 100 and 50 need offsets 0 and 100, and leave the end at 150.
void checkContent(const ZTFrameIndex::Content &content, Kind kind, bool keepEmptyId)
{
    qint64 end = 0;
    for (const ZTFrame &f : content.entries) {
        // Checked before the size is added: with no negative size the end cannot move back.
        FUZZ_CHECK(f.get_size() >= 0, QString("negative size %1").arg(f.get_size()));
        FUZZ_CHECK(f.get_offset() == end, QString("offset %1 where %2 was expected").arg(f.get_offset()).arg(end));
        end += f.get_size();
        FUZZ_CHECK(end <= ZTFrameIndex::kMaxOffset, "entry ends past 2 GiB");
        FUZZ_CHECK(ZTFrameIndex::parseStamp(f.get_timestamp()).isValid(), "entry with an unreadable stamp");
        FUZZ_CHECK(f.get_kind() == (kind == Kind::Video ? "video" : "audio"), "entry of the other kind");
        FUZZ_CHECK(f.get_valid() == 1, "entry not valid");
        // Without keepEmptyId, an entry with an empty stream id may be missing from the list; with
        // it, the empty id must be listed too.
        if (keepEmptyId || !f.get_stream_id().isEmpty())
            FUZZ_CHECK(content.streamIds.contains(f.get_stream_id()), "stream id not listed");
    }
    // removeDuplicates edits the list in place and returns how many it removed, hence the copy.
    QStringList ids = content.streamIds;
    FUZZ_CHECK(ids.removeDuplicates() == 0, "stream id listed twice");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzz::bytesOf(data, size);
    const ZTFrameIndex::Paths video{Kind::Video, "/e/2024-03-15/100000/1_20240315_100000.ztseek",
                                    "/e/2024-03-15/100000/1_20240315_100000.ztvideo"};
    const ZTFrameIndex::Paths audio{Kind::Audio, "/e/2024-03-15/100000/1_20240315_100000.ztaudioseek",
                                    "/e/2024-03-15/100000/1_20240315_100000.ztaudio"};
    // The same bytes are parsed four times: as video and as audio, each with both option sets.
    // Only the recording reader's result must list empty ids.
    for (const ZTFrameIndex::Paths &paths : {video, audio}) {
        const auto engine = ZTFrameIndex::Options::playbackEngine();
        const auto reader = ZTFrameIndex::Options::recordingReader(paths.dataPath, nullptr, nullptr);
        const ZTFrameIndex::Content a = ZTFrameIndex::parse(text, paths, engine);
        checkContent(a, paths.kind, false);
        const ZTFrameIndex::Content b = ZTFrameIndex::parse(text, paths, reader);
        checkContent(b, paths.kind, true);
        for (const ZTFrameIndex::Content *c : {&a, &b}) {
            // The "1" stands in when no id is listed, so detection and selection also run on an
            // empty index.
            const QString requested = c->streamIds.isEmpty() ? QString("1") : c->streamIds.last();
            const QString detected = ZTFrameIndex::detectStreamId(c->streamIds, requested);
            FUZZ_CHECK(detected.isEmpty() || !c->streamIds.isEmpty(), "stream detected in an empty index");
            const QList<ZTFrame> selected = ZTFrameIndex::select(c->entries, requested, true);
            // Selecting may drop entries but must not add or repeat enough to exceed the index.
            FUZZ_CHECK(selected.size() <= c->entries.size(), "selection larger than the index");
        }
    }
    return 0;
}
