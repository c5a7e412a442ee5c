// Older plain favourite records converted as they are read, port 443
// marked as HTTPS, and the whole-record rewrites.
#include "app/base/UserFolder.h"
#include "settings/StoredPassword.h"
#include "tests/common/LogCapture.h"
#include "tests/common/OtherUser.h"
#include "tests/settings/FavouriteFixture.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

using FavouriteConversionTest = FavouriteFixture;

// The first read returns the fields and rewrites the record in the newer form; the second must
// return the same list without converting again. The list holds login, password, host, port,
// label, HTTPS flag, URL and group. The password's place carries the word pattern, so the password
// itself is not handed out, and a record without a group gives -1.
TEST_F(FavouriteConversionTest, PlainRecordIsConvertedOnce)
{
    {
        // An older store: the password in the reversed Base64 form.
        StoreHandle handle = Settings::open_store_handle();
        handle->beginGroup("favoris/host-login");
        handle->setValue("serv_ip", "host");
        handle->setValue("serv_port", "80");
        handle->setValue("serv_login", "login");
        handle->setValue("serv_passwd", "==gbyVGd0FGc");
        handle->setValue("serv_hostname", "Label");
        handle->setValue("serv_ishttps", false);
        handle->setValue("serv_urlcnx", "http://host/");
        handle->endGroup();
    }
    const QStringList expected{"login", "pattern", "host", "80", "Label", "false", "http://host/", "-1"};
    testsupport::LogCapture log;
    EXPECT_EQ(settings.set_patch_favoris_encrypt_url("host-login"), expected);
    EXPECT_EQ(log.count("Settings::set_patch_favoris_encrypt_url :: "), 1);
    // The host, login, label and URL lose their readable key names in favour of numbered keys,
    // while port, HTTPS flag and password keep theirs. The group is added.
    EXPECT_EQ(rawKeys("host-login"),
              QStringList({"0", "1", "2", "3", "4", "serv_group", "serv_ishttps", "serv_passwd", "serv_port"}));
    EXPECT_TRUE(StoredPassword::isProtected(raw("host-login", "serv_passwd").toString()));
    EXPECT_EQ(raw("host-login", "serv_port").toString(), "80");

    // Cleared so that the count below covers the second read only.
    log.clear();
    EXPECT_EQ(settings.set_patch_favoris_encrypt_url("host-login"), expected);
    EXPECT_EQ(log.count("set_patch_favoris_encrypt_url"), 0);
}

// A missing HTTPS flag is derived from the port, for 8443 as well as 443, and the stored URL is
// then emptied. A flag that was stored as false wins over the port, and the URL stays.
TEST_F(FavouriteConversionTest, Port443WithoutHttpsFlagBecomesHttps)
{
    struct Row
    {
        const char *what;
        QString port;
        // An invalid value stands for a record without the key, which is not the same as a stored
        // false.
        QVariant https;
        QString expectedHttps;
        QString expectedUrl;
    } rows[] = {
        {"443 without flag", "443", QVariant(), "true", ""},
        {"8443 without flag", "8443", QVariant(), "true", ""},
        {"443 with HTTPS false", "443", false, "false", "https://h/"},
    };
    for (const Row &row : rows) {
        // Written anew for each row, since reading the previous row may have changed the flag and
        // the URL.
        settings.set_favoris_with_id(3, "3-h-l", "L", "h", "l", "https://h/", 2, "");
        StoreHandle handle = Settings::open_store_handle();
        handle->setValue("favoris/3-h-l/serv_port", row.port);
        handle->setValue("favoris/3-h-l/serv_group", "G");
        handle->remove("favoris/3-h-l/serv_ishttps");
        if (row.https.isValid())
            handle->setValue("favoris/3-h-l/serv_ishttps", row.https);
        const QStringList fields = settings.set_patch_favoris_encrypt_url("3-h-l");
        EXPECT_EQ(fields.value(5), row.expectedHttps) << row.what;
        EXPECT_EQ(fields.value(6), row.expectedUrl) << row.what;
        // This is the group number 2 given when the record was written, not the 3 that begins its
        // name.
        EXPECT_EQ(fields.value(7), "2") << row.what;
        EXPECT_EQ(raw("3-h-l", "serv_group").toString(), "G") << row.what;
    }
    // A name without a hyphen gives an empty list, while a well-formed name with no record gives
    // eight fields, empty but for the group. Neither read may create a record.
    EXPECT_TRUE(settings.set_patch_favoris_encrypt_url("sanstiret").isEmpty());
    EXPECT_EQ(settings.set_patch_favoris_encrypt_url("9-no-where"), QStringList({"", "", "", "", "", "", "", "-1"}));
    EXPECT_FALSE(settings.get_favoris_names().contains("9-no-where"));
}

// Follows one favourite through three rewrites, each working on the name the one before returned.
// Changing the form of the record changes its name: the plain form is host-login, the other form
// has a number in front, and the old record must disappear each time.
TEST_F(FavouriteConversionTest, WholeRecordRewrites)
{
    settings.set_favoris_with_id(3, "3-A-L", "Lab", "A", "L", "https://A/", 1, "");
    const QStringList fields{"L", "pw", "A", "443", "Lab", "false", "https://A/", "1"};
    EXPECT_EQ(settings.set_plain_favoris_https("3-A-L", fields), "A-L");
    EXPECT_TRUE(rawKeys("3-A-L").isEmpty());
    EXPECT_EQ(raw("A-L", "serv_ishttps").toBool(), true);
    EXPECT_EQ(raw("A-L", "serv_urlcnx").toString(), "");
    EXPECT_EQ(Settings::decodeStoredPassword(raw("A-L", "serv_passwd").toString()), "pw");

    // Here the name stays the same, and the password in the fields is deliberately left out of the
    // new record.
    EXPECT_EQ(settings.replace_plain_favoris_url("A-L", fields, "https://A/new"), "A-L");
    EXPECT_FALSE(raw("A-L", "serv_passwd").isValid()) << "no password written";
    EXPECT_EQ(raw("A-L", "serv_urlcnx").toString(), "https://A/new");

    // Record 6 is there so that the number given next can be predicted: the rewritten favourite
    // becomes 7.
    settings.set_favoris_with_id(6, "6-B-L", "B", "B", "L", "", 0, "");
    EXPECT_EQ(settings.replace_favoris_url("A-L", {"L", "", "A", "", "Lab", "true", "", "-1"}, "https://A/x"), "7-A-L");
    EXPECT_TRUE(rawKeys("A-L").isEmpty());
    EXPECT_EQ(settings.get_favoris("7-A-L").connectionUrl, "https://A/x");
    EXPECT_EQ(raw("7-A-L", "serv_ishttps").toBool(), true);
}

// Writes an older plain record key by key.
void writeRaw(const QString &name, const QList<QPair<QString, QVariant>> &keys)
{
    StoreHandle handle = Settings::open_store_handle();
    for (const auto &[key, value] : keys)
        handle->setValue("favoris/" + name + "/" + key, value);
}

// Reads the record past the settings class, so that comparing two copies reveals any key added,
// removed or changed.
QMap<QString, QVariant> rawRecord(const QString &name)
{
    StoreHandle handle = Settings::open_store_handle();
    handle->beginGroup("favoris/" + name);
    QMap<QString, QVariant> keys;
    for (const QString &key : handle->allKeys())
        keys.insert(key, handle->value(key));
    handle->endGroup();
    return keys;
}

// The first row has a field key but lacks host and login; the second is complete but has no field
// key. In both cases the readable fields are still returned and one warning is logged. The record
// must stay untouched, because a half-done conversion would lose data.
TEST_F(FavouriteConversionTest, OlderRecordThatCannotBeConvertedStaysAsItIs)
{
    struct Row
    {
        const char *what;
        QString name;
        QList<QPair<QString, QVariant>> keys;
        bool fieldKey;
    } rows[] = {
        {"damaged older record: port and password only",
         "damaged-login",
         {{"serv_port", "80"}, {"serv_passwd", "==gbyVGd0FGc"}},
         true},
        {"complete older record without a field key",
         "host-login",
         {{"serv_ip", "host"},
          {"serv_port", "80"},
          {"serv_login", "login"},
          {"serv_passwd", "==gbyVGd0FGc"},
          {"serv_hostname", "Label"},
          {"serv_urlcnx", "http://host/"}},
         false},
    };
    for (const Row &row : rows) {
        useFieldKey(row.fieldKey ? kFieldKey : "");
        writeRaw(row.name, row.keys);
        const QMap<QString, QVariant> before = rawRecord(row.name);
        // Starts after the record is written, so only the warning of the first read is counted.
        testsupport::LogCapture log;
        const QStringList fields = settings.set_patch_favoris_encrypt_url(row.name);
        EXPECT_EQ(fields.value(1), "pattern") << row.what;
        EXPECT_EQ(fields.value(3), "80") << row.what;
        EXPECT_EQ(log.count("[WARN] Settings :: conversion :: "), 1) << row.what;
        EXPECT_EQ(settings.set_patch_favoris_encrypt_url(row.name), fields) << row.what;
        EXPECT_EQ(rawRecord(row.name), before) << row.what;
    }
}

// Covers a password key that has been replaced and one that can be neither read nor created. In
// both cases a stored password must be kept in its present form, never overwritten with something
// empty or unusable.
TEST_F(FavouriteConversionTest, PasswordsOutliveAPasswordKeyThatCannotBeUsed)
{
    // Another key in place of the one that protected the password.
    ASSERT_TRUE(settings.set_plain_favoris("Lab", "host", "80", "login", "s3cret", false, "http://host/"));
    const QString sealed = raw("host-login", "serv_passwd").toString();
    QFile keyFile(StoredPassword::keyFilePath());
    ASSERT_TRUE(keyFile.open(QIODevice::ReadWrite));
    const QByteArray ownKey = keyFile.readAll();
    ASSERT_TRUE(keyFile.seek(0));
    // Overwritten in place with the same number of bytes, so the file keeps a valid length and
    // only the key itself is wrong.
    ASSERT_EQ(keyFile.write(QByteArray(ownKey.size(), '\x5a')), ownKey.size());
    keyFile.close();
    EXPECT_EQ(settings.set_patch_favoris_encrypt_url("host-login").value(2), "host") << "converted";
    EXPECT_EQ(raw("host-login", "serv_passwd").toString(), sealed) << "kept as it was stored";
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(keyFile.write(ownKey), ownKey.size());
    keyFile.close();
    // With its own key back the password opens again, which proves that the read under the wrong
    // key did no damage.
    EXPECT_EQ(Settings::decodeStoredPassword(raw("host-login", "serv_passwd").toString()), "s3cret");

    // No key at all: the per-user folder is read-only, so none can be made.
    ASSERT_TRUE(QFile::remove(StoredPassword::keyFilePath()));
    // These records are prepared while the folder can still be written, because saving is expected
    // to fail later.
    writeRaw("old-login", {{"serv_ip", "old"}, {"serv_login", "login"}, {"serv_passwd", "==gbyVGd0FGc"}});
    settings.set_plain_favoris("Lab", "kept", "80", "login", "", false, "");
    writeRaw("kept-login", {{"serv_passwd", "==gbyVGd0FGc"}});
    // Run as root, the test has to hand the tree to the other user, who could not reach the store
    // otherwise; for a normal user this step is not needed.
    ASSERT_TRUE(testsupport::AsOtherUser::giveTree(temp.root()) || getuid() != 0);
    ASSERT_TRUE(QFile::setPermissions(userFolderPath(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    testsupport::LogCapture log;
    {
        testsupport::AsOtherUser nobody; // root may write anywhere
        // Root ignores the folder's permissions and would simply create a key, so the checks below
        // mean something only after the switch of user.
        if (getuid() == 0)
            GTEST_SKIP() << "could not act as another user";
        EXPECT_EQ(settings.set_patch_favoris_encrypt_url("old-login").value(1), "pattern");
        EXPECT_EQ(raw("old-login", "serv_passwd").toString(), "==gbyVGd0FGc") << "the older form stays";
        // The missing password key holds back the password alone; the other fields depend on the
        // field key and are converted.
        EXPECT_TRUE(raw("old-login", "3").isValid()) << "the rest is converted";

        // Saving reports failure and stores no password at all for a new favourite; for an
        // existing one, as below, the former password stays.
        EXPECT_FALSE(settings.set_plain_favoris("Lab", "new", "80", "login", "pw", false, ""));
        EXPECT_FALSE(raw("new-login", "serv_passwd").isValid()) << "no empty or readable form stored";
        EXPECT_FALSE(settings.set_plain_favoris("Lab", "kept", "80", "login", "pw", false, ""));
        EXPECT_EQ(raw("kept-login", "serv_passwd").toString(), "==gbyVGd0FGc");
    }
    // Write access is given back so that the temporary folder can be cleared away.
    QFile::setPermissions(userFolderPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(log.has("[ERROR] Settings :: mot de passe :: clé de protection illisible ou impossible à créer"));
}

} // namespace
