// The store core: which backing store opens, set suffixes, the shared view
// of handles, the one-shot migration, and the failures of a store that
// cannot be written.
#include "app/base/Http_singleton.h"
#include "settings/Settings.h"
#include "settings/SettingsNames.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/LogCapture.h"
#include "tests/common/OtherUser.h"
#include "tests/settings/TempStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>


namespace {

int g_migrations = 0;
QString g_migrationLabel;

void countMigration(const QString &label)
{
    ++g_migrations;
    g_migrationLabel = label;
}

class SettingsStoreTest : public ::testing::TestWithParam<Backing>
{
protected:
    TempStore temp{GetParam()};
};

TEST_P(SettingsStoreTest, WritesReachTheBackingFileOfItsKind)
{
    {
        Settings settings{QString()};
        settings.set_debug(4);
    }
    EXPECT_TRUE(QFileInfo::exists(temp.storeFile())) << temp.storeFile().toStdString();
    EXPECT_TRUE(temp.storeFileText().contains("debug=4"));
}

TEST_P(SettingsStoreTest, ValueWrittenThroughOneHandleIsSeenThroughAFreshOneBeforeAnySave)
{
    Settings settings{QString()};
    settings.set_hardware_decoder("vaapi");
    StoreHandle fresh = Settings::open_store_handle();
    EXPECT_EQ(fresh->value("hardware_decode/hardware_decoder").toString(), "vaapi");
    fresh->setValue("debug", 2);
    EXPECT_EQ(settings.get_debug(), 2);
    Settings other{QString()};
    EXPECT_EQ(other.get_hardware_decoder(), "vaapi");
}

TEST_P(SettingsStoreTest, RequestedSetNameSelectsTheSetSuffix)
{
    {
        Settings setup{QString()};
        setup.set_global_favorites_groupnames({"Atelier", "Défaut"});
        setup.set_global_favorites_current_groupname("Courant");
    }
    struct Row
    {
        const char *name;
        QString requested;
        QString suffix;
    } rows[] = {
        {"listed name", "Atelier", "Atelier"},
        {"Défaut is the default set", "Défaut", ""},
        {"Default unlisted falls back on the current set", "Default", "Courant"},
        {"empty name", "", "Courant"},
        {"unlisted name", "Garage", "Courant"},
        {"letter case counts", "atelier", "Courant"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(Settings(row.requested).currentSetSuffix(), row.suffix) << row.name;
}

TEST_P(SettingsStoreTest, ListedDefaultSelectsTheDefaultSet)
{
    {
        Settings setup{QString()};
        setup.set_global_favorites_groupnames({"Default", "Atelier"});
        setup.set_global_favorites_current_groupname("Atelier");
    }
    EXPECT_EQ(Settings("Default").currentSetSuffix(), "");
}

TEST_P(SettingsStoreTest, CurrentSetNameRoutesFavouritesAndGroupsToItsGroups)
{
    {
        Settings setup{QString()};
        setup.set_global_favorites_current_groupname("Atelier");
    }
    Settings settings{QString()};
    settings.add_favoris_group("Caméras");
    settings.set_serv_migrate_from("0-host-login", "ancien");
    StoreHandle raw = Settings::open_store_handle();
    EXPECT_EQ(raw->value("favoris_groupAtelier/0/group_name").toString(), "Caméras");
    EXPECT_EQ(raw->value("favorisAtelier/0-host-login/serv_migrate_from").toString(), "ancien");
    EXPECT_FALSE(raw->childGroups().contains("favoris_group"));
}

TEST_P(SettingsStoreTest, NamesWithSlashesAreRefusedAndLogged)
{
    testsupport::LogCapture log;
    Settings settings{QString()};
    settings.set_global_favorites_groupnames({"Atelier", "../escape", "a\\b"});
    EXPECT_EQ(settings.get_global_favorites_groupnames(), QStringList({"Défaut", "Atelier"}));
    settings.set_global_favorites_current_groupname("x/y");
    EXPECT_EQ(settings.get_global_favorites_current_groupname(), "");
    settings.set_bandeau_aspect("a/b", 3);
    settings.set_workspace_autoload("w/x", 1);
    settings.set_serv_migrate_from("1-h/x-l", "y");
    EXPECT_EQ(log.count("nom refusé"), 6);

    StoreHandle raw = Settings::open_store_handle();
    EXPECT_FALSE(raw->contains("bandeau/a/b/visu_bandeau/bandeau_aspect"));
    EXPECT_FALSE(raw->contains("workspace/w/x/workspace_autoload"));
    EXPECT_TRUE(raw->childGroups().filter("favoris").isEmpty());
}

TEST_P(SettingsStoreTest, StoredCurrentSetWithASlashGivesTheDefaultSet)
{
    {
        StoreHandle raw = Settings::open_store_handle();
        raw->setValue("global_favorites/global_favorites_current_groupname", "../autre");
    }
    EXPECT_EQ(Settings(QString()).currentSetSuffix(), "");
}

TEST_P(SettingsStoreTest, StoreThatCannotBeWrittenIsReportedOnce)
{
    // A regular file where the store's folder should be.
    QFile blocker(temp.root() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    temp.moveStoreTo(temp.root() + "/blocker/sub");

    testsupport::LogCapture log;
    {
        Settings settings{QString()};
        settings.set_debug(3);
        settings.set_serv_migrate_from("0-h-l", "x"); // saves at once
        EXPECT_EQ(settings.get_debug(), 3);           // still in the shared view
    }
    {
        Settings again{QString()};
        again.set_debug(5);
    }
    EXPECT_EQ(log.count("[ERROR] Settings :: enregistrement :: impossible d'écrire le magasin de réglages"), 1);
}

TEST_P(SettingsStoreTest, ReadOnlyStoreFileIsReportedOnce)
{
    {
        Settings settings{QString()};
        settings.set_debug(1);
    }
    const QByteArray before = temp.storeFileText();
    ASSERT_TRUE(testsupport::AsOtherUser::giveTree(temp.root()));
    ASSERT_TRUE(QFile::setPermissions(temp.storeFile(), QFileDevice::ReadOwner | QFileDevice::ReadUser));
    testsupport::LogCapture log;
    {
        testsupport::AsOtherUser nobody;
        ASSERT_TRUE(nobody.active);
        Settings settings{QString()};
        settings.set_debug(2);
        settings.set_serv_migrate_from("0-h-l", "x"); // saves at once
    }
    EXPECT_EQ(log.count("[ERROR] Settings :: enregistrement"), 1);
    EXPECT_EQ(temp.storeFileText(), before);
}

TEST_P(SettingsStoreTest, FullDiskIsReportedAndKeepsTheEarlierFile)
{
    {
        Settings settings{QString()};
        settings.set_geometry(10, 20, 800, 600, false);
    }
    const QByteArray before = temp.storeFileText();
    ASSERT_TRUE(before.contains("width=800"));

    testsupport::LogCapture log;
    const QString bigDecoder(20000, QLatin1Char('d'));
    {
        testsupport::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active);
        Settings settings{QString()};
        settings.set_hardware_decoder(bigDecoder);
        settings.set_serv_migrate_from("0-h-l", "x"); // saves at once
    }
    EXPECT_EQ(log.count("[ERROR] Settings :: enregistrement"), 1);
    EXPECT_EQ(temp.storeFileText(), before) << "the earlier file must stay whole: " << temp.storeFileText().size() << " " << temp.storeFileText().left(300).toStdString();

    // With room again the store takes writes as before.
    {
        Settings settings{QString()};
        EXPECT_EQ(settings.get_geometry(), QRect(10, 20, 800, 600));
        settings.set_debug(1);
    }
    const QByteArray after = temp.storeFileText();
    EXPECT_TRUE(after.contains("width=800"));
    EXPECT_TRUE(after.contains("debug=1"));
}

INSTANTIATE_TEST_SUITE_P(Backings, SettingsStoreTest, ::testing::Values(Backing::Ini, Backing::Native),
                         [](const auto &info) { return info.param == Backing::Ini ? "Ini" : "Native"; });

TEST(SettingsStoreBacking, ExternalConfigurationWithEmptyBaseIsBelowTheWorkingFolder)
{
    TempStore temp(Backing::Ini);
    Http_singleton::instance()->setBaseDir(QString());
    const QString previous = QDir::currentPath();
    QDir::setCurrent(temp.root());
    {
        Settings settings{QString()};
        settings.set_debug(7);
    }
    QDir::setCurrent(previous);
    EXPECT_TRUE(QFileInfo::exists(temp.root() + "/external/config.conf"));
}

TEST(SettingsStoreMigration, NativeStoreSchedulesOneMigrationThatRunsFromTheEventLoop)
{
    Settings::setMigrationActionForTests(&countMigration);
    g_migrations = 0;
    {
        TempStore ini(Backing::Ini);
        Settings a{QString()};
        Settings b("Atelier");
        QCoreApplication::processEvents();
        EXPECT_EQ(g_migrations, 0) << "the external configuration schedules no migration";
    }
    TempStore native(Backing::Native);
    {
        Settings a{QString()};
        Settings b{QString()};
        EXPECT_EQ(g_migrations, 0) << "runs only once the event loop runs";
    }
    QCoreApplication::processEvents();
    Settings c{QString()};
    QCoreApplication::processEvents();
    EXPECT_EQ(g_migrations, 1);
    EXPECT_EQ(g_migrationLabel, "");
    Settings::setMigrationActionForTests(nullptr);
}

TEST(SettingsNames, PathLevels)
{
    struct Row
    {
        const char *name;
        QString text;
        bool plain;
        bool strip;
    } rows[] = {
        {"plain", "Atelier", true, true},
        {"empty", "", true, true},
        {"slash", "a/b", false, false},
        {"backslash", "a\\b", false, false},
        {"server-scoped path", "strip//host:80-login", false, true},
        {"server-scoped path with a further slash", "strip//host/x", false, false},
        {"leading double slash", "//child", false, false},
        {"nothing after the double slash", "strip//", false, false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(settingsnames::isPlainName(row.text), row.plain) << row.name;
        EXPECT_EQ(settingsnames::isStripPath(row.text), row.strip) << row.name;
    }
}

} // namespace
