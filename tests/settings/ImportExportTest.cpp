// Favourites export and import through ".ztfav" files, and the migration of
// the earlier application's favourites.
#include "settings/FavouritesFile.h"
#include "settings/SettingsImportExport.h"
#include "tests/common/LogCapture.h"
#include "tests/common/RecordingDialogs.h"
#include "tests/settings/FavouriteFixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// A file that cannot be opened reads as an empty array, the same as an empty file. The tests
// therefore also look for keys they expect in the export, so that a missing text cannot come from
// a missing file.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The inherited temp and settings are the store the tests export from. A round trip then calls
// freshStore() and imports, so that what is read back can come from the exported file alone.
class ImportExportTest : public FavouriteFixture
{
protected:
    ImportExportTest()
    {
        // The export proposes this folder when it exists. Without it the proposal falls back on
        // the home folder itself, which ProposedNamesAndCancel brings about by removing it again.
        QDir().mkpath(QDir::homePath() + "/Downloads");
        // One answer serves both directions: the export saves to this path and the import opens
        // it, so a test can call one after the other without touching the dialogs. An empty answer
        // stands for a cancelled dialog.
        dialogs.fileAnswer = temp.root() + "/export.ztfav";
    }

    // Favourites of the current set of s in two groups whose names contain each other.
    static void fill(Settings &s)
    {
        // Group ids follow the order of these calls: "Quai" gets 0 and "Quai Nord" gets 1. The
        // tests look for favoris_group/0 and favoris_group/1, so the order has to stay.
        s.add_favoris_group("Quai");
        s.add_favoris_group("Quai Nord");
        s.set_favoris_with_group("0-q1-l", "Quai un", "q1", "l", "https://q1/", "Quai", "");
        s.set_favoris_with_group("1-n1-l", "Nord un", "n1", "l", "https://n1/", "Quai Nord", "");
        // The password goes in through a raw handle, under the set that s writes to: with an empty
        // suffix the key is favoris/0-q1-l/serv_passwd, with "Atelier" it is
        // favorisAtelier/0-q1-l/serv_passwd.
        StoreHandle handle = Settings::open_store_handle();
        handle->setValue("favoris" + s.currentSetSuffix() + "/0-q1-l/serv_passwd",
                         Settings::encodeStoredPassword("secret"));
    }
    // Starts over on an empty store in another folder, same field key.
    void freshStore()
    {
        // temp stays alive beside the new store, because the exported file lies under temp.root()
        // and still has to be there for the import.
        other = std::make_unique<TempStore>(Backing::Native);
        testsupport::writeDeploymentSettings(other->root(), {{"settings/favorite_field_key", kFieldKey}});
    }
    QSettings exported() const { return QSettings(dialogs.fileAnswer, QSettings::IniFormat); }
    // The path the last file dialog proposed.
    QString proposed() const { return dialogs.fileChoices.isEmpty() ? QString() : dialogs.fileChoices.last().proposed; }

    std::unique_ptr<TempStore> other;
    // The file dialogs answer with fileAnswer; the notices are kept.
    testsupport::RecordingDialogs dialogs;
};

// The empty set name selects the default set and the empty group name takes the whole set. The
// password stored by fill() must not reach the file, and the user is told so in one notice.
TEST_F(ImportExportTest, ExportOfTheDefaultSetLeavesPasswordsOut)
{
    fill(settings);
    SettingsImportExport::export_settings("", "favoris", "");
    EXPECT_TRUE(QRegularExpression("/Downloads/favoris_export_\\d{17}\\.ztfav$").match(proposed()).hasMatch())
        << proposed().toStdString();
    QSettings file(dialogs.fileAnswer, QSettings::IniFormat);
    // Checked apart from the value, because a missing key would also read as an empty text. The
    // import needs the key itself to know that the file holds the default set.
    EXPECT_TRUE(file.contains("global_favorites/global_favorites_groupname"));
    EXPECT_EQ(file.value("global_favorites/global_favorites_groupname").toString(), "");
    EXPECT_TRUE(file.contains("favoris/0-q1-l/3"));
    EXPECT_EQ(file.value("favoris_group/1/group_name").toString(), "Quai Nord");
    EXPECT_FALSE(file.contains("favoris/0-q1-l/serv_passwd"));
    // The lookup above covers one key; the search through the raw bytes covers passwords under
    // whatever other key they might have been written.
    EXPECT_FALSE(fileBytes(dialogs.fileAnswer).contains("serv_passwd"));
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().first().contains("mots de passe"));
}

// The proposed name is built from the set, a run of 17 digits and the group, and leaves out a part
// that is empty: "Atelier" with "Quai" ends in _Quai.ztfav, "Atelier" alone ends after the digits.
TEST_F(ImportExportTest, ProposedNamesAndCancel)
{
    settings.set_global_favorites_groupnames({"Atelier"});
    SettingsImportExport::export_settings("Atelier", "favoris", "Quai");
    EXPECT_TRUE(QRegularExpression("/favoris_export_Atelier_\\d{17}_Quai\\.ztfav$").match(proposed()).hasMatch())
        << proposed().toStdString();
    // The first export really wrote its file. It has to go before the cancelled export, or the
    // final check for *.ztfav files would find it.
    QFile::remove(dialogs.fileAnswer);
    // rmdir removes an empty folder only. This one is empty because the export went to fileAnswer,
    // not to the proposed path.
    QDir().rmdir(QDir::homePath() + "/Downloads");
    dialogs.fileAnswer.clear();
    SettingsImportExport::export_settings("Atelier", "favoris", "");
    // The home path is escaped since characters such as a dot have a meaning in a pattern. The
    // leading ^ ties the name directly to the home folder, so a proposal still inside Downloads
    // would fail.
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(QDir::homePath()) +
                                   "/favoris_export_Atelier_\\d{17}\\.ztfav$")
                    .match(proposed())
                    .hasMatch())
        << proposed().toStdString();
    EXPECT_TRUE(QDir(temp.root()).entryList({"*.ztfav"}).isEmpty()) << "a cancelled dialog writes nothing";
}

TEST_F(ImportExportTest, OneSetRoundTripIntoAFreshStore)
{
    // The set has to be listed before Settings("Atelier") is built. An unlisted name falls back on
    // the current set, and fill() would then write into the default one.
    settings.set_global_favorites_groupnames({"Atelier"});
    {
        Settings atelier("Atelier");
        fill(atelier);
    }
    SettingsImportExport::export_settings("Atelier", "favoris", "");
    // Kept to prove after the import that the file was not rewritten. Opening it through QSettings
    // for writing could reorder or reformat it without changing a key.
    const QByteArray file = fileBytes(dialogs.fileAnswer);

    freshStore();
    SettingsImportExport::import_settings();
    EXPECT_EQ(fileBytes(dialogs.fileAnswer), file) << "the imported file is only read";
    Settings fresh{QString()};
    // "Défaut" heads the list although it was never set: the getter puts it in front of the stored
    // names. Importing one set adds its name to the list and makes it the current one.
    EXPECT_EQ(fresh.get_global_favorites_groupnames(), QStringList({"Défaut", "Atelier"}));
    EXPECT_EQ(fresh.get_global_favorites_current_groupname(), "Atelier");
    Settings atelier("Atelier");
    EXPECT_EQ(atelier.get_favoris("0-q1-l").label, "Quai un");
    EXPECT_EQ(atelier.get_favoris_group_names(), QStringList({"Quai", "Quai Nord"}));

    // The second import meets a set that is already listed. Moving the current set away first
    // shows that the import then neither lists the name twice nor selects it again.
    fresh.set_global_favorites_current_groupname("");
    SettingsImportExport::import_settings();
    EXPECT_EQ(fresh.get_global_favorites_groupnames(), QStringList({"Défaut", "Atelier"}));
    EXPECT_EQ(fresh.get_global_favorites_current_groupname(), "") << "a listed set stays as it was";
}

// The group is matched by its whole name. A search for the text "Quai" would also take "Quai
// Nord", which is why fill() uses two names of which one contains the other.
TEST_F(ImportExportTest, OneGroupExportTakesThatGroupOnly)
{
    fill(settings);
    SettingsImportExport::export_settings("", "favoris", "Quai");
    QSettings file(dialogs.fileAnswer, QSettings::IniFormat);
    EXPECT_TRUE(file.contains("favoris/0-q1-l/serv_group"));
    EXPECT_FALSE(file.contains("favoris/1-n1-l/serv_group")) << "Quai Nord only contains the text";
    EXPECT_TRUE(file.contains("favoris_group/0/group_name"));
    EXPECT_FALSE(file.contains("favoris_group/1/group_name"));

    // The import shows that the reduced file is complete in itself: one favourite and its group
    // arrive, with no trace of the other group.
    freshStore();
    SettingsImportExport::import_settings();
    Settings fresh{QString()};
    EXPECT_EQ(fresh.get_favoris_names(), QStringList({"0-q1-l"}));
    EXPECT_EQ(fresh.get_favoris_group_names(), QStringList({"Quai"}));
}

TEST_F(ImportExportTest, AllSetsRoundTrip)
{
    // "Mes Défauts" gets no favourites. It has no section in the file and reaches the new store
    // through the list of names alone.
    settings.set_global_favorites_groupnames({"Atelier", "Mes Défauts"});
    settings.set_global_favorites_current_groupname("Atelier");
    // These favourites land in the default set although "Atelier" has just become current:
    // settings took its suffix when it was built and keeps it. The check for favoris/0-q1-l/0 in
    // the file relies on this.
    fill(settings);
    {
        Settings atelier("Atelier");
        atelier.add_favoris("Atelier un", "a1", "l", "", "");
    }
    SettingsImportExport::export_settings("all", "favoris", "");
    {
        QSettings file(dialogs.fileAnswer, QSettings::IniFormat);
        EXPECT_TRUE(file.contains("favoris/0-q1-l/0")) << "the default set under the empty suffix";
        EXPECT_TRUE(file.contains("favorisAtelier/0-a1-l/0"));
        EXPECT_FALSE(file.childGroups().contains("favorisMes Défauts"));
    }
    freshStore();
    {
        Settings fresh{QString()};
        // "Garage" is listed in the receiving store and missing from the file. It is gone after
        // the import, so a file of all sets replaces the list, where a file of one set adds to it.
        fresh.set_global_favorites_groupnames({"Garage"});
    }
    SettingsImportExport::import_settings();
    Settings fresh{QString()};
    EXPECT_EQ(fresh.get_global_favorites_groupnames(), QStringList({"Défaut", "Atelier", "Mes Défauts"}));
    EXPECT_EQ(fresh.get_global_favorites_current_groupname(), "Atelier");
    EXPECT_EQ(Settings("Atelier").get_favoris("0-a1-l").label, "Atelier un");
    // "Atelier" is current here, so the default set has to be asked for by its listed name. An
    // empty name would open "Atelier".
    EXPECT_EQ(Settings("Défaut").get_favoris("1-n1-l").label, "Nord un");
}

// File and store both use id 1, for "Quai" and "Parking". Groups are matched by name: "Hall" is
// already there and is not added again, "Quai" is new and moves to the next free id, 2, taking its
// colour along.
TEST_F(ImportExportTest, CollidingGroupIdsAreMergedByName)
{
    {
        // The block ends the QSettings object, which writes its keys to disk at the latest on
        // destruction. The import below opens the same path and would otherwise find no file.
        QSettings file(dialogs.fileAnswer, QSettings::IniFormat);
        file.setValue("favoris_group/0/group_name", "Hall");
        file.setValue("favoris_group/1/group_name", "Quai");
        file.setValue("favoris_group/1/group_color", "blue");
    }
    settings.add_favoris_group("Hall");
    settings.add_favoris_group("Parking");
    settings.set_favoris_group_color("1", "red");
    testsupport::LogCapture log;
    SettingsImportExport::import_settings();
    EXPECT_EQ(settings.get_favoris_group_names(), QStringList({"Hall", "Parking", "Quai"}));
    // The colour of "Parking" must survive. Copying the file's group 1 by its id would have turned
    // it blue.
    EXPECT_EQ(settings.get_favoris_group_color("1"), "red");
    EXPECT_EQ(settings.get_favoris_group_color("2"), "blue");
    EXPECT_TRUE(log.has("copy_settings with group :: source group contains 0"));
}

// The file mixes favourites with keys of other parts of the store. Of its eight keys two are taken
// over, favoris/0-h-l/0 and the list of set names; the other six are counted and left out.
TEST_F(ImportExportTest, CraftedFileChangesNothingButFavourites)
{
    {
        QSettings file(dialogs.fileAnswer, QSettings::IniFormat);
        file.setValue("debug", 9);
        file.setValue("geometry/width", 10);
        file.setValue("bandeau/A/visu_bandeau/bandeau_top", 0);
        file.setValue("srv-x/params/serv_streaming", 3);
        file.setValue("favoris_imported/import", "1");
        file.setValue("favoris/0-h-l/deeper/key", "x");
        file.setValue("favoris/0-h-l/0", 0);
        // The key is importable but its entries are checked one by one: "Bon" is kept and
        // "../Mauvais" is dropped for its slash.
        file.setValue("global_favorites/global_favorites_groupnames", QStringList{"Bon", "../Mauvais"});
    }
    // Values that differ from those in the file, 1 against 9 and a width of 300 against 10, so
    // that an overwritten setting shows.
    settings.set_debug(1);
    settings.set_geometry(1, 2, 300, 400, false);
    testsupport::LogCapture log;
    SettingsImportExport::import_settings();
    EXPECT_EQ(settings.get_debug(), 1);
    EXPECT_EQ(settings.get_geometry().width(), 300);
    EXPECT_EQ(settings.get_bandeau_top("A"), 1);
    StoreHandle handle = Settings::open_store_handle();
    EXPECT_FALSE(handle->contains("srv-x/params/serv_streaming"));
    EXPECT_FALSE(handle->contains("favoris_imported/import"));
    EXPECT_FALSE(handle->contains("favoris/0-h-l/deeper/key"));
    EXPECT_EQ(handle->value("favoris/0-h-l/0").toInt(), 0);
    EXPECT_EQ(settings.get_global_favorites_groupnames(), QStringList({"Défaut", "Bon"}));
    // The keys left aside are reported in a single line with their number, not one line per key.
    EXPECT_EQ(log.count("clé(s) hors des favoris laissée(s) de côté"), 1);
    EXPECT_TRUE(log.has("6 clé(s) hors des favoris"));
}

// A favourite key has three levels below a root that may carry a set suffix. Two levels or four
// are refused, and so is favoris_imported, although it starts like a favourites root: importing it
// would bring in the marker of a finished migration.
TEST(FavouritesFile, ImportableKeys)
{
    struct Row
    {
        const char *key;
        bool importable;
    } rows[] = {
        {"favoris/0-h-l/3", true},
        {"favorisAtelier/0-h-l/serv_group", true},
        {"favoris_group/2/group_color", true},
        {"favoris_groupAtelier/2/group_name", true},
        {"global_favorites/global_favorites_groupnames", true},
        {"global_favorites/global_favorites_current_groupname", true},
        {"global_favorites/autre", false},
        {"favoris_imported/import", false},
        {"favoris/0-h-l/deeper/key", false},
        {"favoris/0-h-l", false},
        {"debug", false},
        {"geometry/x", false},
        {"bandeau/A/visu_bandeau/bandeau_top", false},
        {"workspace/W/workspace_autoload", false},
        {"srv:80-login/params/serv_streaming", false},
        {"network_proxy/use_system_proxy", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(favouritesfile::isImportableKey(row.key), row.importable) << row.key;
}

// The earlier application's store is filled before each test with three top-level groups: favoris,
// favoris_group and geometry. The first two are what a migration copies; geometry is there to show
// what it leaves behind.
class MigrationTest : public FavouriteFixture
{
protected:
    MigrationTest()
    {
        QSettings earlier("config", "ZtApp");
        // A value of this kind is copied as it stands. The accepted migration is checked for the
        // very same text in the new store.
        earlier.setValue("favoris/0-old-l/3", "chiffré");
        earlier.setValue("favoris/0-old-l/serv_group", "Ancien");
        earlier.setValue("favoris_group/4/group_name", "Ancien");
        earlier.setValue("geometry/width", 800);
    }

    // "text | informative text" of the questions asked.
    QStringList questions() const
    {
        QStringList texts;
        for (const UserDialogs::Question &q : dialogs.asked)
            texts << q.text + " | " + q.informativeText;
        return texts;
    }

    testsupport::RecordingDialogs dialogs;
};

TEST_F(MigrationTest, ThisProgramsNameNeverMigrates)
{
    testsupport::LogCapture log;
    // With "yes" as the answer a question asked by mistake would lead to an import, so the empty
    // store at the end would show that too.
    dialogs.answerYes = true;
    SettingsImportExport::migrateOldConfiguration("");
    SettingsImportExport::migrateOldConfigurationFor("VEDavazaSettings", "");
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(questions().isEmpty());
    EXPECT_TRUE(QSettings("config", "VEDavazaSettings").allKeys().isEmpty());
}

// The first run asks and copies, then writes the marker; the second finds the marker and asks
// nothing. The marker holds "1" after a yes and "0" after a no.
TEST_F(MigrationTest, AcceptedOnceUnderTheEarlierEditionsName)
{
    testsupport::LogCapture log;
    dialogs.answerYes = true;
    SettingsImportExport::migrateOldConfigurationFor("ZtAppSaffraEdition", "");
    EXPECT_EQ(questions(), QStringList{"Ancienne configuration détectée | Souhaitez-vous réaliser l'importation ?"});
    // value(0) gives a default question when none was asked, so the test fails here in place of
    // reading past the end of the list.
    EXPECT_TRUE(dialogs.asked.value(0).staysOnTop);
    EXPECT_TRUE(log.has("[INFO] Settings Import & Export :: Application SAFFRA EDITION"));
    EXPECT_TRUE(log.has("[INFO] Settings Import & Export :: SAFFRA EDITION groups count  0"));
    EXPECT_TRUE(log.has("[INFO] Settings Import & Export :: ZTAPP groups count        3"));
    {
        // A separate object on the same store, closed with the block, so the second run starts
        // from what was saved.
        QSettings own("config", "ZtAppSaffraEdition");
        EXPECT_EQ(own.value("favoris/0-old-l/3").toString(), "chiffré");
        EXPECT_EQ(own.value("favoris_group/4/group_name").toString(), "Ancien");
        EXPECT_FALSE(own.contains("geometry/width"));
        EXPECT_EQ(own.value("favoris_imported/import").toString(), "1");
    }
    // Both records are emptied so that the checks below see the second run alone. The group count
    // is now 3: favoris, favoris_group and favoris_imported.
    log.clear();
    dialogs.clear();
    SettingsImportExport::migrateOldConfigurationFor("ZtAppSaffraEdition", "");
    EXPECT_TRUE(questions().isEmpty()) << "the marker ends every later run";
    EXPECT_TRUE(log.has("SAFFRA EDITION groups count  3"));
    EXPECT_TRUE(QSettings("config", "ZtApp").contains("favoris/0-old-l/3")) << "the earlier store is only read";
}

// The marker is written for a refusal too, or the question would return at each start. The list of
// keys is compared as a whole to show that nothing else was copied.
TEST_F(MigrationTest, DeclinedWritesTheMarkerOnly)
{
    dialogs.answerYes = false;
    SettingsImportExport::migrateOldConfigurationFor("ZtAppSaffraEdition", "");
    QSettings own("config", "ZtAppSaffraEdition");
    EXPECT_EQ(own.allKeys(), QStringList({"favoris_imported/import"}));
    EXPECT_EQ(own.value("favoris_imported/import").toString(), "0");
}

TEST_F(MigrationTest, NotOfferedOverAStoreInUseOrWithoutEarlierSettings)
{
    {
        QSettings own("config", "ZtAppSaffraEdition");
        // One key unrelated to favourites is enough for the store to count as in use. No question
        // is asked and no marker is written.
        own.setValue("geometry/width", 100);
    }
    dialogs.answerYes = true;
    SettingsImportExport::migrateOldConfigurationFor("ZtAppSaffraEdition", "");
    EXPECT_TRUE(questions().isEmpty());
    EXPECT_FALSE(QSettings("config", "ZtAppSaffraEdition").contains("favoris_imported/import"));

    // Each temporary object is destroyed at the end of its statement, which puts the emptied store
    // on disk before the migration reads it. Now the own store is empty, and what is missing is
    // the earlier one.
    QSettings("config", "ZtAppSaffraEdition").clear();
    QSettings("config", "ZtApp").clear();
    testsupport::LogCapture log;
    SettingsImportExport::migrateOldConfigurationFor("ZtAppSaffraEdition", "");
    EXPECT_TRUE(questions().isEmpty());
    EXPECT_TRUE(log.has("ZTAPP groups count        0"));
    EXPECT_TRUE(QSettings("config", "ZtAppSaffraEdition").allKeys().isEmpty());
}

} // namespace
