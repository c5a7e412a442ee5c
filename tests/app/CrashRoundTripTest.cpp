// A real crash from start to end: a program that started the crash handler
// dies of SIGSEGV; the next start finds the dump, offers it, and the report
// reaches the local crash-report service, which confirms it.
#include "app/CrashFileChecker.h"
#include "app/ReporterWidget.h"
#include "tests/app/CrashTestSupport.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include <csignal>

#include <gtest/gtest.h>

using namespace crashtest;

namespace {

// Finished dumps (the handler writes under "new" and moves them when done).
QStringList dumpsIn(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, {"*.dmp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains("/new/"))
            out << path;
    }
    return out;
}

// Whether a crash handler of this database still runs (its command line
// names the database; an ended one has none).
bool handlerRunsFor(const QString &database)
{
    const QByteArray argument = "--database=" + database.toLocal8Bit();
    for (const QString &pid : QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs)) {
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(argument))
            return true;
    }
    return false;
}

// Runs the crashing program with the given home; returns how it ended.
QProcess::ExitStatus runVictim(const QStringList &args, int *signalOrCode)
{
    QProcess victim;
    victim.setProgram(testsupport::builtProgram("vz-crash-victim"));
    victim.setArguments(args);
    victim.setProcessChannelMode(QProcess::ForwardedChannels);
    victim.start();
    EXPECT_TRUE(victim.waitForFinished(60000));
    *signalOrCode = victim.exitCode();
    return victim.exitStatus();
}

TEST(CrashRoundTrip, SegfaultDumpIsOfferedSentAndRemoved)
{
    HomeOverride home;
    int code = 0;
    ASSERT_EQ(runVictim({}, &code), QProcess::CrashExit);
    EXPECT_EQ(code, SIGSEGV);

    // The handler writes the dump once the crashed program is gone.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !dumpsIn(home.database()).isEmpty(); }, std::chrono::seconds(30)));
    const QStringList dumps = dumpsIn(home.database());
    ASSERT_EQ(dumps.size(), 1);
    const QString dumpPath = dumps.first();
    const QString metaPath = dumpPath.left(dumpPath.size() - 4) + ".meta";
    EXPECT_TRUE(QFile::exists(metaPath));
    const QByteArray dump = readFile(dumpPath);
    EXPECT_TRUE(dump.contains("Signal: 11 (SIGSEGV)")) << dump.left(400).toStdString();
    EXPECT_TRUE(dump.contains("Version: 3.5.2"));
    EXPECT_TRUE(dump.contains("vz-crash-victim+0x")) << "backtrace frames resolve into the program";
    EXPECT_TRUE(readFile(metaPath).contains("signal=11"));

    writeFile(home.logFile(), "[21/12/2026 10:00:00.000] {Debug} \"[INFO] MAIN :: crashpad started\"\n");
    QTemporaryDir work;
    CrashReportService service(
        work.path(), {answer(200, "application/json", R"({"datas":{"status":"OK","debug":{"uploads":[]}}})")});
    ASSERT_TRUE(service.started());

    CrashFileChecker::checkCrashFiles();
    const QList<ReporterWidget *> reporters = openReporters();
    ASSERT_EQ(reporters.size(), 1);
    ReporterWidget *reporter = reporters.first();
    const QByteArray logBytes = readFile(home.logFile());
    reporter->findChild<QLineEdit *>("emailLineEdit")->setText("support.test@exemple.fr");
    reporter->findChild<QTextEdit *>("commentTextEdit")->setPlainText("Lecture arrière à la vitesse 8");
    reporter->findChild<QPushButton *>("restartButton")->click();
    EXPECT_FALSE(reporter->isVisible());
    EXPECT_EQ(reporter->result(), QDialog::Accepted);

    const QJsonObject record = service.request(0);
    EXPECT_EQ(record.value("errors").toArray(), QJsonArray());
    const QJsonObject fields = record.value("fields").toObject();
    EXPECT_EQ(fields.value("email").toString(), "support.test@exemple.fr");
    EXPECT_EQ(fields.value("comment").toString(), "Lecture arrière à la vitesse 8");
    EXPECT_EQ(fields.value("sha_dump").toString().toStdString(), sha256Hex(dump).toStdString());
    EXPECT_EQ(fields.value("sha_log").toString().toStdString(), sha256Hex(logBytes).toStdString());
    const QJsonObject files = record.value("files").toObject();
    EXPECT_EQ(files.value("upload_file_minidump").toObject().value("sha256").toString(), sha256Hex(dump));
    EXPECT_EQ(files.value("upload_file_minidump").toObject().value("filename").toString(),
              QFileInfo(dumpPath).baseName() + ".dmp");

    ASSERT_TRUE(testsupport::waitUntil([&] { return !QFile::exists(dumpPath); }, std::chrono::seconds(30)));
    EXPECT_FALSE(QFile::exists(metaPath));
    ASSERT_TRUE(testsupport::waitUntil([&] { return readFile(home.logFile()).isEmpty(); }));
    deleteReporters();
}

// A handler that is ready and then never reads (stuck) or is gone at once:
// either way the crashed program still ends by its signal.
TEST(CrashRoundTrip, HandlerThatDoesNotListenDoesNotHoldTheDyingProgram)
{
    for (const char *body : {"printf R >&3; exec >/dev/null 2>&1; sleep 8", "printf R >&3; exit 0"}) {
        SCOPED_TRACE(body);
        HomeOverride home;
        const QString handler = home.home() + "/handler.sh";
        writeFile(handler, QByteArray("#!/bin/sh\n") + body + "\n");
        QFile::setPermissions(handler, QFile::permissions(handler) | QFile::ExeOwner);
        int code = 0;
        ASSERT_EQ(runVictim({"--handler=" + handler}, &code), QProcess::CrashExit);
        EXPECT_EQ(code, SIGSEGV);
        EXPECT_TRUE(dumpsIn(home.database()).isEmpty());
    }
}

TEST(CrashRoundTrip, NormalExitLeavesNoDump)
{
    HomeOverride home;
    int code = -1;
    ASSERT_EQ(runVictim({"--exit"}, &code), QProcess::NormalExit);
    EXPECT_EQ(code, 0);
    // The handler has started, and ends with its client having written
    // nothing.
    EXPECT_TRUE(QDir(home.database()).exists());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !handlerRunsFor(home.database()); }, std::chrono::seconds(30)));
    EXPECT_TRUE(dumpsIn(home.database()).isEmpty());
}

} // namespace
