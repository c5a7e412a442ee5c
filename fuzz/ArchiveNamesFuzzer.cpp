// The archive extractor on a zip whose entry names come from the input, any
// bytes, with or without the UTF-8 flag. Each entry holds a text of its own,
// so that what landed on disk tells which entry it came from. Nothing may be
// written outside the destination, no part file may be left, and every
// entry is either extracted, refused by rule with a warning (not a plain
// file, outside the destination) or named in the result.
//
// Input: entries one after another, each a flag byte (bit 0: the UTF-8
// flag), a length byte and that many name bytes; at most 16 entries.

#include "fuzz/FuzzSupport.h"

#include "app/base/LogLevel.h"
#include "export/download/ArchiveExtractor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <array>

namespace {

constexpr int kMaxEntries = 16;

struct Entry
{
    QByteArray name;
    bool utf8Flag = false;
};

QList<Entry> entriesOf(const QByteArray &input)
{
    QList<Entry> entries;
    qsizetype at = 0;
    while (at + 2 <= input.size() && entries.size() < kMaxEntries) {
        Entry entry;
        entry.utf8Flag = (uchar(input[at]) & 1) != 0;
        const qsizetype length = std::min<qsizetype>(uchar(input[at + 1]), input.size() - at - 2);
        entry.name = input.mid(at + 2, length);
        at += 2 + length;
        entries << entry;
    }
    return entries;
}

QByteArray contentOf(int index)
{
    return QByteArray("entry ") + QByteArray::number(index) + '\n';
}

quint32 crc32Of(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ uchar(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void put16(QByteArray &out, quint32 value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void put32(QByteArray &out, quint32 value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A stored (uncompressed) zip of the entries, written by an MS-DOS host:
// each entry's type comes from its name (a final "/" makes a folder).
QByteArray zipOf(const QList<Entry> &entries)
{
    QByteArray local;
    QByteArray central;
    for (int i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries.at(i);
        const QByteArray data = contentOf(i);
        const quint32 flags = entry.utf8Flag ? 0x800 : 0;
        const quint32 offset = quint32(local.size());
        put32(local, 0x04034b50);
        put16(local, 20);
        put16(local, flags);
        put16(local, 0); // stored
        put32(local, 0); // time and date
        put32(local, crc32Of(data));
        put32(local, quint32(data.size()));
        put32(local, quint32(data.size()));
        put16(local, quint32(entry.name.size()));
        put16(local, 0);
        local += entry.name + data;

        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, flags);
        put16(central, 0);
        put32(central, 0);
        put32(central, crc32Of(data));
        put32(central, quint32(data.size()));
        put32(central, quint32(data.size()));
        put16(central, quint32(entry.name.size()));
        put16(central, 0); // extra
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, 0); // external attributes
        put32(central, offset);
        central += entry.name;
    }
    QByteArray zip = local + central;
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, quint32(entries.size()));
    put16(zip, quint32(entries.size()));
    put32(zip, quint32(central.size()));
    put32(zip, quint32(local.size()));
    put16(zip, 0);
    return zip;
}

QMutex g_linesMutex;
QStringList g_lines; // guarded by g_linesMutex

void keepLine(QtMsgType, const QMessageLogContext &, const QString &line)
{
    QMutexLocker lock(&g_linesMutex);
    g_lines << line;
}

QStringList allFilesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

int countOf(const QStringList &lines, const QString &text)
{
    int n = 0;
    for (const QString &line : lines)
        n += line.contains(text) ? 1 : 0;
    return n;
}

// The entries the message says were left out, summed over its causes.
int reportedSkips(const QString &message)
{
    static const QRegularExpression skipped(QStringLiteral("(\\d+) entrée\\(s\\) non extraite\\(s\\)"));
    int n = 0;
    for (auto it = skipped.globalMatch(message); it.hasNext();)
        n += it.next().captured(1).toInt();
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<Entry> entries = entriesOf(fuzz::bytesOf(data, size));
    if (entries.isEmpty())
        return 0;
    // Three levels above the destination, each holding only the next one: a
    // name that climbs out shows there.
    const QString base = fuzz::workDir() + "/archive-names";
    QDir(base).removeRecursively();
    const QString destination = base + "/a/b/c/dest";
    QDir().mkpath(destination);
    const QString archive = base + "/in.zip";
    FUZZ_CHECK(fuzz::writeFile(archive, zipOf(entries)), "cannot write the archive");

    {
        QMutexLocker lock(&g_linesMutex);
        g_lines.clear();
    }
    logLevel()->set(1);
    const QtMessageHandler previous = qInstallMessageHandler(keepLine);
    ArchiveExtractor extractor(archive, destination);
    bool success = false;
    QObject::connect(&extractor, &ArchiveExtractor::extractionFinished, [&](bool ok) { success = ok; });
    extractor.startExtraction();
    qInstallMessageHandler(previous);
    logLevel()->set(0);
    QStringList lines;
    {
        QMutexLocker lock(&g_linesMutex);
        lines = g_lines;
    }
    const QString message = extractor.message();

    // Nothing outside the destination.
    FUZZ_CHECK(QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) ==
                   (QStringList{"a", "in.zip"}),
               "written beside the destination's ancestors");
    for (const QString &level : {base + "/a", base + "/a/b", base + "/a/b/c"}) {
        const QStringList inside = QDir(level).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                         QDir::NoDotAndDotDot);
        FUZZ_CHECK(inside.size() == 1, "written outside the destination, in " + level);
    }

    // Every file is one entry's, whole, and no entry is there twice: a part
    // file left behind would be empty or a second copy.
    QSet<QByteArray> seen;
    const QStringList files = allFilesUnder(destination);
    for (const QString &path : files) {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::ReadOnly), "unreadable file " + path);
        const QByteArray content = file.readAll();
        FUZZ_CHECK(content.startsWith("entry ") && content.endsWith('\n'), "not an entry's content: " + path);
        FUZZ_CHECK(!seen.contains(content), "an entry written twice (a part file left?): " + path);
        seen.insert(content);
    }

    // Each entry is accounted for once: extracted, refused by rule with a
    // warning, or named in the result.
    const int byRule = countOf(lines, "entree ignoree (type non regulier)") +
                       countOf(lines, "entree hors du dossier de destination, ignoree");
    const int skipWarnings = countOf(lines, "entree ignoree (chemin deja pris") + countOf(lines, "entree ignoree (nom ") +
                             countOf(lines, "entree ignoree (place deja occupee)");
    const int reported = reportedSkips(message);
    const int accounted = int(files.size()) + byRule + reported;
    if (success) {
        FUZZ_CHECK(reported == 0 && skipWarnings == 0, "left out with success: " + message);
        FUZZ_CHECK(accounted == entries.size(), "an entry lost with success");
    } else if (message.startsWith("Extraction incomplète")) {
        FUZZ_CHECK(accounted == entries.size(), "an entry lost without a word: " + message);
    } else {
        FUZZ_CHECK(accounted <= entries.size(), "more outcomes than entries: " + message);
    }
    FUZZ_CHECK(reported == skipWarnings, "skips logged and skips reported differ: " + message);

    // An entry refused for lying outside has the name it was given: an
    // empty one only when an entry's name is empty (up to a NUL byte).
    bool anEmptyName = false;
    for (const Entry &entry : entries)
        anEmptyName = anEmptyName || entry.name.indexOf('\0') == 0 || entry.name.isEmpty();
    for (const QString &line : lines)
        FUZZ_CHECK(anEmptyName || !line.endsWith("ignoree :: \""), "an entry refused without its name");
    return 0;
}
