/*
 * Runs Encrypt against real files in a temporary folder: it writes, reads back, swaps the keys
 * underneath and compares contents, sizes and log lines. Before each fixture test both key pairs
 * go into a new settings file, and a test that needs other keys writes another while keeping the
 * same Encrypt object, so a key change has to show at the next call. Since decryptFile answers
 * failure with an empty array, the captured log is what tells a refusal from an empty plaintext.
 * The openssl program serves as an independent second implementation. The hex parser is tested on
 * its own at the end, without settings.
 */
#include "recordings/format/Encrypt.h"

#include "app/base/DeploymentSettings.h"

#include "tests/common/FileSizeLimit.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// Each key is 64 hex digits (32 bytes, as AES-256 needs) and each IV 32 digits (16 bytes, one
// block). The same text goes into the settings and onto the openssl command line.
const char kPrimaryKey[] = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char kPrimaryIv[] = "000102030405060708090a0b0c0d0e0f";
const char kFallbackKey[] = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b3f1a2b3c4d5e6f70";
const char kFallbackIv[] = "f0e1d2c3b4a5968778695a4b3c2d1e0f";
// This pair is never put into the settings; it makes a file that neither configured pair can open.
const char kOtherKey[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const char kOtherIv[] = "ffeeddccbbaa99887766554433221100";

class EncryptTest : public ::testing::Test
{
protected:
    void SetUp() override { useKeys(true, true); }
    // The override is static state, so it is dropped here before m_dir removes the folder, and no
    // later test inherits it.
    void TearDown() override { DeploymentSettings::setPathOverride({}); }

    // Key and IV of a pair come or go together, so useKeys(false, true) leaves the fallback pair
    // alone.
    void useKeys(bool primary, bool fallback)
    {
        QList<QPair<QString, QString>> values;
        if (primary)
            values << qMakePair(QString("metadata/primary_key"), QString(kPrimaryKey))
                   << qMakePair(QString("metadata/primary_iv"), QString(kPrimaryIv));
        if (fallback)
            values << qMakePair(QString("metadata/fallback_key"), QString(kFallbackKey))
                   << qMakePair(QString("metadata/fallback_iv"), QString(kFallbackIv));
        writeSettings(values);
    }

    // A fresh settings file each time: keys left out are really absent.
    void writeSettings(const QList<QPair<QString, QString>> &values)
    {
        // The counter rises before use: SetUp gets settings1, the first change inside a test
        // settings2.
        const QString dir = m_dir.path() + "/settings" + QString::number(++m_settingsCount);
        QDir().mkpath(dir);
        testsupport::writeDeploymentSettings(dir, values);
    }

    QString path(const QString &name) const { return m_dir.path() + "/" + name; }

    // A file that cannot be opened reads as empty, the same as an empty file.
    static QByteArray readAll(const QString &p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Opening truncates, so a name can be reused between cases. A failed ASSERT leaves only this
    // helper; the calling test goes on with the failure recorded.
    static void writeAll(const QString &p, const QByteArray &bytes)
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The openssl command line as the other end: the exporting server writes
    // its files the same way.
    static int openssl(bool decrypt, const char *key, const char *iv, const QString &in, const QString &out)
    {
        // With -K and -iv openssl derives nothing from a password and writes no salt header, so
        // its output is bare ciphertext that can be compared byte for byte with ours.
        QStringList args{"enc", "-aes-256-cbc", "-K", key, "-iv", iv, "-in", in, "-out", out};
        if (decrypt)
            args.insert(1, "-d");
        return testsupport::runProgram("openssl", args);
    }

    QTemporaryDir m_dir;
    int m_settingsCount = 0;
    Encrypt m_encrypt;
};

} // namespace

TEST_F(EncryptTest, RoundTripKeepsEveryByte)
{
    // The explicit length 9 keeps the bytes after the first zero, where a C string would end.
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"json", QByteArray(R"({"cameras":[{"cam_id":5,"cam_name":"Entrée"}]})")},
        {"zero bytes inside", QByteArray("ab\0\0cd\0ef", 9)},
        {"one block", QByteArray(16, 'x')},
        {"large", QByteArray(100000, '\x7f')},
    };
    testsupport::LogCapture log;
    for (const auto &[name, plain] : cases) {
        SCOPED_TRACE(name);
        const QString file = path("round.ztnfo");
        ASSERT_EQ(m_encrypt.encryptToFile(plain, file), 1);
        // Padding always adds 1 to 16 bytes: 9 bytes become 16, 16 become 32, and 100000 become
        // 100016.
        EXPECT_EQ(QFile(file).size(), (plain.size() / 16 + 1) * 16);
        const QByteArray back = m_encrypt.decryptFile(file);
        EXPECT_EQ(back.size(), plain.size());
        EXPECT_EQ(back, plain);
    }
    EXPECT_EQ(log.count("[ERROR]"), 0) << log.lines().join('\n').toStdString();
}

TEST_F(EncryptTest, EmptyAndOneBlockPlaintextSizes)
{
    testsupport::LogCapture log;
    ASSERT_EQ(m_encrypt.encryptToFile(QByteArray(), path("empty.bin")), 1);
    EXPECT_EQ(QFile(path("empty.bin")).size(), 16);
    // An empty result is also the answer to a failure; the error count at the end shows that this
    // one was a success.
    EXPECT_TRUE(m_encrypt.decryptFile(path("empty.bin")).isEmpty());
    ASSERT_EQ(m_encrypt.encryptToFile(QByteArray(16, 'a'), path("sixteen.bin")), 1);
    EXPECT_EQ(QFile(path("sixteen.bin")).size(), 32);
    EXPECT_EQ(log.count("[ERROR]"), 0);
}

// Under the first pair a file of the second passes the padding check about
// once in 256 and comes out as noise; such a file is still read with the
// second pair.
TEST_F(EncryptTest, AFallbackFileThatPassesThePrimaryPaddingCheckIsStillRead)
{
    QByteArray plain;
    const QString file = path("lookalike.zttag");
    // Keys and IVs are fixed, so every run stops at the same n. The loop ends before the file is
    // written again, so it still holds the matching candidate.
    for (int n = 0; n < 20000 && plain.isEmpty(); ++n) {
        const QByteArray candidate = "{\"tag_name\":\"Arrivée\",\"n\":" + QByteArray::number(n) + "}";
        // Encryption uses the primary slot, so the fallback pair is put there to produce a file of
        // that pair.
        writeSettings({{"metadata/primary_key", kFallbackKey}, {"metadata/primary_iv", kFallbackIv}});
        ASSERT_EQ(m_encrypt.encryptToFile(candidate, file), 1);
        useKeys(true, false);
        testsupport::LogCapture quiet;
        if (!m_encrypt.decryptFile(file).isEmpty())
            plain = candidate; // the primary pair alone opens it, as noise
    }
    ASSERT_FALSE(plain.isEmpty()) << "no file of the fallback pair passed the primary padding check";
    // With both pairs present the noise from the primary pair must be turned down and the fallback
    // pair tried.
    useKeys(true, true);
    EXPECT_EQ(m_encrypt.decryptFile(file), plain);
}

TEST_F(EncryptTest, CrossCheckWithTheOpensslCommandLine)
{
    const QByteArray plain = QByteArray("{\"tag_name\":\"Arrivée\",\"x\":\"") + QByteArray(40, 'q') + "\"}";
    // Ours -> openssl.
    ASSERT_EQ(m_encrypt.encryptToFile(plain, path("ours.zttag")), 1);
    ASSERT_EQ(openssl(true, kPrimaryKey, kPrimaryIv, path("ours.zttag"), path("ours.plain")), 0);
    EXPECT_EQ(readAll(path("ours.plain")), plain);

    // openssl -> ours, with either pair; the fallback pair is tried silently.
    writeAll(path("plain.txt"), plain);
    ASSERT_EQ(openssl(false, kPrimaryKey, kPrimaryIv, path("plain.txt"), path("primary.zttag")), 0);
    ASSERT_EQ(openssl(false, kFallbackKey, kFallbackIv, path("plain.txt"), path("fallback.zttag")), 0);
    // Equal key, IV and plaintext must give equal bytes; a random IV or an added header would show
    // here.
    EXPECT_EQ(readAll(path("primary.zttag")), readAll(path("ours.zttag")));
    testsupport::LogCapture log;
    EXPECT_EQ(m_encrypt.decryptFile(path("primary.zttag")), plain);
    EXPECT_EQ(m_encrypt.decryptFile(path("fallback.zttag")), plain);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();

    // Neither pair: refused by the padding check.
    ASSERT_EQ(openssl(false, kOtherKey, kOtherIv, path("plain.txt"), path("other.zttag")), 0);
    // Another text or pair could pass the padding check by chance; with these fixed inputs the
    // outcome does not vary.
    EXPECT_TRUE(m_encrypt.decryptFile(path("other.zttag")).isEmpty());
    // The same capture was still empty above, so this one line belongs to the refused file.
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.count("[ERROR] Encrypt :: Decrypt file :: decrypt failed"), 1);
}

TEST_F(EncryptTest, UnreadableFilesGiveAnEmptyResultAndTheirLogLines)
{
    struct Case
    {
        const char *name;
        QByteArray content; // null: no file at all
        const char *line;
    };
    // Ciphertext is whole 16-byte blocks, so 33 and 1 bytes fail in decryption, while 0 bytes
    // already count as a failed read.
    const std::vector<Case> cases = {
        {"empty file", QByteArray(""), "[ERROR] Encrypt :: Decrypt file :: read failed"},
        {"length not a multiple of 16", QByteArray(33, 'z'), "[ERROR] Encrypt :: Decrypt file :: decrypt failed"},
        {"one odd byte", QByteArray(1, 'z'), "[ERROR] Encrypt :: Decrypt file :: decrypt failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(path("bad.bin"), c.content);
        testsupport::LogCapture log;
        EXPECT_TRUE(m_encrypt.decryptFile(path("bad.bin")).isEmpty());
        // One line although two pairs are configured: the pairs do not each report their own
        // refusal.
        EXPECT_EQ(log.lines().size(), 1);
        EXPECT_EQ(log.count(c.line), 1);
    }
    testsupport::LogCapture log;
    EXPECT_TRUE(m_encrypt.decryptFile(path("missing.bin")).isEmpty());
    const QStringList lines = log.lines();
    // A missing file logs twice, first the failed open and then the failed read that follows from
    // it.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("[ERROR] Encrypt :: read file :: open failed: "));
    EXPECT_TRUE(lines[1].contains("[ERROR] Encrypt :: Decrypt file :: read failed"));
}

TEST_F(EncryptTest, KeysComeOnlyFromTheSettings)
{
    ASSERT_EQ(m_encrypt.encryptToFile("{}", path("a.bin")), 1);
    // Only the primary pair encrypts; a configured fallback pair does not step in, and no file is
    // left behind.
    useKeys(false, true);
    testsupport::LogCapture log;
    EXPECT_EQ(m_encrypt.encryptToFile("{}", path("b.bin")), -1);
    EXPECT_FALSE(QFile::exists(path("b.bin")));
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.count("[ERROR] Encrypt :: Encrypt to file :: encrypt failed"), 1);
    EXPECT_TRUE(m_encrypt.decryptFile(path("a.bin")).isEmpty()); // only the fallback pair is left

    // A key of the wrong length is no key.
    writeSettings({{"metadata/primary_key", QString(kPrimaryKey).left(62)}, {"metadata/primary_iv", kPrimaryIv}});
    // 62 digits are 31 bytes, one short: the key is refused, not padded.
    EXPECT_EQ(m_encrypt.encryptToFile("{}", path("c.bin")), -1);
}

TEST_F(EncryptTest, WritingCreatesTheFolderChain)
{
    const QString file = path("a/b/c/index.ztnfo");
    ASSERT_EQ(m_encrypt.encryptToFile("{\"cameras\":[]}", file), 1);
    EXPECT_EQ(m_encrypt.decryptFile(file), "{\"cameras\":[]}");

    // A plain file stands where a folder would have to be, so creating the chain fails whatever
    // the user's rights.
    writeAll(path("plainfile"), "x");
    testsupport::LogCapture log;
    EXPECT_EQ(m_encrypt.encryptToFile("{}", path("plainfile/sub/x.ztnfo")), -1);
    EXPECT_EQ(log.count("[ERROR] Encrypt :: write to file :: cannot create directory: "), 1);
}

TEST_F(EncryptTest, FailedSaveOnAFullDiskLeavesTheOldFile)
{
    const QString file = path("index.ztnfo");
    ASSERT_EQ(m_encrypt.encryptToFile("old content", file), 1);
    const QByteArray before = readAll(file);

    // A full disk: files may not grow past 64 bytes while the new content
    // (far longer) is written.
    testsupport::LogCapture log;
    int result = 0;
    {
        // The limit lasts only for this block. The old file (11 bytes, 16 encrypted) fits under
        // it; the new one would need 5008.
        testsupport::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.active);
        result = m_encrypt.encryptToFile(QByteArray(5000, 'n'), file);
    }

    EXPECT_EQ(result, -1);
    EXPECT_EQ(log.count("[ERROR] Encrypt :: write to file :: "), 1);
    EXPECT_EQ(readAll(file), before);
    EXPECT_EQ(m_encrypt.decryptFile(file), "old content");
    // No partial file may stay beside the old one. The settings folders are directories, so they
    // are not listed.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"index.ztnfo"});
}

// The arguments are the text, its digit count, the output and its byte count. Both letter cases
// are accepted; a null text, an odd count, an output size other than half the digits (6 digits
// into 2 bytes) and a non-hex letter are refused.
TEST(EncryptHex, HexToBytes)
{
    unsigned char out[3] = {};
    EXPECT_TRUE(hexToBytes("00fF1a", 6, out, 3));
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0xff);
    EXPECT_EQ(out[2], 0x1a);
    EXPECT_FALSE(hexToBytes(nullptr, 6, out, 3));
    EXPECT_FALSE(hexToBytes("00fF1", 5, out, 3));
    EXPECT_FALSE(hexToBytes("00fF1a", 6, out, 2));
    EXPECT_FALSE(hexToBytes("00fg1a", 6, out, 3));
}
