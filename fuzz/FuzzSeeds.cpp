// vz-fuzz-seeds: writes the seed corpus of every fuzz target from exports of
// the sample-export generator, into <corpus>/<target>/.
//   vz-fuzz-seeds <corpus folder>
// Nothing of it is kept in the sources: the corpus is made at build time.

#include "fuzz/FuzzSupport.h"
#include "recordings/format/Encrypt.h"
#include "recordings/format/StringCipher.h"
#include "recordings/index/ZTDirectorySnapshot.h"
#include "recordings/format/ZTFrameIndex.h"
#include "recordings/index/ZTIndexManager.h"
#include "tools/SampleExporter.h"
#include "tools/SampleKeys.h"
#include "tools/SampleOptions.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdio>

namespace {

constexpr qsizetype kMaxSeed = 12 * 1024;

QString g_corpus;

void seed(const char *target, const QByteArray &bytes)
{
    const QByteArray name = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
    if (!fuzz::writeFile(g_corpus + "/" + target + "/" + QString::fromLatin1(name), bytes))
        fuzz::fail(__FILE__, __LINE__, QString("cannot write a seed of ") + target);
}

// Entries of the archive-name target: a flag byte (1: UTF-8), a length and
// the name. Names of the camera folders an export holds, old and new zip
// names of one accented name, and names that meet each other on disk.
void seedArchiveNames()
{
    const auto entry = [](char flag, const QByteArray &name) { return QByteArray(1, flag) + char(name.size()) + name; };
    seed("archive_names", entry(1, "one.txt") + entry(1, "caf\xe9.txt") + entry(0, "cam\x82ra.txt") +
                              entry(0, "cam\xc3\xa9ra.txt") + entry(1, "cam\xc3\xa9ra.txt"));
    seed("archive_names", entry(0, "f") + entry(0, "f/g.txt") + entry(0, "d/") + entry(0, "d") + entry(0, "after.txt"));
    seed("archive_names", entry(0, "../evil.txt") + entry(0, "/abs.txt") + entry(0, "sub/../x") + entry(0, "x") +
                              entry(0, ".") + entry(1, QByteArray(255, 'l')));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first lines of an index, up to the size bound.
QByteArray headOf(const QByteArray &text, qsizetype bound)
{
    if (text.size() <= bound)
        return text;
    const qsizetype end = text.lastIndexOf('\n', bound);
    return text.left(end < 0 ? bound : end + 1);
}

QStringList filesOf(const QString &root, const QStringList &patterns)
{
    QStringList files;
    QDirIterator it(root, patterns, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Index lines, the index with its data, and the audio blocks alone.
void recordingSeeds(const QString &root)
{
    for (const QString &index : filesOf(root, {"*.ztseek", "*.ztaudioseek"})) {
        const QByteArray text = readAll(index);
        seed("frame_index", headOf(text, kMaxSeed));
        const ZTFrameIndex::Paths paths = ZTFrameIndex::resolvePaths(index);
        const ZTFrameIndex::Content content =
            ZTFrameIndex::parse(text, paths, ZTFrameIndex::Options::recordingReader(paths.dataPath, nullptr, nullptr));
        const QByteArray data = readAll(paths.dataPath);
        // As many entries as fit the bound, with their bytes.
        qsizetype lines = 0;
        qint64 end = 0;
        while (lines < content.entries.size() && end + content.entries[lines].get_size() <= kMaxSeed)
            end += content.entries[lines++].get_size();
        const QList<QByteArray> all = text.split('\n');
        seed("recording_reader", all.mid(0, lines).join('\n') + '\n' + '\0' + data.left(end));
        if (paths.kind != ZTFrameIndex::Kind::Audio)
            continue;
        for (int i = 0; i < std::min<int>(4, int(content.entries.size())); ++i)
            seed("audio_block", data.mid(content.entries[i].get_offset(), content.entries[i].get_size()));
    }
}

// Camera lists, tags and manifests in their decrypted form; old-form files
// as they are; cipher texts of the string cipher.
void metadataSeeds(const QString &root)
{
    for (const QString &file : filesOf(root, {"*.ztnfo", "*.zttag"})) {
        const QByteArray plain = Encrypt().decryptFile(file);
        seed("metadata_text", plain.isEmpty() ? readAll(file).left(kMaxSeed) : plain.left(kMaxSeed));
    }
    for (const QString &file : filesOf(root, {"hash.json"}))
        seed("manifest", Encrypt().decryptFile(file).left(4 * kMaxSeed));
    StringCipher cipher = StringCipher::fromDeploymentSettings();
    const QByteArray names = readAll(filesOf(root, {"ground-truth.json"}).value(0)).left(600);
    for (const auto protection : {StringCipher::ProtectionNone, StringCipher::ProtectionChecksum,
                                  StringCipher::ProtectionHash}) {
        cipher.setProtectionMode(protection);
        for (const auto compression : {StringCipher::CompressionAuto, StringCipher::CompressionNever}) {
            cipher.setCompressionMode(compression);
            const QByteArray cipherText = cipher.encryptBytes(names);
            seed("string_cipher", cipherText);
            seed("string_cipher", cipherText.toBase64());
            seed("string_cipher", cipher.encryptBytes(QByteArray("Entrée")));
        }
    }
}

// The day index and the snapshot cache that the program writes for a day.
void dayFileSeeds(const QString &root)
{
    for (const QString &day : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!QDate::fromString(day, "yyyy-MM-dd").isValid())
            continue;
        const QString dayPath = root + "/" + day;
        ZTIndexManager().background_generation(dayPath);
        seed("day_index", readAll(root + "/.ztindex/" + day + "/ztvideoindex.json"));
        QStringList changed;
        ZTDirectorySnapshot().twoPhase(dayPath + "/", &changed, true);
        seed("snapshot_cache", readAll(ZTDirectorySnapshot::cacheFilePath(dayPath)));
    }
}

// Multipart streams made of the export's video entries, and the headers of
// a live audio stream.
void streamSeeds(const QString &root)
{
    for (const QString &index : filesOf(root, {"*.ztseek"}).mid(0, 3)) {
        const ZTFrameIndex::Content content = ZTFrameIndex::read(index, ZTFrameIndex::Options::playbackEngine());
        const QByteArray data = readAll(ZTFrameIndex::resolvePaths(index).dataPath);
        QByteArray stream;
        for (const ZTFrame &f : content.entries.mid(0, 4)) {
            const QByteArray body = data.mid(f.get_offset(), f.get_size());
            stream += "--myboundary\r\nContent-Type: frame/" + f.get_decoder_name().toLatin1() +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nTimestamp: " +
                      f.get_timestamp().toLatin1() + "\r\nKeyframe: " + f.get_keyframe().toLatin1() +
                      "\r\nFps: 25.00\r\nFrametag: noobjects\r\n\r\n" + body + "\r\n";
            if (stream.size() > kMaxSeed)
                break;
        }
        seed("multipart", stream);
    }
    seed("header_scanner", "HTTP/1.1 200 OK\r\nContent-Type: audio/aac\r\nDate: Fri, 15 Mar 2024 10:00:00 GMT\r\n"
                           "Content-Length: 2000\r\nConnection: keep-alive\r\n\r\n");
    seed("header_scanner", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"x\"\r\n\r\n");
    seedArchiveNames();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vz-fuzz-seeds <corpus folder>\n");
        return 2;
    }
    fuzz::initialize();
    g_corpus = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QList<QStringList> variants = {
        {"--minutes", "1", "--cameras", "2"},
        {"--minutes", "1", "--cameras", "1", "--codec", "mjpeg", "--interleave", "2", "--nfo-form", "list",
         "--tag-form", "array", "--crlf", "--short-lines"},
        {"--minutes", "1", "--cameras", "1", "--codec", "hevc", "--nfo-form", "old", "--tag-form", "old",
         "--foreign-paths", "--stream-id", "0"},
    };
    const sampleexport::SampleKeys keys = sampleexport::SampleKeys::testValues();
    for (int v = 0; v < variants.size(); ++v) {
        const QString out = fuzz::workDir() + QString("/seeds%1").arg(v);
        sampleexport::SampleOptions options;
        QString error;
        if (!sampleexport::parseSampleOptions(QStringList{"vz-fuzz-seeds", "--out", out, "--settings", fuzz::settingsPath()} + variants[v], &options,
                                              &error) ||
            !sampleexport::SampleExporter(options, keys).run(&error)) {
            std::fprintf(stderr, "vz-fuzz-seeds: %s\n", qPrintable(error));
            return 1;
        }
        const QString root = out + "/" + options.rootName;
        recordingSeeds(root);
        metadataSeeds(out);
        dayFileSeeds(root);
        streamSeeds(root);
    }
    return 0;
}
