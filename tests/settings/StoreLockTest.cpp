// The store's lock between processes: a holder that does not let go costs a
// bounded wait and a failed save that keeps the change, lock files no live
// process holds are taken over, paths that are not regular files are refused
// at once, and new favourites of two processes get ids of their own.
#include "app/base/DeploymentSettings.h"
#include "settings/Settings.h"
#include "settings/StoreLock.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/settings/TempStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kLimitMs = StoreLock::kWaitLimit.count();

QString worker()
{
    return testsupport::builtProgram("vz-settings-save-worker");
}

// A second process that takes the store's lock and keeps it until its input
// is closed (or it is killed).
class LockHolder
{
public:
    explicit LockHolder(const TempStore &temp)
    {
        m_process.start(worker(), {"hold", temp.root() + "/config"});
        if (!m_process.waitForStarted(30000))
            return;
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(30000);
        holding = m_process.readLine().trimmed() == "held";
    }
    ~LockHolder() { letGo(); }
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;

    void letGo()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(30000);
    }
    void killHard()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }

    bool holding = false;

private:
    QProcess m_process;
};

// The time a save at once of the favourite key takes, and whether it failed.
struct TimedSave
{
    qint64 ms;
    bool failed;
};

TimedSave saveNow(Settings &settings, const QString &favourite, const QString &value)
{
    QElapsedTimer timer;
    timer.start();
    settings.set_serv_migrate_from(favourite, value); // saves at once
    return {timer.elapsed(), settings.last_save_failed()};
}

TEST(StoreLockProcesses, AHolderThatDoesNotLetGoCostsTheLimitOnceAndTheChangeFollowsItsRelease)
{
    TempStore temp(Backing::Ini);
    Settings settings{QString()};
    ASSERT_FALSE(saveNow(settings, "avant", "1").failed);
    const QByteArray before = temp.storeFileText();

    testsupport::LogCapture log;
    LockHolder holder(temp);
    ASSERT_TRUE(holder.holding);
    const TimedSave first = saveNow(settings, "pendant", "2");
    EXPECT_TRUE(first.failed);
    EXPECT_GE(first.ms, kLimitMs) << "waits for the holder up to the limit";
    EXPECT_LT(first.ms, 2 * kLimitMs);
    EXPECT_TRUE(log.has("[WARN] Settings :: verrou :: verrou tenu par un autre processus depuis plus de 3 s"));
    const TimedSave second = saveNow(settings, "pendant2", "3");
    EXPECT_TRUE(second.failed);
    EXPECT_LT(second.ms, kLimitMs) << "the same holder is not waited for again";
    EXPECT_EQ(temp.storeFileText(), before) << "nothing written without the lock";
    EXPECT_EQ(settings.get_serv_migrate_from("pendant"), "2") << "the change waits in memory";

    holder.letGo();
    const TimedSave after = saveNow(settings, "apres", "4");
    EXPECT_FALSE(after.failed);
    const QByteArray disk = temp.storeFileText();
    for (const char *key : {"avant", "pendant", "pendant2", "apres"})
        EXPECT_TRUE(disk.contains(QByteArray(key) + "\\serv_migrate_from")) << key << ": " << disk.toStdString();
}

TEST(StoreLockProcesses, AnObjectOpenedWhileTheLockIsRefusedSeesTheStoreOnceItIsFree)
{
    TempStore temp(Backing::Ini);
    DeploymentSettings::setPathOverride(
        testsupport::writeDeploymentSettings(temp.root(), {{"settings/favorite_field_key", "1122334455667788"}}));
    const auto clearOverride = qScopeGuard([] { DeploymentSettings::setPathOverride({}); });
    {
        Settings before{QString()};
        before.add_favoris("Avant", "10.0.0.1", "admin", "https://h/", "");
        ASSERT_FALSE(before.last_save_failed());
    }
    const QStringList existing = Settings{QString()}.get_favoris_names();
    ASSERT_EQ(existing.size(), 1);

    LockHolder holder(temp);
    ASSERT_TRUE(holder.holding);
    Settings settings{QString()}; // opened while the lock is refused
    settings.add_favoris("Pendant", "10.0.0.2", "admin", "https://h/", "");
    EXPECT_TRUE(settings.last_save_failed()) << "reported, not silently lost";
    EXPECT_FALSE(temp.storeFileText().contains("10.0.0.2"));

    holder.letGo();
    EXPECT_EQ(settings.get_favoris_names(), existing) << "the same object reads the store";
    settings.add_favoris("Apres", "10.0.0.3", "admin", "https://h/", "");
    EXPECT_FALSE(settings.last_save_failed());
    const QStringList names = settings.get_favoris_names();
    ASSERT_EQ(names.size(), 2) << names.join(", ").toStdString();
    EXPECT_NE(settings.get_favoris_id(names.at(0)), settings.get_favoris_id(names.at(1)));
    QSettings disk(temp.storeFile(), QSettings::IniFormat);
    disk.beginGroup("favoris");
    EXPECT_EQ(disk.childGroups(), names) << "in the file, and nothing of the refused time";
}

// The holder the store's use hook lets go of, at the first use it runs at.
LockHolder *g_letGoAtNextUse = nullptr;

void letGoAtNextUse()
{
    if (LockHolder *holder = std::exchange(g_letGoAtNextUse, nullptr))
        holder->letGo();
}

TEST(StoreLockProcesses, AHolderThatLetsGoInTheMiddleOfAnOperationLeavesTheStoreToTheNextOne)
{
    TempStore temp(Backing::Ini);
    Settings{QString()}.add_favoris_group("Existant");
    ASSERT_EQ(Settings{QString()}.get_favoris_group_names(), QStringList{"Existant"});

    LockHolder holder(temp);
    ASSERT_TRUE(holder.holding);
    Settings settings{QString()}; // opened while the lock is refused
    const auto clearHook = qScopeGuard([] {
        SettingsStore::setStoreUseHookForTests(nullptr);
        g_letGoAtNextUse = nullptr;
    });
    g_letGoAtNextUse = &holder;
    SettingsStore::setStoreUseHookForTests(letGoAtNextUse);
    // Reads the highest group id on the empty view, then writes the group.
    settings.add_favoris_group("Nouveau");
    ASSERT_EQ(g_letGoAtNextUse, nullptr) << "the holder let go within the operation";

    EXPECT_EQ(settings.get_favoris_group_names(), QStringList{"Existant"})
        << "an id worked out from the empty view written over the store";
    EXPECT_EQ(Settings{QString()}.get_favoris_group_names(), QStringList{"Existant"});
}

TEST(StoreLockProcesses, ALockLeftByAKilledProcessIsTakenOverAtOnce)
{
    TempStore temp(Backing::Ini);
    Settings settings{QString()};
    {
        LockHolder holder(temp);
        ASSERT_TRUE(holder.holding);
        holder.killHard();
    }
    ASSERT_TRUE(QFileInfo::exists(StoreLock::lockFileFor(temp.storeFile()))) << "the killed holder left its lock file";
    const TimedSave save = saveNow(settings, "0-h-l", "x");
    EXPECT_FALSE(save.failed);
    EXPECT_LT(save.ms, kLimitMs);
    EXPECT_TRUE(temp.storeFileText().contains("serv_migrate_from=x"));
}

TEST(StoreLockPaths, LockFilesNoLiveProcessHoldsAreTakenOverAndWhatIsNotARegularFileIsRefusedAtOnce)
{
    const auto writeLock = [](const QByteArray &text) {
        return [text](const QString &store) {
            QFile lock(StoreLock::lockFileFor(store));
            return lock.open(QIODevice::WriteOnly) && lock.write(text) == text.size();
        };
    };
    const auto fifoAt = [](const QString &path) {
        QFile::remove(path);
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    };
    struct Row
    {
        const char *what;
        std::function<bool(const QString &store)> setUp;
        std::function<void(const QString &store)> cleanUp;
        bool saved;
        const char *logged;
    } rows[] = {
        {"empty lock file", writeLock(""), nullptr, true, nullptr},
        {"lock file of another machine",
         writeLock("4242\nvz-player\nautre-machine\n0123456789abcdef0123456789abcdef\nboot\n"), nullptr, true,
         nullptr},
        {"empty lock file of Qt's own save",
         [](const QString &store) {
             QFile lock(store + ".lock");
             return lock.open(QIODevice::WriteOnly);
         },
         nullptr, true, nullptr},
        {"folder at the lock path of Qt's own save", [](const QString &store) { return QDir().mkpath(store + ".lock"); },
         [](const QString &store) { QDir(store + ".lock").removeRecursively(); }, false,
         "le verrou d'enregistrement n'est pas un fichier ordinaire"},
        {"folder at the lock path", [](const QString &store) { return QDir().mkpath(StoreLock::lockFileFor(store)); },
         [](const QString &store) { QDir(StoreLock::lockFileFor(store)).removeRecursively(); }, false,
         "le verrou n'est pas un fichier ordinaire"},
        {"FIFO at the lock path", [&](const QString &store) { return fifoAt(StoreLock::lockFileFor(store)); },
         [](const QString &store) { QFile::remove(StoreLock::lockFileFor(store)); }, false,
         "le verrou n'est pas un fichier ordinaire"},
        {"FIFO at the store path", fifoAt, [](const QString &store) { QFile::remove(store); }, false,
         "le magasin de réglages n'est pas un fichier ordinaire"},
        {"folder at the store path",
         [](const QString &store) { return QFile::remove(store) && QDir().mkpath(store); },
         [](const QString &store) { QDir(store).removeRecursively(); }, false,
         "le magasin de réglages n'est pas un fichier ordinaire"},
    };
    for (const Row &row : rows) {
        TempStore temp(Backing::Ini);
        {
            Settings setup{QString()};
            ASSERT_FALSE(saveNow(setup, "avant", "1").failed) << row.what;
        }
        ASSERT_TRUE(row.setUp(temp.storeFile())) << row.what;
        testsupport::LogCapture log;
        {
            Settings settings{QString()}; // opens, and reads, the store under the lock
            const TimedSave save = saveNow(settings, "0-h-l", "x");
            EXPECT_EQ(save.failed, !row.saved) << row.what;
            EXPECT_LT(save.ms, row.saved ? kLimitMs : kLimitMs / 3) << row.what;
            if (row.logged) {
                EXPECT_TRUE(log.has(QString("[WARN] Settings :: verrou :: ") + row.logged)) << row.what;
            }
        }
        if (row.cleanUp)
            row.cleanUp(temp.storeFile());
        Settings again{QString()};
        EXPECT_FALSE(saveNow(again, "apres", "2").failed) << row.what << ": the store works again";
        EXPECT_EQ(temp.storeFileText().contains("0-h-l\\serv_migrate_from=x"), row.saved) << row.what;
    }
}

TEST(StoreLockProcesses, FavouritesAddedByTwoProcessesAtOnceGetIdsOfTheirOwn)
{
    TempStore temp(Backing::Ini);
    const QString deployment =
        testsupport::writeDeploymentSettings(temp.root(), {{"settings/favorite_field_key", "1122334455667788"}});
    constexpr int kWorkers = 2;
    constexpr int kAdds = 60;
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int w = 0; w < kWorkers; ++w) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(worker(), {"favourites", temp.root() + "/config", QString::number(w), QString::number(kAdds),
                                  deployment});
        ASSERT_TRUE(process->waitForStarted(30000));
        workers.push_back(std::move(process));
    }
    for (auto &process : workers) {
        ASSERT_TRUE(process->waitForFinished(300000));
        EXPECT_EQ(process->exitCode(), 0) << "every save reported success";
    }
    QSettings disk(temp.storeFile(), QSettings::IniFormat);
    disk.beginGroup("favoris");
    const QStringList names = disk.childGroups();
    EXPECT_EQ(names.size(), kWorkers * kAdds);
    QSet<int> ids;
    for (const QString &name : names)
        ids.insert(disk.value(name + "/0").toInt());
    EXPECT_EQ(ids.size(), names.size()) << "two favourites share an id";
}

} // namespace
