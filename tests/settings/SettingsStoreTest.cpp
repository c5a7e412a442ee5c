// The store core: which backing store opens, set suffixes, the shared view
// of handles, the one-shot migration, and the failures of a store that
// cannot be written.
#include "app/base/Http_singleton.h"
#include "platform/AtomicFile.h"
#include "settings/Settings.h"
#include "settings/SettingsNames.h"
#include "settings/StoreFile.h"
#include "settings/StoreLock.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/LogCapture.h"
#include "tests/common/OtherUser.h"
#include "tests/common/SmallTmpfs.h"
#include "tests/common/TestSupport.h"
#include "tests/settings/TempStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSettings>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Globals, because the action handed to Settings is a plain function and cannot carry state of its
// own. A test that uses them has to reset the count first.
int g_migrations = 0;
QString g_migrationLabel;

void countMigration(const QString &label)
{
    ++g_migrations;
    g_migrationLabel = label;
}

QString g_otherStore; // the store another process saves into while this one reads it
QByteArray g_otherSection;
// Set once the save has landed. It keeps the hook from saving again at a later read and tells the
// caller whether a save is still owed.
bool g_otherSaved = false;

// A save of another process that keeps to the store's lock: a section of its
// own added to the file, which is replaced whole. False when the lock is taken.
bool otherProcessSaves(const QString &store, const QByteArray &section)
{
    // Tried without waiting: this can run inside a read that holds the lock in the same thread,
    // and waiting there would never end. The lock is released on return, after the file has been
    // replaced.
    QLockFile lock(StoreLock::lockFileFor(store));
    if (!lock.tryLock(0))
        return false;
    QFile file(store);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return writeFileAtomically(store, file.readAll() + "\n[" + section + "]\nkey=1\n");
}

// Runs between the read of the store and the note of the file's state.
void otherProcessSavesDuringTheRead(const QString &path)
{
    // Other files read meanwhile are passed over. If the lock is taken the flag stays false, and
    // the save is tried again at the next read or after the last one.
    if (!g_otherSaved && QFileInfo(path) == QFileInfo(g_otherStore))
        g_otherSaved = otherProcessSaves(g_otherStore, g_otherSection);
}

// Reading the store through a call of this process, another process saves
// while it reads (or right after it, when it waits for the lock).
void otherProcessSavesWhile(const QString &store, const QByteArray &section, const std::function<void()> &read)
{
    g_otherStore = store;
    g_otherSection = section;
    g_otherSaved = false;
    // The hook is in place for the length of read() only, so reads made later in the test do not
    // trigger a save.
    StoreFile::setReadHookForTests(&otherProcessSavesDuringTheRead);
    read();
    StoreFile::setReadHookForTests(nullptr);
    // When the store holds its lock while reading, the save could not get in and follows here. In
    // both cases the file has changed since the content that was read, which is what the callers
    // need.
    if (!g_otherSaved)
        g_otherSaved = otherProcessSaves(store, section);
    ASSERT_TRUE(g_otherSaved) << "the lock is free once the store is read";
}

// Holds no Settings object, unlike a fixture with one open throughout: these tests depend on when
// a handle opens and closes, and build their own in blocks.
class SettingsStoreTest : public ::testing::TestWithParam<Backing>
{
protected:
    TempStore temp{GetParam()};
};

TEST_P(SettingsStoreTest, WritesReachTheBackingFileOfItsKind)
{
    {
        // The block ends the object before the file is looked at, so a save made on closing would
        // count as well.
        Settings settings{QString()};
        settings.set_debug(4);
    }
    EXPECT_TRUE(QFileInfo::exists(temp.storeFile())) << temp.storeFile().toStdString();
    EXPECT_TRUE(temp.storeFileText().contains("debug=4"));
}

// Handles on one store share their view: a value set through one is read through another in both
// directions, including one opened afterwards, without going through the disk.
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

// A listed name wins, compared with its letter case; a name that is not listed falls back on the
// current set. "Courant" is itself not in the list, so the current set is used without being
// looked up there.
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

// The counterpart of the row above where "Default" is unlisted. Once listed, it gives the empty
// suffix of the default set, although "Atelier" is current.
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
        // Set in a block of its own because the suffix is fixed when Settings is built. The object
        // below is the first to see it.
        setup.set_global_favorites_current_groupname("Atelier");
    }
    Settings settings{QString()};
    settings.add_favoris_group("Caméras");
    settings.set_serv_migrate_from("0-host-login", "ancien");
    StoreHandle raw = Settings::open_store_handle();
    // The suffix is attached to the root without a separator: favoris_group and Atelier give
    // favoris_groupAtelier.
    EXPECT_EQ(raw->value("favoris_groupAtelier/0/group_name").toString(), "Caméras");
    EXPECT_EQ(raw->value("favorisAtelier/0-host-login/serv_migrate_from").toString(), "ancien");
    EXPECT_FALSE(raw->childGroups().contains("favoris_group"));
}

// A slash in a name would open a further level in the key and reach another part of the store. Six
// names are refused: two in the list, then x/y, a/b, w/x and 1-h/x-l. The valid entry of the list
// is still stored.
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
    // filter() looks for the text anywhere in a name. global_favorites does not contain "favoris",
    // so it does not disturb this check.
    EXPECT_TRUE(raw->childGroups().filter("favoris").isEmpty());
}

TEST_P(SettingsStoreTest, StoredCurrentSetWithASlashGivesTheDefaultSet)
{
    {
        StoreHandle raw = Settings::open_store_handle();
        // The raw handle goes round the check in the setter. The name therefore has to be checked
        // again on reading, and falls back on the default set.
        raw->setValue("global_favorites/global_favorites_current_groupname", "../autre");
    }
    EXPECT_EQ(Settings(QString()).currentSetSuffix(), "");
}

TEST_P(SettingsStoreTest, StoreThatCannotBeWrittenIsReportedAtEverySave)
{
    // A regular file where the store's folder should be.
    QFile blocker(temp.root() + "/blocker");
    // No folder can be created below a regular file, not even by root, so the failure does not
    // depend on who runs the test.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    temp.moveStoreTo(temp.root() + "/blocker/sub");

    testsupport::LogCapture log;
    {
        Settings settings{QString()};
        settings.set_debug(3);
        EXPECT_TRUE(settings.last_save_failed());
        settings.set_serv_migrate_from("0-h-l", "x");
        EXPECT_TRUE(settings.last_save_failed());
        // A change that could not be saved is also taken out of memory, so that reading shows what
        // the store holds: 0, not 3.
        EXPECT_EQ(settings.get_debug(), 0) << "dropped, as reported";
    }
    {
        Settings again{QString()};
        again.set_debug(5);
        EXPECT_TRUE(again.last_save_failed());
    }
    // Each of the three writes.
    EXPECT_EQ(log.count("[ERROR] Settings :: enregistrement :: impossible d'écrire le magasin de réglages"), 3);
}

TEST_P(SettingsStoreTest, ReadOnlyStoreFileIsReportedAtEverySave)
{
    {
        Settings settings{QString()};
        settings.set_debug(1);
    }
    const QByteArray before = temp.storeFileText();
    // Root writes in spite of the permission bits, so the saves below run as another user, who has
    // to be given the folder first.
    ASSERT_TRUE(testsupport::AsOtherUser::giveTree(temp.root()));
    ASSERT_TRUE(QFile::setPermissions(temp.storeFile(), QFileDevice::ReadOwner | QFileDevice::ReadUser));
    testsupport::LogCapture log;
    {
        testsupport::AsOtherUser nobody;
        // Without the change of user the saves could succeed and the test would say nothing about
        // read-only files.
        ASSERT_TRUE(nobody.active);
        Settings settings{QString()};
        settings.set_debug(2);
        EXPECT_TRUE(settings.last_save_failed());
        settings.set_serv_migrate_from("0-h-l", "x");
        EXPECT_TRUE(settings.last_save_failed());
    }
    EXPECT_EQ(log.count("[ERROR] Settings :: enregistrement"), 2);
    // The file must not have been replaced by a new one either, even where its folder would allow
    // it.
    EXPECT_EQ(temp.storeFileText(), before);
}

// The limit stands in for a full disk: a decoder name of 20000 characters cannot fit into 4096
// bytes. A save that truncated the file before writing would lose the geometry stored first.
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
        EXPECT_TRUE(settings.last_save_failed());
        EXPECT_EQ(temp.storeFileText(), before) << "the earlier file must stay whole";
        // The change that did not fit was dropped: the next small one fits.
        settings.set_serv_migrate_from("0-h-l", "x");
        // Had the large value been kept for a later attempt, this save would carry it along and
        // fail again.
        EXPECT_FALSE(settings.last_save_failed());
        EXPECT_TRUE(settings.get_hardware_decoder().isEmpty());
    }
    EXPECT_EQ(log.count("[ERROR] Settings :: enregistrement"), 1);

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

// Three kinds of damage are put in place of the store. The first save over such a file must set
// the damaged bytes aside, keep the keys that can still be read, and succeed.
TEST_P(SettingsStoreTest, DamagedFileIsKeptBesideItBeforeTheFirstSaveOverIt)
{
    {
        Settings settings{QString()};
        // One arg() replaces both %1, so the names run 0-h0-l, 1-h1-l and so on. They make the
        // favourites long enough for a cut at 60 % to fall before the geometry.
        for (int i = 0; i < 20; ++i)
            settings.set_serv_migrate_from(QString("%1-h%1-l").arg(i), "ancien");
        settings.set_geometry(10, 20, 800, 600, false);
    }
    const QByteArray whole = temp.storeFileText();
    const qsizetype geometryAt = whole.indexOf("[geometry]");
    // The first row relies on this order: if the geometry came earlier, the cut would keep it and
    // geometryKept would be wrong.
    ASSERT_GT(geometryAt, whole.size() * 6 / 10) << "the geometry comes after the favourites";
    struct Row
    {
        const char *what;
        QByteArray damaged;
        bool geometryKept;
    } rows[] = {
        {"cut at 60 %", whole.left(whole.size() * 6 / 10), false},
        {"junk between sections", whole.left(geometryAt) + "#### pas une clé\n[sans fin\n" + whole.mid(geometryAt),
         true},
        {"binary bytes", whole + QByteArray("\x00\xff\xfe\x01 \x80", 6), true},
    };
    const QFileInfo store(temp.storeFile());
    const QStringList copyPattern{store.fileName() + ".damaged-*"};
    for (const Row &row : rows) {
        // Written past Settings, as damage from outside would be. Each row starts again from the
        // whole text, so the rows do not build on each other.
        QFile file(temp.storeFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(row.damaged), row.damaged.size());
        file.close();
        // The copies of earlier rows stay in the folder. They are taken off the later list, which
        // leaves the one made in this row.
        const QStringList copiesBefore = store.dir().entryList(copyPattern, QDir::Files);
        testsupport::LogCapture log;
        {
            Settings settings{QString()};
            settings.set_serv_migrate_from("0-h0-l", "neuf");
            EXPECT_FALSE(settings.last_save_failed()) << row.what;
            settings.set_debug(8); // a second save makes no second copy
        }
        EXPECT_FALSE(log.has("[ERROR] Settings :: enregistrement")) << row.what;
        // Two saves, one warning: the first save puts a whole file in place, and the second finds
        // nothing to set aside.
        EXPECT_EQ(log.count("[WARN] Settings :: enregistrement :: magasin de réglages endommagé, copie conservée"), 1)
            << row.what;
        QStringList copies = store.dir().entryList(copyPattern, QDir::Files);
        for (const QString &old : copiesBefore)
            copies.removeOne(old);
        ASSERT_EQ(copies.size(), 1) << row.what;
        QFile copy(store.dir().filePath(copies.first()));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        // The copy has to match byte for byte, since it also holds what the reader could not make
        // sense of.
        EXPECT_EQ(copy.readAll(), row.damaged) << row.what;
        EXPECT_TRUE(log.has(copy.fileName())) << "the log says where the copy is";

        Settings reread{QString()};
        EXPECT_EQ(reread.get_debug(), 8) << row.what;
        // Compares two truths: the geometry has to be there in the rows that keep it and has to be
        // gone after the cut.
        EXPECT_EQ(reread.get_geometry() == QRect(10, 20, 800, 600), row.geometryKept) << row.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Backings, SettingsStoreTest, ::testing::Values(Backing::Ini, Backing::Native),
                         [](const auto &info) { return info.param == Backing::Ini ? "Ini" : "Native"; });

// The favourite names of the store file on disk, read by Qt's own reader.
QStringList favouritesOnDisk(const QString &file)
{
    // A reader independent of Settings, opened anew for each call, so the names come from the file
    // and not from the view shared by the handles.
    QSettings disk(file, QSettings::IniFormat);
    disk.beginGroup("favoris");
    return disk.childGroups();
}

TEST(SettingsStoreFullDisk, FullFilesystemLosesNoFavouriteAndTheChangesFollowOnceThereIsRoom)
{
    TempStore temp(Backing::Ini);
    testsupport::writeDeploymentSettings(temp.root(), {{"settings/favorite_field_key", "1122334455667788"}});
    testsupport::SmallTmpfs disk(temp.root() + "/disk", 256);
    // Mounting a filesystem may not be possible where the tests run. The test is then skipped with
    // the reason, not failed.
    if (!disk.mounted)
        GTEST_SKIP() << disk.reason;
    const QString label(200, QLatin1Char('L'));
    // Different amounts of free space make the save fail at different numbers of favourites. At
    // the largest, 16 × 1024 = 16384 bytes, 80 labels of 200 characters already take 16000 before
    // keys and other fields are counted.
    for (const int freeKib : {4, 8, 12, 16}) {
        // Each round has a folder of its own, so it starts with a new store and not with the
        // favourites of the round before.
        const QString folder = temp.root() + "/disk/left" + QString::number(freeKib);
        temp.moveStoreTo(folder);
        const QString file = folder + "/external/config.conf";
        QStringList before;
        {
            Settings settings{QString()};
            for (int i = 0; i < 40; ++i)
                settings.add_favoris(label, "10.0.0." + QString::number(i), "admin", "https://h/", "");
            before = favouritesOnDisk(file);
            ASSERT_EQ(before.size(), 40) << freeKib;
        }
        ASSERT_TRUE(disk.leaveFree(freeKib * 1024)) << freeKib;
        testsupport::LogCapture log;
        Settings settings{QString()};
        // The hosts are 10.0.1.x against 10.0.0.x before, so these are new favourites and do not
        // replace earlier ones.
        for (int i = 0; i < 40; ++i)
            settings.add_favoris(label, "10.0.1." + QString::number(i), "admin", "https://h/", "");
        EXPECT_TRUE(settings.last_save_failed()) << freeKib;
        const QByteArray unlabelled = temp.storeFileText();
        const bool labelled = settings.set_favoris_label(before.first(), "nouveau");
        // The short label may or may not fit. Either is accepted, but the return value,
        // last_save_failed() and the bytes on disk have to agree.
        EXPECT_EQ(labelled, !settings.last_save_failed()) << freeKib;
        EXPECT_EQ(labelled, temp.storeFileText() != unlabelled) << freeKib << ": true only when its write landed";
        EXPECT_TRUE(log.has("[ERROR] Settings :: enregistrement")) << freeKib;
        const QStringList after = favouritesOnDisk(file);
        for (const QString &name : before)
            EXPECT_TRUE(after.contains(name)) << freeKib << " KiB left: lost " << name.toStdString();
        // The names in memory must equal those on disk. A favourite still listed but never saved
        // would seem stored until the next start.
        EXPECT_EQ(settings.get_favoris_names(), after) << "what failed was dropped, as reported";

        // With room again a save goes through, and the list on disk stays the same: the favourites
        // dropped earlier do not come back with it.
        disk.freeSpace();
        settings.set_serv_migrate_from(before.first(), "x");
        EXPECT_FALSE(settings.last_save_failed()) << freeKib;
        EXPECT_EQ(favouritesOnDisk(file), after) << freeKib;
    }
}

// Eight processes make 150 saves each into one file, which gives 1200 keys. A process that wrote
// back its own view without taking in the others' saves would erase keys, and the count at the end
// would show it.
TEST(SettingsStoreProcesses, SeveralProcessesSavingAtOnceKeepEveryKey)
{
    TempStore temp(Backing::Ini);
    constexpr int kWorkers = 8;
    constexpr int kSaves = 150;
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int w = 0; w < kWorkers; ++w) {
        // Held by pointer because a QProcess can be neither copied nor moved into the vector.
        auto worker = std::make_unique<QProcess>();
        worker->setProcessChannelMode(QProcess::ForwardedChannels);
        worker->start(testsupport::builtProgram("vz-settings-save-worker"),
                      {"save", temp.root() + "/config", QString::number(w), QString::number(kSaves)});
        // The workers are all started before the first is waited for, so that their saves overlap.
        ASSERT_TRUE(worker->waitForStarted(30000));
        workers.push_back(std::move(worker));
    }
    for (auto &worker : workers) {
        ASSERT_TRUE(worker->waitForFinished(300000));
        EXPECT_EQ(worker->exitStatus(), QProcess::NormalExit);
        // A worker that failed to save would also leave keys missing. The exit code tells a
        // reported failure from a silent loss.
        EXPECT_EQ(worker->exitCode(), 0) << "every save reported success";
    }
    QSettings disk(temp.storeFile(), QSettings::IniFormat);
    int missing = 0;
    for (int w = 0; w < kWorkers; ++w) {
        for (int i = 0; i < kSaves; ++i)
            missing += disk.contains(QString("favoris/w%1-%2/serv_migrate_from").arg(w).arg(i)) ? 0 : 1;
    }
    EXPECT_EQ(missing, 0) << "of " << kWorkers * kSaves;
}

// Qt notes the file's size and time after reading it; a save of another
// process in between would be taken for read, and written over.
TEST(SettingsStoreProcesses, ASaveOfAnotherProcessWhileAHandleOpensIsKept)
{
    for (const Backing backing : {Backing::Ini, Backing::Native}) {
        TempStore temp(backing);
        // The file is written here before a Settings object exists that could create its folder.
        QDir().mkpath(QFileInfo(temp.storeFile()).absolutePath());
        ASSERT_TRUE(writeFileAtomically(temp.storeFile(), "[General]\ndebug=1\n"));
        // Built inside the callback, so that the other process saves while the store opens, and
        // held by pointer because it is used after the callback returns.
        std::unique_ptr<Settings> settings;
        otherProcessSavesWhile(temp.storeFile(), "other", [&] { settings = std::make_unique<Settings>(QString()); });
        // This save has to take in the section added meanwhile. Writing back what was read at
        // opening would drop [other].
        settings->set_serv_migrate_from("own", "x");
        EXPECT_FALSE(settings->last_save_failed()) << backing;
        const QByteArray disk = temp.storeFileText();
        EXPECT_TRUE(disk.contains("[other]")) << backing << ", the other process's key: " << disk.toStdString();
        EXPECT_TRUE(disk.contains("serv_migrate_from=x")) << backing << ": " << disk.toStdString();
    }
}

TEST(SettingsStoreProcesses, ASaveOfAnotherProcessWhileTheEventLoopReadsTheStoreIsKept)
{
    TempStore temp(Backing::Ini);
    Settings settings{QString()};
    settings.set_serv_migrate_from("own", "x");
    // The first foreign save changes the file behind the open handle, which gives the event loop
    // something to read. The second then falls into that read.
    ASSERT_TRUE(otherProcessSaves(temp.storeFile(), "first")); // which reads the store again
    otherProcessSavesWhile(temp.storeFile(), "second", [] { QCoreApplication::processEvents(); });
    settings.set_serv_migrate_from("own2", "x");
    const QByteArray disk = temp.storeFileText();
    EXPECT_TRUE(disk.contains("[first]")) << disk.toStdString();
    EXPECT_TRUE(disk.contains("[second]")) << disk.toStdString();
    // The key is favoris/own2/serv_migrate_from. Inside its section the INI file writes the
    // remaining slash as a backslash.
    EXPECT_TRUE(disk.contains("own2\\serv_migrate_from=x")) << disk.toStdString();
}

TEST(SettingsStoreBacking, ExternalConfigurationWithEmptyBaseIsBelowTheWorkingFolder)
{
    TempStore temp(Backing::Ini);
    // With no base the path stays relative, external/config.conf, and so depends on the working
    // folder, which is moved into the temporary one.
    Http_singleton::instance()->setBaseDir(QString());
    const QString previous = QDir::currentPath();
    QDir::setCurrent(temp.root());
    {
        Settings settings{QString()};
        settings.set_debug(7);
    }
    // The working folder belongs to the whole process and is put back before the check, which uses
    // an absolute path.
    QDir::setCurrent(previous);
    EXPECT_TRUE(QFileInfo::exists(temp.root() + "/external/config.conf"));
}

TEST(SettingsStoreMigration, NativeStoreSchedulesOneMigrationThatRunsFromTheEventLoop)
{
    // Replaces the real migration before the first Settings object is built, so that the test
    // counts calls and opens no dialogs.
    Settings::setMigrationActionForTests(&countMigration);
    g_migrations = 0;
    {
        TempStore ini(Backing::Ini);
        Settings a{QString()};
        Settings b("Atelier");
        // Gives a migration scheduled by mistake the chance to run. Without this the count would
        // be 0 in either case.
        QCoreApplication::processEvents();
        EXPECT_EQ(g_migrations, 0) << "the external configuration schedules no migration";
    }
    // Opened after the block above has closed the other store, so the objects below are the first
    // on the native one in this test.
    TempStore native(Backing::Native);
    {
        Settings a{QString()};
        Settings b{QString()};
        EXPECT_EQ(g_migrations, 0) << "runs only once the event loop runs";
    }
    // Both objects are gone by now and the migration still runs: it does not depend on the object
    // that scheduled it. Two objects scheduled it once, and a third adds nothing.
    QCoreApplication::processEvents();
    Settings c{QString()};
    QCoreApplication::processEvents();
    EXPECT_EQ(g_migrations, 1);
    EXPECT_EQ(g_migrationLabel, "");
    // Takes the counting action out again, since later tests in the same process would otherwise
    // call it.
    Settings::setMigrationActionForTests(nullptr);
}

// A plain name has no slash of either kind; the empty name counts as plain. A strip path is a
// plain name, or two non-empty parts joined by one double slash, as in strip//host:80-login, with
// no further slash.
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
