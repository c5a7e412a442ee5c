/*
 * Checks the two steps that turn a finished download into a package: writing the descriptor text
 * and zipping it with the video. Inputs are made in a temporary folder, and finished archives are
 * read back with Python's zipfile, independently of the code under test. Success must remove the
 * loose files, while a packaging failure must return the expected code and leave them in place.
 */
#include "export/download/RangePackage.h"

#include "tests/common/FileSizeLimit.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

// Python's zipfile lists the archive: entry names in order, each entry's
// bytes as hex, and whether the entry carries the UTF-8 name flag.
const char *kListZip = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    print(json.dumps({"bad": bad, "entries": [
        {"name": i.filename, "data": z.read(i).hex(), "utf8": bool(i.flag_bits & 0x800)}
        for i in z.infolist()]}))
)";

struct Listed
{
    bool ok = false;
    QJsonArray entries;
};

Listed listZip(const QString &path)
{
    QByteArray out;
    Listed listed;
    if (testsupport::runProgram("python3", {"-c", kListZip, path}, &out) != 0) {
        return listed;
    }
    const QJsonObject root = QJsonDocument::fromJson(out).object();
    // testzip() gives None for a sound archive, which arrives as JSON null. A missing value counts
    // as undefined, not null, so output that does not parse leaves ok false.
    listed.ok = root.value("bad").isNull();
    listed.entries = root.value("entries").toArray();
    return listed;
}

// An unreadable file and an empty one both give an empty array; the callers compare with known
// bytes that are not empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT returns from this helper alone, and the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString base64(const QString &text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

class RangePackageTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    QString path(const QString &name) const { return tmp.filePath(name); }

    QTemporaryDir tmp;
};

TEST_F(RangePackageTest, DescriptorIsDecodedAndAppendedWithALineFeed)
{
    const QString d = path("d.txt");
    EXPECT_EQ(RangePackage::writeDescriptor(base64("caméra 3 ; début 10:15"), d), RangePackage::kDone);
    EXPECT_EQ(RangePackage::writeDescriptor(base64("second"), d), RangePackage::kDone);
    EXPECT_EQ(QString::fromUtf8(readAll(d)), QString("caméra 3 ; début 10:15\nsecond\n"));
}

TEST_F(RangePackageTest, DescriptorFailures)
{
    testsupport::LogCapture log;
    struct Case
    {
        const char *name;
        QString text;
        QString target;
        int expected;
    };
    // The first three must be refused without creating the target, so that no empty descriptor is
    // left behind.
    const Case cases[] = {
        {"not base64", "@@not base64@@", path("a.txt"), RangePackage::kDescriptorDecode},
        {"empty text", "", path("b.txt"), RangePackage::kDescriptorDecode},
        {"decodes to nothing", base64(""), path("c.txt"), RangePackage::kDescriptorDecode},
        {"folder missing", base64("x"), path("missing/d.txt"), RangePackage::kDescriptorOpen},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RangePackage::writeDescriptor(c.text, c.target), c.expected) << c.name;
        EXPECT_FALSE(QFile::exists(c.target)) << c.name;
    }
    EXPECT_TRUE(log.has("[ERROR] Raw data downloader :: descriptor :: failed to decode data"));
    EXPECT_TRUE(log.has("[ERROR] Raw data downloader :: descriptor :: failed to open file"));
}

TEST_F(RangePackageTest, PackageHoldsDescriptorThenVideoAndLooseFilesGo)
{
    const QString d = path("d.txt");
    const QString v = path("vidéo été.mp4");
    QByteArray video(300000, Qt::Uninitialized);
    for (int i = 0; i < video.size(); ++i) {
        // A fixed pattern that needs no stored sample: byte 1 is 7919 >> 3 = 989, of which the low
        // eight bits, 221, are kept.
        video[i] = char((unsigned(i) * 7919u) >> 3);
    }
    ASSERT_EQ(RangePackage::writeDescriptor(base64("descripteur"), d), RangePackage::kDone);
    writeFile(v, video);

    const QString archive = path("paquet.zip");
    ASSERT_EQ(RangePackage::buildArchive(archive, d, v), RangePackage::kDone);

    const Listed listed = listZip(archive);
    ASSERT_TRUE(listed.ok);
    ASSERT_EQ(listed.entries.size(), 2);
    EXPECT_EQ(listed.entries[0]["name"].toString(), "d.txt");
    EXPECT_EQ(listed.entries[1]["name"].toString(), QString("vidéo été.mp4"));
    // The flag tells zip readers to take the accented name as UTF-8; without it they may read it
    // in another code page.
    EXPECT_TRUE(listed.entries[1]["utf8"].toBool());
    EXPECT_EQ(QByteArray::fromHex(listed.entries[0]["data"].toString().toLatin1()), QByteArray("descripteur\n"));
    EXPECT_EQ(QByteArray::fromHex(listed.entries[1]["data"].toString().toLatin1()), video);
    EXPECT_FALSE(QFile::exists(d));
    EXPECT_FALSE(QFile::exists(v));
}

TEST_F(RangePackageTest, PackagingFailuresLeaveTheLooseFiles)
{
    const QString d = path("d.txt");
    const QString v = path("v.mp4");
    writeFile(d, "d\n");
    writeFile(v, "video");
    const QString existing = path("exists.zip");
    writeFile(existing, "not a zip");

    struct Case
    {
        const char *name;
        QString archive, descriptor, video;
        int expected;
    };
    // All four cases use the same d and v, so a failure that removed one of them would also spoil
    // the cases after it.
    const Case cases[] = {
        {"no descriptor", path("a.zip"), path("none.txt"), v, RangePackage::kDescriptorMissing},
        {"no video", path("b.zip"), d, path("none.mp4"), RangePackage::kVideoMissing},
        {"archive exists", existing, d, v, RangePackage::kArchiveCreate},
        // libzip writes the archive when it closes it: the check finds none.
        {"archive folder missing", path("nowhere/c.zip"), d, v, RangePackage::kArchiveOpen},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RangePackage::buildArchive(c.archive, c.descriptor, c.video), c.expected) << c.name;
        EXPECT_TRUE(QFile::exists(d)) << c.name;
        EXPECT_TRUE(QFile::exists(v)) << c.name;
    }
    // The refused archive path must keep the bytes it had before.
    EXPECT_EQ(readAll(existing), QByteArray("not a zip"));
    EXPECT_FALSE(QFile::exists(path("a.zip")));
    EXPECT_FALSE(QFile::exists(path("b.zip")));
}

TEST_F(RangePackageTest, FullDiskWhileWritingTheArchiveIsNotASuccess)
{
    const QString d = path("d.txt");
    const QString v = path("v.mp4");
    writeFile(d, "d\n");
    QByteArray video(2 * 1024 * 1024, Qt::Uninitialized);
    std::mt19937 random(30);
    // Takes the top eight bits of each 32-bit number; the fixed seed gives the same bytes on each
    // run. Compressible data could shrink below the 256 KiB limit, and building the archive would
    // then succeed.
    for (char &byte : video) {
        byte = char(random() >> 24); // not compressible
    }
    // Written before the limit is set, as the 2 MiB video would itself exceed it.
    writeFile(v, video);
    const QString archive = path("full.zip");
    int result = 0;
    {
        testsupport::FileSizeLimit limit(256 * 1024);
        ASSERT_TRUE(limit.active);
        result = RangePackage::buildArchive(archive, d, v);
    }
    // The same code as for a missing folder, since both come to light when libzip closes the
    // archive.
    EXPECT_EQ(result, RangePackage::kArchiveOpen);
    EXPECT_FALSE(QFile::exists(archive));
    EXPECT_EQ(readAll(v), video);
    EXPECT_TRUE(QFile::exists(d));
}

} // namespace
