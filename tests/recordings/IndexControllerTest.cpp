/*
 * Runs the index controller on real folders with real worker threads and judges it by its log
 * lines, its signals and the index files left on disk. Checks placed right after
 * background_generation see what that call does before it returns: the workers it starts, a
 * refusal, or a completion emitted at once. The end of a real run is polled for with waitUntil.
 * The last test does not wait at all: it lets the controller go out of scope and expects the files
 * to be there.
 */
#include "recordings/index/ZTIndexController.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"
#include "tests/recordings/SnapshotFixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace snapshotfixture;
using testsupport::LogCapture;

namespace {

// The connected lambdas keep a pointer to this object, so a Recorder must stay where it is once
// attach has been called.
struct Recorder
{
    int allFinished = 0;
    QStringList errors;

    void attach(ZTIndexController *controller)
    {
        QObject::connect(controller, &ZTIndexController::allFinished, [this] { ++allFinished; });
        QObject::connect(controller, &ZTIndexController::errorOccurred, [this](const QString &m) { errors << m; });
    }
};

// Finds the workers through the QObject tree, so it sees a thread only while that thread is a
// descendant of the controller. Sorting removes any dependence on start order; the names end in a
// date, so they come out in date order.
QStringList workerNames(const ZTIndexController &controller)
{
    QStringList names;
    for (const QThread *thread : controller.findChildren<QThread *>())
        names << thread->objectName();
    names.sort();
    return names;
}

} // namespace

TEST(IndexController, IndexesEveryDayOfARootWithOneCompletion)
{
    const auto ex = testsupport::makeSampleExport({"--days", "2"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    ASSERT_EQ(ex.days.size(), 2);
    QDir().mkpath(ex.root + "/2024-02-30"); // no such date
    // The name is a valid date but the entry is a regular file, so it must not raise the total of
    // 2 expected in the progress lines.
    writeFile(ex.root + "/2024-01-03", "a file");

    LogCapture log;
    QObject parent;
    auto *controller = new ZTIndexController(&parent);
    Recorder rec;
    rec.attach(controller);
    controller->background_generation(ex.root);
    EXPECT_EQ(workerNames(*controller),
              (QStringList{"ZTIndexWorker_" + ex.days[0].date, "ZTIndexWorker_" + ex.days[1].date}));

    // A whole root and a single day are both turned away during a run, with one warning each,
    // hence the count of 2.
    controller->background_generation(ex.root); // refused while running
    controller->background_generation(ex.days[0].path);
    EXPECT_EQ(log.count("[WARNING] ZTIndex Controller :: Une indexation est déjà en cours. Ignoré."), 2);

    ASSERT_TRUE(testsupport::waitUntil([&] { return rec.allFinished > 0; }, std::chrono::seconds(60)));
    // Delivers what is still queued, so that a second completion would be counted before the check
    // for exactly one.
    QCoreApplication::processEvents();
    EXPECT_EQ(rec.allFinished, 1);
    EXPECT_TRUE(rec.errors.isEmpty()) << rec.errors.join("; ").toStdString();
    EXPECT_TRUE(log.has("manager finished :: 1 / 2"));
    EXPECT_TRUE(log.has("manager finished :: 2 / 2"));
    for (const testsupport::SampleDay &day : ex.days)
        EXPECT_TRUE(QFile::exists(ex.root + "/.ztindex/" + day.date + "/ztvideoindex.json")) << day.date.toStdString();
    EXPECT_FALSE(QFile::exists(ex.root + "/.ztindex/2024-02-30"));

    // Idle again: a new run of one day starts one worker.
    controller->background_generation(ex.days[1].path);
    // Uses contains because threads of the first run may still be children at this point.
    EXPECT_TRUE(workerNames(*controller).contains("ZTIndexWorker_" + ex.days[1].date));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rec.allFinished == 2; }, std::chrono::seconds(60)));
    // The progress total restarts with the run: 1 / 1, not a continuation of 2 / 2.
    EXPECT_TRUE(log.has("manager finished :: 1 / 1"));
}

TEST(IndexController, PathsWithoutDaysAndMissingPaths)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/mirevo_0000-0000-0000-0009";
    QDir().mkpath(root + "/.ztindex");
    QDir().mkpath(root + "/2024-02-30");
    QDir().mkpath(root + "/2024-01-01");
    writeFile(root + "/2024-01-03", "x");

    QObject parent;
    auto *controller = new ZTIndexController(&parent);
    Recorder rec;
    rec.attach(controller);
    struct Case
    {
        const char *name;
        QString path;
        int allFinished; // emitted at once
    };
    // The first three paths exist but give no worker, so completion comes at once. The missing
    // path gives an error line and no completion.
    const Case cases[] = {
        {"folder without day folders", root + "/.ztindex", 1},
        {"a file", root + "/2024-01-03", 1},
        {"day folder ending with /", root + "/2024-01-01/", 1},
        {"missing path", tmp.path() + "/none", 0},
    };
    LogCapture log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rec.allFinished = 0;
        controller->background_generation(c.path);
        // Nothing waits between the call and this check, so the signal must be emitted inside
        // background_generation.
        EXPECT_EQ(rec.allFinished, c.allFinished);
        EXPECT_TRUE(workerNames(*controller).isEmpty());
    }
    EXPECT_TRUE(log.has("[ERROR] ZTIndex Controller :: Le chemin n'existe pas : " + tmp.path() + "/none"));
    EXPECT_FALSE(log.has("déjà en cours")) << "each of them left the controller idle";
}

TEST(IndexController, DayWithoutVideoReportsItsErrorThenFinishes)
{
    QTemporaryDir tmp;
    const QString day = tmp.path() + "/mirevo_0000-0000-0000-0008/2024-01-01";
    writeFile(day + "/100000/1_20240101_100000.jpg", "j");

    QObject parent;
    auto *controller = new ZTIndexController(&parent);
    Recorder rec;
    QStringList order;
    QObject::connect(controller, &ZTIndexController::errorOccurred, [&] { order << "error"; });
    QObject::connect(controller, &ZTIndexController::allFinished, [&] { order << "allFinished"; });
    rec.attach(controller);
    controller->background_generation(day);
    ASSERT_TRUE(testsupport::waitUntil([&] { return rec.allFinished > 0; }));
    // The message shows the folder with a trailing slash although the path was passed without one.
    EXPECT_EQ(rec.errors, QStringList{"Aucun enregistrement trouvé dans le dossier " + day + "/"});
    EXPECT_EQ(order, (QStringList{"error", "allFinished"}));
}

TEST(IndexController, DestructionWaitsForRunningWorkers)
{
    const auto ex = testsupport::makeSampleExport({"--days", "3"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    LogCapture log;
    {
        ZTIndexController controller(nullptr);
        controller.background_generation(ex.root);
    }
    EXPECT_TRUE(log.has("[INFO] ZTIndex Controller:: destroy"));
    for (const testsupport::SampleDay &day : ex.days)
        EXPECT_TRUE(QFile::exists(ex.root + "/.ztindex/" + day.date + "/ztvideoindex.json")) << day.date.toStdString();
    // Events queued by the workers may outlive the controller; delivering them here shows that
    // they do no harm after its destruction.
    QCoreApplication::processEvents();
}
