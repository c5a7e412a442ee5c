// The store file's text against Qt's own INI reader and writer: what one
// writes the other reads back unchanged, and damaged texts are told apart.
#include "settings/IniText.h"

#include <QDateTime>
#include <QFile>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each entry tests a rule of the INI format: separators and comment signs inside a value, spaces
// at the ends, line breaks, a leading @, lists of no entry, typed values, and keys that need
// escaping.
QSettings::SettingsMap sampleKeys()
{
    // Some entries depend on exact bytes. The control character 0x1f is followed by "7" because a
    // hexadecimal escape written as \x1f7 would be read as one other character. QByteArray gets
    // its length, 5, since its first byte is zero and would end a C string.
    return {
        {"debug", 4},
        {"flag", true},
        {"favoris/0-10.0.0.1:443-admin/2", "Siège « principal », n°1; a=b"},
        {"favoris/0-10.0.0.1:443-admin/serv_passwd", "gcm1:AbC+/="},
        {"favoris/1-h-l/serv_ssl_expiration_date", QString()},
        {"geometry/width", 800},
        {"texts/at", "@not a type"},
        {"texts/spaces", "  padded  "},
        {"texts/controls", QString("tab\there\nline\\back\"quote") + QChar(0x1f) + "7"},
        {"texts/beyond the basic plane", QString::fromUtf8("caméra \xf0\x9f\x93\xb7")},
        {"global_favorites/global_favorites_groupnames", QStringList{"Défaut", "Atelier, bis", "@x"}},
        {"global_favorites/empty list", QStringList{}},
        {"bytes/raw", QByteArray("\x00\x01\x7f\x80\xff", 5)},
        {"kinds/rect", QRect(1, 2, 3, 4)},
        {"kinds/time", QDateTime(QDate(2026, 12, 27), QTime(4, 5, 6), Qt::UTC)},
        {"General/key", "section named General"},
        {"a%b/c d", "escaped key"},
    };
}

// Compares as the store's readers do: lists as lists, the rest as texts.
void expectSameKeys(const QSettings::SettingsMap &read, const QSettings::SettingsMap &written)
{
    // Both maps are sorted by key, so the lists can be compared directly. A failed ASSERT leaves
    // this function only, and the calling test goes on.
    ASSERT_EQ(read.keys(), written.keys());
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        const QVariant &value = read.value(it.key());
        // An INI file has no numbers or booleans: 4 comes back as the text "4" and true as "true",
        // so these are compared as texts. Rectangles, byte arrays and times carry a type mark in
        // the file and are compared as variants.
        if (it.value().userType() == QMetaType::QStringList)
            EXPECT_EQ(value.toStringList(), it.value().toStringList()) << it.key().toStdString();
        else if (it.value().userType() == QMetaType::QString || it.value().userType() == QMetaType::Int ||
                 it.value().userType() == QMetaType::Bool)
            EXPECT_EQ(value.toString(), it.value().toString()) << it.key().toStdString();
        else
            EXPECT_EQ(value, it.value()) << it.key().toStdString();
    }
}

TEST(IniText, QtReadsWhatIsWrittenHereAndTheOtherWayRound)
{
    QTemporaryDir dir;
    const QSettings::SettingsMap keys = sampleKeys();
    {
        // The block closes the file, which flushes it before Qt opens the same path.
        QFile file(dir.filePath("ours.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(initext::serialize(keys));
    }
    QSettings::SettingsMap readByQt;
    {
        QSettings qt(dir.filePath("ours.conf"), QSettings::IniFormat);
        EXPECT_EQ(qt.status(), QSettings::NoError);
        for (const QString &key : qt.allKeys())
            readByQt.insert(key, qt.value(key));
    }
    expectSameKeys(readByQt, keys);

    {
        // Qt writes its keys at the latest when the object is destroyed, so it has to leave scope
        // before the file is read.
        QSettings qt(dir.filePath("qt.conf"), QSettings::IniFormat);
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            qt.setValue(it.key(), it.value());
    }
    QFile file(dir.filePath("qt.conf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Starts as false so that the check passes only if parse() sets it.
    bool clean = false;
    expectSameKeys(initext::parse(file.readAll(), &clean), keys);
    EXPECT_TRUE(clean);
}

// parse() returns the keys it could read and reports through its second argument whether the text
// was whole. An empty text counts as whole, since it is simply a store without keys.
TEST(IniText, DamagedTextsReadWhatCanBeReadAndSaySo)
{
    const QByteArray whole = initext::serialize(sampleKeys());
    struct Row
    {
        const char *what;
        QByteArray text;
        bool clean;
        const char *keptKey;
    } rows[] = {
        {"whole", whole, true, "geometry/width"},
        {"empty", QByteArray(), true, nullptr},
        {"cut inside a line", whole.left(whole.indexOf("width=") + 3), false, "favoris/1-h-l/serv_ssl_expiration_date"},
        {"junk line between sections", QByteArray(whole).replace("[geometry]", "du texte sans égal\n[geometry]"), false,
         "geometry/width"},
        {"header without its bracket", "[favoris\nx=1\n[geometry]\nwidth=800\n", false, "geometry/width"},
        {"bytes that are not text", whole + QByteArray("k=\xff\xfe\n", 6), false, "geometry/width"},
    };
    for (const Row &row : rows) {
        // Starts as the opposite of what is expected, so a parse() that left the flag alone would
        // fail in each row.
        bool clean = !row.clean;
        const QSettings::SettingsMap map = initext::parse(row.text, &clean);
        EXPECT_EQ(clean, row.clean) << row.what;
        // The empty text has no key to look for and carries a null pointer here. For the cut text
        // the key comes from the favourites, which stand before the [geometry] section where the
        // text ends.
        if (row.keptKey) {
            EXPECT_TRUE(map.contains(row.keptKey)) << row.what;
        }
    }
}

} // namespace
