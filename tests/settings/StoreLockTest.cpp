// The store between processes: a holder that does not let go costs a bounded
// wait and fails each operation whole, lock files no live process holds are
// taken over, paths that are not regular files are refused at once, two
// processes working at once lose nothing and clash on no id or position,
// and a process killed at any moment leaves the file before or after.
#include "settings/StoreLock.h"
#include "app/base/DeploymentSettings.h"
#include "settings/Settings.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/settings/TempStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>

#include <cstdio>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <csignal>

#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

namespace {

// The time bounds below derive from the store's own wait limit, so they move with it. count()
// drops the unit, so the comparisons with QElapsedTimer hold only while kWaitLimit is in
// milliseconds.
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
    // Returns once the worker has printed its first line or has ended. A worker that cannot start
    // or prints something else leaves holding false, so a test must check holding before it relies
    // on the lock.
    explicit LockHolder(const TempStore &temp)
    {
        m_process.start(worker(), {"hold", temp.root() + "/config"});
        if (!m_process.waitForStarted(30000))
            return;
        // waitForReadyRead can return with only part of a line, so the loop goes on until a whole
        // line is there or the worker has stopped running.
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(30000);
        holding = m_process.readLine().trimmed() == "held";
    }
    ~LockHolder() { letGo(); }
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;

    // Closing the input tells the worker to end. Waiting for that end matters: a caller that uses
    // the store right after must not race with a worker still holding the lock.
    void letGo()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(30000);
    }
    // SIGKILL cannot be caught, so the worker runs no code that would remove its lock file. It
    // also ends a process that stop() has frozen.
    void killHard()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    // A frozen process still exists and still owns the lock, so the store cannot treat it as dead
    // and has to wait for it.
    void stop() { ::kill(pid_t(m_process.processId()), SIGSTOP); }
    // SIGCONT has to come first: a frozen worker would not notice its closed input, and letGo()
    // would wait out its 30 seconds.
    void resume()
    {
        ::kill(pid_t(m_process.processId()), SIGCONT);
        letGo();
    }

    bool holding = false;

private:
    QProcess m_process;
};

// The time a save of the favourite key takes, and whether it failed.
struct TimedSave
{
    qint64 ms;
    bool failed;
};

// The members of a braced list are evaluated left to right, so the time is taken before the
// failure flag is read.
TimedSave saveNow(Settings &settings, const QString &favourite, const QString &value)
{
    QElapsedTimer timer;
    timer.start();
    settings.set_serv_migrate_from(favourite, value);
    return {timer.elapsed(), settings.last_save_failed()};
}

// One kind of operation of the stopped-holder test, and how to tell it
// reached the store.
struct Change
{
    const char *what;
    std::function<void(Settings &, const QString &tag)> make;
    // Asks through the getters of Settings and not the file, so the check is itself a store
    // operation and finds nothing while the lock is refused.
    std::function<bool(Settings &, const QString &tag)> present;
};

const std::vector<Change> &changes()
{
    static const std::vector<Change> all{
        {"option setter", [](Settings &s, const QString &tag) { s.set_workspace_autoload(tag, 1); },
         [](Settings &s, const QString &tag) { return s.get_workspace_autoload(tag) == 1; }},
        {"favourite add",
         [](Settings &s, const QString &tag) { s.add_favoris("Caméra", tag, "admin", "https://h/", ""); },
         [](Settings &s, const QString &tag) { return !s.get_favoris_names().filter("-" + tag + "-admin").isEmpty(); }},
        {"group add", [](Settings &s, const QString &tag) { s.add_favoris_group(tag); },
         [](Settings &s, const QString &tag) { return s.get_favoris_group_names().contains(tag); }},
    };
    return all;
}

TEST(StoreLockProcesses, AStoppedHolderFailsEachOperationWholeAndTheNextOneWorksOnceItIsGone)
{
    for (const bool killed : {false, true}) {
        const char *end = killed ? "holder killed" : "holder resumed";
        TempStore temp(Backing::Ini);
        DeploymentSettings::setPathOverride(
            testsupport::writeDeploymentSettings(temp.root(), {{"settings/favorite_field_key", "1122334455667788"}}));
        // Declared after temp, so it runs first on leaving the scope, failed assertions included:
        // the override does not outlive the temporary store whose folder it points into.
        const auto clearOverride = qScopeGuard([] { DeploymentSettings::setPathOverride({}); });
        Settings settings{QString()};
        for (const Change &change : changes()) {
            change.make(settings, "10.0.0.1");
            ASSERT_FALSE(settings.last_save_failed()) << change.what;
        }
        const QByteArray before = temp.storeFileText();

        // Capture starts before the second object is opened, because the refusal may already be
        // logged by that opening and the count below covers the whole episode.
        testsupport::LogCapture log;
        LockHolder holder(temp);
        ASSERT_TRUE(holder.holding);
        holder.stop();
        Settings second{QString()}; // opened while the lock is refused
        for (const Change &change : changes()) {
            QElapsedTimer timer;
            timer.start();
            change.make(second, "10.0.0.2");
            EXPECT_TRUE(second.last_save_failed()) << end << ", " << change.what;
            // One operation may use up the wait limit once. The factor of two leaves room for a
            // slow machine, yet an operation that waited in full two times over would fail here.
            EXPECT_LT(timer.elapsed(), 2 * kLimitMs) << end << ", " << change.what << ": within the limit";
            EXPECT_FALSE(change.present(second, "10.0.0.1")) << "nothing is read while refused";
            EXPECT_TRUE(second.last_save_failed());
        }
        EXPECT_FALSE(second.set_plain_favoris("L", "10.0.0.4", "80", "admin", "pw", false, "http://h/"))
            << end << ": a yes-or-no answer says no";
        // isNull() is stricter than isEmpty(): an answer of "" would not pass, so a caller can
        // tell a refusal from an empty name.
        EXPECT_TRUE(second
                        .replace_favoris_url("0-10.0.0.1-admin", {"admin", "", "10.0.0.5", "", "L", "false", "", "-1"},
                                             "https://h/")
                        .isNull())
            << end << ": a name answer is the null text";
        EXPECT_EQ(temp.storeFileText(), before) << end << ": nothing written without the lock";
        // By now the second object has been opened and has made eight refused calls: three
        // changes, three reads and the two direct calls above. A line for each would fail the
        // count.
        EXPECT_EQ(log.count("[WARN] Settings :: verrou :: verrou tenu par un autre processus"), 1)
            << end << ": one line for the whole refusal";

        // The two ends test different ways out: a killed holder leaves a lock that has to be taken
        // over, a resumed one gives it back itself.
        if (killed)
            holder.killHard();
        else
            holder.resume();
        for (const Change &change : changes()) {
            change.make(second, "10.0.0.3");
            EXPECT_FALSE(second.last_save_failed()) << end << ", " << change.what;
        }
        EXPECT_EQ(log.count("[WARN] Settings :: verrou :: de nouveau libre"), 1) << end;
        // A fresh object has to load what is in the file, so values that the second object merely
        // kept in memory cannot satisfy the checks.
        Settings reread{QString()};
        for (const Change &change : changes()) {
            EXPECT_TRUE(change.present(reread, "10.0.0.1")) << end << ", " << change.what << ": saved before";
            EXPECT_FALSE(change.present(reread, "10.0.0.2")) << end << ", " << change.what << ": dropped, as reported";
            EXPECT_TRUE(change.present(reread, "10.0.0.3")) << end << ", " << change.what << ": saved after";
        }
        EXPECT_EQ(reread.get_favoris_group_names().size(), 2) << end;
        EXPECT_NE(reread.get_favoris_group_id("10.0.0.1"), reread.get_favoris_group_id("10.0.0.3")) << end;
    }
}

// Follows a single object through refusal and release. What it failed to read at opening must not
// stay with it as an empty store, or its next save could reuse an id or drop the existing
// favourite.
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
    // Compared with the list read before the holder started, so both the missing old favourite and
    // a leftover "Pendant" would show.
    EXPECT_EQ(settings.get_favoris_names(), existing) << "the same object reads the store";
    settings.add_favoris("Apres", "10.0.0.3", "admin", "https://h/", "");
    EXPECT_FALSE(settings.last_save_failed());
    const QStringList names = settings.get_favoris_names();
    ASSERT_EQ(names.size(), 2) << names.join(", ").toStdString();
    EXPECT_NE(settings.get_favoris_id(names.at(0)), settings.get_favoris_id(names.at(1)));
    // Plain QSettings reads the file without going through Settings, so this compares the names
    // that Settings reports with what is really stored.
    QSettings disk(temp.storeFile(), QSettings::IniFormat);
    disk.beginGroup("favoris");
    EXPECT_EQ(disk.childGroups(), names) << "in the file, and nothing of the refused time";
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
    // Without this the test could pass for the wrong reason: with no lock file left, the save
    // below would have nothing to take over.
    ASSERT_TRUE(QFileInfo::exists(StoreLock::lockFileFor(temp.storeFile()))) << "the killed holder left its lock file";
    const TimedSave save = saveNow(settings, "0-h-l", "x");
    EXPECT_FALSE(save.failed);
    // A save that waited for the dead holder to let go would use up the whole limit, so staying
    // below it shows that the lock was recognised as abandoned.
    EXPECT_LT(save.ms, kLimitMs);
    EXPECT_TRUE(temp.storeFileText().contains("serv_migrate_from=x"));
}

// Each row puts something at the lock path or the store path, tries one save, clears the obstacle
// and saves again. The second save shows that a refusal does no lasting damage.
TEST(StoreLockPaths, LockFilesNoLiveProcessHoldsAreTakenOverAndWhatIsNotARegularFileIsRefusedAtOnce)
{
    // Returns the set-up step for a row. The text is captured by value because the step runs
    // later, when the argument is gone. For the empty text, write() returns 0, which equals its
    // size, so that row also counts as set up.
    const auto writeLock = [](const QByteArray &text) {
        return [text](const QString &store) {
            QFile lock(StoreLock::lockFileFor(store));
            return lock.open(QIODevice::WriteOnly) && lock.write(text) == text.size();
        };
    };
    // mkfifo fails if the path exists, and at the store path a regular file is already there,
    // hence the removal. Opening a FIFO can block until the other end is opened, which the time
    // bound below would reveal.
    const auto fifoAt = [](const QString &path) {
        QFile::remove(path);
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    };
    struct Row
    {
        const char *what;
        std::function<bool(const QString &store)> setUp;
        // Null where the save has to cope with the obstacle by itself and nothing needs clearing
        // up afterwards.
        std::function<void(const QString &store)> cleanUp;
        bool saved;
        const char *logged;
    } rows[] = {
        {"empty lock file", writeLock(""), nullptr, true, nullptr},
        {"lock file of another machine",
         writeLock("4242\nvz-player\nautre-machine\n0123456789abcdef0123456789abcdef\nboot\n"), nullptr, true, nullptr},
        {"folder where Qt's own save would put its lock file, which the store does not use",
         [](const QString &store) { return QDir().mkpath(store + ".lock"); },
         [](const QString &store) { QDir(store + ".lock").removeRecursively(); }, true, nullptr},
        {"folder at the lock path", [](const QString &store) { return QDir().mkpath(StoreLock::lockFileFor(store)); },
         [](const QString &store) { QDir(StoreLock::lockFileFor(store)).removeRecursively(); }, false,
         "le verrou n'est pas un fichier ordinaire"},
        {"FIFO at the lock path", [&](const QString &store) { return fifoAt(StoreLock::lockFileFor(store)); },
         [](const QString &store) { QFile::remove(StoreLock::lockFileFor(store)); }, false,
         "le verrou n'est pas un fichier ordinaire"},
        {"FIFO at the store path", fifoAt, [](const QString &store) { QFile::remove(store); }, false,
         "le magasin de réglages n'est pas un fichier ordinaire"},
        {"folder at the store path", [](const QString &store) { return QFile::remove(store) && QDir().mkpath(store); },
         [](const QString &store) { QDir(store).removeRecursively(); }, false,
         "le magasin de réglages n'est pas un fichier ordinaire"},
    };
    for (const Row &row : rows) {
        TempStore temp(Backing::Ini);
        {
            // Creates a regular store file first. The rows that replace the store need it:
            // QFile::remove returns false for a missing file, and the set-up of the folder row
            // would then fail.
            Settings setup{QString()};
            ASSERT_FALSE(saveNow(setup, "avant", "1").failed) << row.what;
        }
        ASSERT_TRUE(row.setUp(temp.storeFile())) << row.what;
        testsupport::LogCapture log;
        {
            Settings settings{QString()};
            const TimedSave save = saveNow(settings, "0-h-l", "x");
            EXPECT_EQ(save.failed, !row.saved) << row.what;
            // A third of the limit for refused rows shows that the refusal came without waiting
            // for the lock, since waiting could not help there. A takeover may take longer but
            // must not use up the limit.
            EXPECT_LT(save.ms, row.saved ? kLimitMs : kLimitMs / 3) << row.what;
            if (row.logged) {
                EXPECT_TRUE(log.has(QString("[WARN] Settings :: verrou :: ") + row.logged)) << row.what;
            }
        }
        if (row.cleanUp)
            row.cleanUp(temp.storeFile());
        Settings again{QString()};
        EXPECT_FALSE(saveNow(again, "apres", "2").failed) << row.what << ": the store works again";
        // The ini format writes the "/" inside a key as "\". The check comes after the second
        // save, so it also catches a refused value written late and an accepted one lost by the
        // later save.
        EXPECT_EQ(temp.storeFileText().contains("0-h-l\\serv_migrate_from=x"), row.saved) << row.what;
    }
}

// What the worker printed: tags of the operations that reported success and
// of those that reported failure.
struct Outcome
{
    QStringList ok;
    QStringList failed;
};

// Call it once, after the process has finished: reading empties the output. The offsets 3 and 7
// are the lengths of "ok " and "failed ", and the empty piece after the last newline matches
// neither.
Outcome outcomeOf(QProcess &process)
{
    Outcome outcome;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith("ok "))
            outcome.ok << QString::fromUtf8(line.mid(3));
        else if (line.startsWith("failed "))
            outcome.failed << QString::fromUtf8(line.mid(7));
    }
    return outcome;
}

// Favourites of one set group on disk, by name, read by Qt's own reader.
QStringList favouritesOnDisk(QSettings &disk, const QString &setGroup)
{
    // The group is closed again before returning, because callers go on to use full paths from the
    // root on the same object.
    disk.beginGroup(setGroup);
    const QStringList names = disk.childGroups();
    disk.endGroup();
    return names;
}

// Accepts a name with or without a leading number: for tag "h1" both "3-h1-admin" and "h1-admin"
// match, "3-h11-admin" does not. The tag is escaped so that its dots stand for dots only.
bool favouriteOf(const QStringList &names, const QString &tag)
{
    return !names.filter(QRegularExpression("^(\\d+-)?" + QRegularExpression::escape(tag) + "-admin$")).isEmpty();
}

// Values of one key over the favourites of a set group; the duplicates.
QStringList duplicatesOf(QSettings &disk, const QString &setGroup, const QString &key)
{
    QSet<QString> seen;
    QStringList duplicates;
    for (const QString &name : favouritesOnDisk(disk, setGroup)) {
        // A missing key reads as the empty string, so two favourites without it count as
        // duplicates too. With values 0, 1, 1 the third name is returned with "=1"; an empty list
        // means all are distinct.
        const QString value = disk.value(setGroup + "/" + name + "/" + key).toString();
        if (seen.contains(value))
            duplicates << name + "=" + value;
        seen.insert(value);
    }
    return duplicates;
}

// Both workers run the same kind of operation on one store, and each operation's own report is
// then held against the file in both directions: what was reported saved must be there, what was
// reported failed must not.
TEST(StoreLockProcesses, TwoProcessesWorkingAtOnceKeepWhatTheyReportSavedAndClashOnNothing)
{
    struct Row
    {
        // Also handed to the worker as an argument, so the text has to be one that the worker
        // knows.
        const char *kind;
        // Whether the operation of that tag is in the file.
        std::function<bool(QSettings &disk, const QString &tag)> inFile;
        const char *setGroup; // where ids must be distinct, or nullptr
        bool positions;       // group positions distinct there too
    } rows[] = {
        {"options",
         [](QSettings &disk, const QString &tag) { return disk.contains("workspace/" + tag + "/workspace_autoload"); },
         nullptr, false},
        {"favourites",
         [](QSettings &disk, const QString &tag) { return favouriteOf(favouritesOnDisk(disk, "favoris"), tag); },
         "favoris", true},
        {"groups",
         [](QSettings &disk, const QString &tag) {
             // Groups are stored under their id, so the name has to be searched for. Counting the
             // matches, not stopping at the first, reveals a group that was added twice.
             disk.beginGroup("favoris_group");
             int found = 0;
             for (const QString &id : disk.childGroups())
                 found += disk.value(id + "/group_name").toString() == tag ? 1 : 0;
             disk.endGroup();
             EXPECT_LE(found, 1) << tag.toStdString();
             return found == 1;
         },
         nullptr, false},
        {"sets",
         [](QSettings &disk, const QString &tag) { return favouriteOf(favouritesOnDisk(disk, "favorisAtelier"), tag); },
         "favorisAtelier", true},
        {"moves",
         [](QSettings &disk, const QString &tag) { return favouriteOf(favouritesOnDisk(disk, "favorisAtelier"), tag); },
         "favorisAtelier", true},
        {"conversions",
         [](QSettings &disk, const QString &tag) {
             // A converted favourite has a value under "1" and no "serv_ip" any more. One caught
             // halfway, with both or neither, does not count as converted.
             return !disk.value("favoris/" + tag + "-admin/1").toString().isEmpty() &&
                    !disk.contains("favoris/" + tag + "-admin/serv_ip");
         },
         "favoris", false},
    };
    constexpr int kWorkers = 2;
    constexpr int kOps = 60;
    for (const Row &row : rows) {
        TempStore temp(Backing::Ini);
        const QString deployment =
            testsupport::writeDeploymentSettings(temp.root(), {{"settings/favorite_field_key", "1122334455667788"}});
        // Done before the workers start, so both find the set "Atelier" already defined; the
        // "sets" and "moves" rows look for their favourites in it.
        Settings{QString()}.set_global_favorites_groupnames({"Défaut", "Atelier"});
        std::vector<std::unique_ptr<QProcess>> workers;
        // All workers are started before any is waited for; waiting inside this loop would run
        // them one after the other and test no clash.
        for (int w = 0; w < kWorkers; ++w) {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::SeparateChannels);
            process->setReadChannel(QProcess::StandardOutput);
            process->start(worker(), {"ops", row.kind, temp.root() + "/config", QString::number(w),
                                      QString::number(kOps), deployment});
            ASSERT_TRUE(process->waitForStarted(30000)) << row.kind;
            workers.push_back(std::move(process));
        }
        Outcome all;
        for (auto &process : workers) {
            ASSERT_TRUE(process->waitForFinished(300000)) << row.kind;
            EXPECT_EQ(process->exitCode(), 0) << row.kind;
            const Outcome outcome = outcomeOf(*process);
            // Each operation must be reported exactly once, as saved or failed; a silent one would
            // escape both checks below.
            EXPECT_EQ(outcome.ok.size() + outcome.failed.size(), kOps) << row.kind;
            all.ok << outcome.ok;
            all.failed << outcome.failed;
        }
        std::printf("two processes, %s: %lld of %d reported saved\n", row.kind, qlonglong(all.ok.size()),
                    kWorkers * kOps);
        QSettings disk(temp.storeFile(), QSettings::IniFormat);
        for (const QString &tag : all.ok)
            EXPECT_TRUE(row.inFile(disk, tag)) << row.kind << ": reported saved, lost: " << tag.toStdString();
        for (const QString &tag : all.failed)
            EXPECT_FALSE(row.inFile(disk, tag)) << row.kind << ": reported failed, written: " << tag.toStdString();
        // Some refusals are allowed because the wait for the lock is bounded. More than 60 of the
        // 120 operations must succeed, though, or a run that refused nearly everything would pass
        // the checks above.
        EXPECT_GT(all.ok.size(), kOps) << row.kind << ": most operations get the lock";
        if (row.setGroup) {
            EXPECT_EQ(duplicatesOf(disk, row.setGroup, "0"), QStringList()) << row.kind << ": ids";
            if (row.positions) {
                EXPECT_EQ(duplicatesOf(disk, row.setGroup, "serv_group_position"), QStringList())
                    << row.kind << ": positions";
            }
        }
    }
}

TEST(StoreLockProcesses, AProcessKilledWhileAddingFavouritesLeavesTheFileBeforeOrAfter)
{
    TempStore temp(Backing::Ini);
    const QString deployment =
        testsupport::writeDeploymentSettings(temp.root(), {{"settings/favorite_field_key", "1122334455667788"}});
    int favourites = 0;
    // The rounds share one store, so each starts from what the last kill left, lock file included.
    // Round 4 gives 4 % 3 = 1, so its loop ends once two adds have been reported.
    for (int round = 0; round < 30; ++round) {
        QProcess process;
        process.start(worker(), {"add-forever", temp.root() + "/config", deployment});
        ASSERT_TRUE(process.waitForStarted(30000));
        // Killed after a number of adds that changes from round to round, in
        // the middle of whichever operation runs then.
        for (int added = 0; added <= round % 3;) {
            ASSERT_TRUE(process.waitForReadyRead(30000)) << round;
            // Takes every complete line that has arrived; a partial one stays buffered for the
            // next pass. Several adds may be read at once, so the count can go past the target.
            while (process.canReadLine())
                added += process.readLine().startsWith("added") ? 1 : 0;
        }
        process.kill();
        ASSERT_TRUE(process.waitForFinished(30000));
        // Opened anew in each round so that it reads the file as the kill left it. The status
        // check comes first, since names from a file that does not parse would mean nothing.
        QSettings disk(temp.storeFile(), QSettings::IniFormat);
        ASSERT_EQ(disk.status(), QSettings::NoError) << round;
        const QStringList names = favouritesOnDisk(disk, "favoris");
        // Only a lower bound is possible: at least one add was reported in this round, but the one
        // running at the kill may or may not have reached the file.
        EXPECT_GT(names.size(), favourites) << round << ": the adds reported before the kill are there";
        favourites = int(names.size());
        for (const QString &name : names) {
            // A favourite is made of several keys. Checking the id and the position separately
            // shows an entry of which only a part was written.
            EXPECT_TRUE(disk.contains("favoris/" + name + "/0")) << round << " " << name.toStdString();
            EXPECT_TRUE(disk.contains("favoris/" + name + "/serv_group_position"))
                << round << ": a favourite without its group position: " << name.toStdString();
        }
        // Each new worker has to choose ids from what the previous one left, so an add lost or
        // half written at the kill could show up here as an id given twice.
        EXPECT_EQ(duplicatesOf(disk, "favoris", "0"), QStringList()) << round;
    }
}

} // namespace
