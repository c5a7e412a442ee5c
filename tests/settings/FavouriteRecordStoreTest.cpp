// Favourite server records: both forms, the field cipher, the writers and
// readers, and what the log shows of them.
#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"
#include "settings/StoredPassword.h"
#include "tests/common/LogCapture.h"
#include "tests/settings/FavouriteFixture.h"

#include <QFile>
#include <QUrl>

namespace {

using FavouriteRecordStoreTest = FavouriteFixture;

// Follows add_favoris from the raw keys to the record read back. The name is built from id,
// address and login, and the id counts up from 0 in an empty set, so two favourites with the same
// address stay apart.
TEST_F(FavouriteRecordStoreTest, AddCreatesEncipheredRecordsWithIdsAndPositions)
{
    settings.add_favoris("Siège", "10.0.0.1:443", "admin", "https://10.0.0.1/live", "");
    settings.add_favoris("Dépôt", "10.0.0.1:443", "opérateur", "", "note");
    EXPECT_EQ(settings.get_favoris_names(), QStringList({"0-10.0.0.1:443-admin", "1-10.0.0.1:443-opérateur"}));
    EXPECT_EQ(raw("0-10.0.0.1:443-admin", "0").toInt(), 0);
    // Positions start at 1 here while ids start at 0.
    EXPECT_EQ(raw("0-10.0.0.1:443-admin", "serv_group_position").toInt(), 1);
    // An empty extra text is not stored at all, and get_favoris still reads it as an empty string.
    EXPECT_FALSE(raw("0-10.0.0.1:443-admin", "5").isValid());
    EXPECT_NE(raw("0-10.0.0.1:443-admin", "3").toString(), "10.0.0.1:443") << "kept enciphered";
    EXPECT_FALSE(raw("0-10.0.0.1:443-admin", "serv_group").isValid());

    const FavorisRecord first = settings.get_favoris("0-10.0.0.1:443-admin");
    EXPECT_EQ(first.id, 0);
    EXPECT_EQ(first.address, "10.0.0.1:443");
    EXPECT_EQ(first.login, "admin");
    EXPECT_EQ(first.label, "Siège");
    EXPECT_EQ(first.connectionUrl, "https://10.0.0.1/live");
    EXPECT_EQ(first.extra, "");
    EXPECT_EQ(first.groupPosition, 1);
    EXPECT_EQ(first.name, "0-10.0.0.1:443-admin");
    EXPECT_EQ(settings.get_favoris("1-10.0.0.1:443-opérateur").extra, "note");
    EXPECT_EQ(settings.get_favoris_labels(""), QStringList({"Siège", "Dépôt"}));
    // The name passed in is left out of the labels; an empty name leaves out none.
    EXPECT_EQ(settings.get_favoris_labels("0-10.0.0.1:443-admin"), QStringList({"Dépôt"}));
    EXPECT_EQ(settings.get_last_favoris(), QStringList({"1-10.0.0.1:443-opérateur"}));
}

TEST_F(FavouriteRecordStoreTest, RefusedAndMissingNamesGiveEmptyRecords)
{
    struct Row
    {
        const char *what;
        // The names fail in different ways: the first two are malformed, the third is well formed
        // but not stored, and in the last the slash would split the store path
        // "favoris/<name>/<key>" at the wrong place.
        QString name;
    } rows[] = {{"no hyphen", "serveur"}, {"too short", "-"}, {"missing", "4-h-l"}, {"slash", "4-h/x-l"}};
    for (const Row &row : rows) {
        const FavorisRecord r = settings.get_favoris(row.name);
        // -1 marks an absent record, since 0 is a valid id and a valid position.
        EXPECT_EQ(r.id, -1) << row.what;
        EXPECT_EQ(r.groupPosition, -1) << row.what;
        EXPECT_FALSE(r.https) << row.what;
        EXPECT_TRUE(r.address.isEmpty() && r.label.isEmpty()) << row.what;
    }
    // Looking up the four names must not have created a favourite.
    EXPECT_EQ(settings.get_last_favoris(), QStringList());
}

TEST_F(FavouriteRecordStoreTest, RecordOfAnotherFieldKeyReadsEmptyAndIsLeftAlone)
{
    settings.add_favoris("Siège", "h", "l", "https://h/", "");
    const QString stored = raw("0-h-l", "3").toString();
    // The settings object stays the same, so the new key takes effect on the next read without
    // building it again.
    useFieldKey("8877665544332211");
    const FavorisRecord r = settings.get_favoris("0-h-l");
    EXPECT_EQ(r.address, "");
    EXPECT_EQ(r.label, "");
    // A label that cannot be deciphered is left out of the list, not returned as an empty entry.
    EXPECT_EQ(settings.get_favoris_labels(""), QStringList());
    const QStringList fields = settings.set_patch_favoris_encrypt_url("0-h-l");
    EXPECT_EQ(fields.value(2), "");
    // Enciphering this value again as if it were plain would make it unreadable even once the
    // first key is back, so the stored text has to stay exactly the same.
    EXPECT_EQ(raw("0-h-l", "3").toString(), stored) << "not taken for a plain record";
    // The endpoint cannot be changed either, because the old record cannot be read; the result is
    // an empty name.
    EXPECT_EQ(settings.set_favoris_endpoint("0-h-l", "b", "80"), QString());
}

TEST_F(FavouriteRecordStoreTest, SetWithGroupCreatesOnlyNewFavourites)
{
    testsupport::LogCapture log;
    settings.set_favoris_with_group("5-h-l", "L", "h", "l", "u", "Quai", "");
    // The id comes from the store, which was empty, and not from the 5 in the name.
    EXPECT_EQ(raw("5-h-l", "0").toInt(), 0);
    EXPECT_EQ(raw("5-h-l", "serv_group").toString(), "Quai");
    EXPECT_FALSE(raw("5-h-l", "serv_group_position").isValid());
    EXPECT_EQ(log.count("set_favoris_with_group +  set position -1in group Quai"), 1);
    log.clear();
    settings.set_favoris_with_group("5-h-l", "Autre", "h", "l", "u", "Hall", "");
    // The name exists by now, so the second call changes nothing and logs nothing; label "L"
    // stays.
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(settings.get_favoris("5-h-l").label, "L");
}

TEST_F(FavouriteRecordStoreTest, EndpointChangeRenamesTheFavourite)
{
    settings.set_favoris_with_id(3, "3-A-L", "lab", "A", "L", "https://A:443/live?x=1", 2, "");
    // Id and login are kept and only the middle part changes, so the caller has to go on with the
    // returned name: the old one no longer finds a record.
    EXPECT_EQ(settings.set_favoris_endpoint("3-A-L", "B", "8443"), "3-B:8443-L");
    EXPECT_TRUE(settings.get_favoris("3-A-L").address.isEmpty());
    const FavorisRecord moved = settings.get_favoris("3-B:8443-L");
    EXPECT_EQ(moved.address, "B:8443");
    // QUrl turns host names into lower case, so "B" comes back as "b", while the address field
    // keeps its spelling.
    EXPECT_EQ(QUrl(moved.connectionUrl).host(), "b");
    EXPECT_EQ(QUrl(moved.connectionUrl).port(), 8443);
    EXPECT_EQ(moved.groupPosition, 2);

    EXPECT_EQ(settings.set_favoris_endpoint("3-B:8443-L", "C", ""), "3-C-L");
    EXPECT_EQ(settings.get_favoris("3-C-L").address, "C");
    // An empty port drops the port from both name and address, and QUrl reports a URL without a
    // port as -1.
    EXPECT_EQ(QUrl(settings.get_favoris("3-C-L").connectionUrl).port(), -1);
    // The favourite's own name must not count as an occupied address here.
    EXPECT_EQ(settings.set_favoris_endpoint("3-C-L", "C", ""), "3-C-L") << "same endpoint, rewritten in place";

    // The name starts with 3 although the id is 4, so that moving "3-C-L" to host D would produce
    // exactly this name.
    settings.set_favoris_with_id(4, "3-D-L", "x", "D", "L", "https://D/", 0, "");
    testsupport::LogCapture log;
    // A null string reports the refusal, and the favourite keeps its old endpoint, as the last
    // check shows.
    EXPECT_TRUE(settings.set_favoris_endpoint("3-C-L", "D", "").isNull());
    EXPECT_TRUE(log.has("[ERROR] Settings :: set favoris endpoint :: un favori occupe déjà cette adresse"));
    EXPECT_EQ(settings.get_favoris("3-C-L").address, "C");
}

TEST_F(FavouriteRecordStoreTest, AutoConnectIsOnForOneFavouriteAtMost)
{
    settings.add_favoris("a", "A", "l", "", "");
    settings.add_favoris("b", "B", "l", "", "");
    settings.toggle_favoris_auto_connect("0-A-l");
    EXPECT_EQ(settings.get_favoris_auto_connect(), "0-A-l");
    settings.toggle_favoris_auto_connect("1-B-l");
    // Switching one favourite on switches the other off, and off reads as an empty string, not as
    // "false".
    EXPECT_EQ(settings.is_favoris_auto_connect("0-A-l"), "");
    EXPECT_EQ(settings.is_favoris_auto_connect("1-B-l"), "true");
    settings.toggle_favoris_auto_connect("1-B-l");
    EXPECT_EQ(settings.get_favoris_auto_connect(), "");
    StoreHandle handle = Settings::open_store_handle();
    // Writes both flags past toggle_favoris_auto_connect, a state it does not leave behind itself;
    // the getter then returns the later of the two.
    handle->setValue("favoris/0-A-l/serv_auto_connect", "true");
    handle->setValue("favoris/1-B-l/serv_auto_connect", "true");
    EXPECT_EQ(settings.get_favoris_auto_connect(), "1-B-l");
}

TEST_F(FavouriteRecordStoreTest, LabelQualityAndCertificateDateWriters)
{
    settings.add_favoris("a", "A", "l", "", "");
    testsupport::LogCapture log;
    // An empty label is refused without a log line, unlike the unknown favourite below, which
    // gives a warning.
    EXPECT_FALSE(settings.set_favoris_label("0-A-l", ""));
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(settings.set_favoris_label("0-A-l", "Nouveau"));
    EXPECT_EQ(settings.get_favoris("0-A-l").label, "Nouveau");
    {
        settings.set_global_favorites_groupnames({"Atelier"});
        Settings atelier("Atelier");
        // The favourite belongs to the default set, so the object for "Atelier" does not find it.
        EXPECT_FALSE(atelier.set_favoris_label("0-A-l", "x"));
        EXPECT_TRUE(log.has("[WARN] Settings :: set favoris label :: favori introuvable dans le jeu courant"));
    }
    settings.set_favoris_ssl_expiration_date("0-A-l", "2027-01-01");
    settings.set_favoris_ssl_expiration_date("9-Z-z", "2027-01-01");
    EXPECT_EQ(settings.get_favoris("0-A-l").certificateExpiry, "2027-01-01");
    // Writing a date for an unknown name must not leave a record that holds only the date.
    EXPECT_FALSE(settings.get_favoris_names().contains("9-Z-z"));

    // The quality methods take no name. They work on the favourite made from these two values,
    // suffix first: "srv" and "x" give "srv-x".
    Http_singleton::instance()->setServerKeySuffix("srv");
    Http_singleton::instance()->setServerKeyPrefix("x");
    EXPECT_TRUE(settings.get_favoris_qualite().isNull());
    settings.set_favoris_qualite("HD");
    EXPECT_FALSE(settings.get_favoris_names().contains("srv-x"));
    // Creates the plain record "srv-x" from address and login, so that the same quality write now
    // has a favourite to go to.
    settings.set_plain_favoris("s", "srv", "", "x", "", false, "");
    settings.set_favoris_qualite("HD");
    EXPECT_EQ(settings.get_favoris_qualite(), "HD");
    // The singleton outlives the test, so values left in it would reach the tests that run
    // afterwards in the same process.
    Http_singleton::instance()->setServerKeySuffix({});
    Http_singleton::instance()->setServerKeyPrefix({});
}

TEST_F(FavouriteRecordStoreTest, PlainRecordKeepsThePasswordProtected)
{
    settings.set_plain_favoris("Label", "host", "80", "login", "s3cret é", false, "http://host/");
    const QString stored = raw("host-login", "serv_passwd").toString();
    EXPECT_TRUE(StoredPassword::isProtected(stored));
    EXPECT_FALSE(stored.contains("s3cret"));
    EXPECT_NE(stored, Settings::encodeStoredPassword("s3cret é")) << "a fresh nonce each time";
    EXPECT_EQ(Settings::decodeStoredPassword(stored), "s3cret é");
    EXPECT_EQ(raw("host-login", "serv_ip").toString(), "host");
    settings.update_plain_favoris("Autre", "host", "81", "login", true, "http://host:81/");
    // The update takes no password and must leave the stored text as it is. Since each protection
    // uses a fresh nonce, equal text shows that the password was not protected anew.
    EXPECT_EQ(raw("host-login", "serv_passwd").toString(), stored);
    EXPECT_EQ(raw("host-login", "serv_port").toString(), "81");
}

TEST_F(FavouriteRecordStoreTest, OlderPasswordFormStillReads)
{
    struct Row
    {
        const char *what;
        QString stored;
        QString password;
    } rows[] = {
        {"reversed Base64", "==gbyVGd0FGc", "pattern"},
        {"UTF-8 bytes", "==QqCTnclJWdhxmZ", "flaubert©"},
        {"zero byte ends it", "yFmYA8mZ", "fo"},
        {"characters outside the alphabet skipped", "==gby\nVGd*0FGc", "pattern"},
        {"empty", "", ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(Settings::decodeStoredPassword(row.stored), row.password) << row.what;
}

TEST_F(FavouriteRecordStoreTest, KeyFileIsCreatedOnFirstUseForItsOwnerOnly)
{
    const QString path = StoredPassword::keyFilePath();
    // Setting up the store and the Settings object must not create the key file; the first
    // encoding does.
    EXPECT_FALSE(QFile::exists(path));
    const QString stored = Settings::encodeStoredPassword("x");
    ASSERT_TRUE(QFile::exists(path));
    // Qt also reports the rights of the current user, which are masked out here. What remains must
    // be exactly read and write for the owner, with nothing for group or others.
    EXPECT_EQ(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFile(path).size(), 32);
    // Another user's key cannot open it.
    QFile::remove(path);
    // The result is an empty password, not an error or the stored text.
    EXPECT_EQ(Settings::decodeStoredPassword(stored), "");
}

// Sends the real message handler's output to the log file and calls methods that handle names,
// addresses and passwords. The file must then hold none of the three texts, and since favourite
// names contain address and login, a logged name would fail the test too.
TEST_F(FavouriteRecordStoreTest, LogFileShowsNoPasswordAddressOrLogin)
{
    resetLogStateForTests();
    const QtMessageHandler previous = qInstallMessageHandler(&messageHandler);
    {
        testsupport::LogCapture capture; // keeps the log level on
        // Installed again after the capture is set up, so that messageHandler is the active
        // handler for the calls below.
        qInstallMessageHandler(&messageHandler);
        settings.set_plain_favoris("Libellé", "cam.example", "443", "gardien", "MotDePasse1", false, "");
        settings.set_patch_favoris_encrypt_url("cam.example-gardien");
        settings.add_favoris("Libellé", "cam.example", "gardien", "https://cam.example/", "");
        // The plain record counts as id 0, so the favourite added above has the id 1 in its name.
        settings.toggle_favoris_auto_connect("1-cam.example-gardien");
        settings.get_favoris_auto_connect();
        settings.insert_favoris_id("1-cam.example-gardien", "Quai", 1);
        settings.add_favoris_to_group("1-cam.example-gardien", "Hall", 0);
        settings.get_favoris_list_for_group("Hall");
        settings.remove_favoris_with_id("0");
        // A name with a slash takes the path for refused names, which must not log the address
        // either.
        settings.remove_favoris_by_name("x/y-cam.example");
    }
    // Restored before the first ASSERT, which would leave the function early and keep the handler
    // installed for later tests.
    qInstallMessageHandler(previous);
    QFile file(logFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << logFilePath().toStdString();
    const QByteArray text = file.readAll();
    // Shows that the calls really were written to the file; an empty log would pass the checks
    // below without proving anything.
    EXPECT_TRUE(text.contains("get_favoris_auto_connect"));
    for (const char *secret : {"MotDePasse1", "cam.example", "gardien"})
        EXPECT_FALSE(text.contains(secret)) << secret << "\n" << text.toStdString();
}

} // namespace
