/*
 * Follows a crash from its raw text stream to the files kept on disk. parseCrashReport turns the
 * stream into a report, formatDump renders that report as text, and writeDumpFiles puts the text
 * in the pending folder with a .meta twin. The tests share one sample stream, so a change to its
 * addresses or maps also changes the expected frames and offsets.
 */
#include "platform/CrashReport.h"
#include "tests/common/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

namespace {

const QByteArray kStream = "VZHELLO\npid: 4242\nexecutable: /opt/vz/vedavaza\nversion: 3.5.2\n"
                           "VZCRASH\nsignal: 11\ncode: 1\naddress: 0x10\ntid: 4250\ntime: 1797850000\n"
                           "backtrace:\n0x5555000012a0\n0x7f0000400010\n0x1\n"
                           "maps:\n"
                           "555500000000-555500010000 r-xp 00001000 fe:00 12 /opt/vz/vedavaza\n"
                           "7f0000000000-7f0000800000 r-xp 00020000 fe:00 13 /usr/lib/lib with space.so\n";

TEST(CrashReport, ReadsTheGreetingAndTheCrash)
{
    const crashpad::CrashReport report = crashpad::parseCrashReport(kStream);
    EXPECT_TRUE(report.crashed);
    EXPECT_EQ(report.pid, "4242");
    EXPECT_EQ(report.executable, "/opt/vz/vedavaza");
    EXPECT_EQ(report.signal, SIGSEGV);
    EXPECT_EQ(report.tid, "4250");
    EXPECT_EQ(report.frames, (QList<quint64>{0x5555000012a0, 0x7f0000400010, 0x1}));
    EXPECT_TRUE(report.maps.startsWith("555500000000-"));
}

TEST(CrashReport, GreetingAloneIsNoCrash)
{
    EXPECT_FALSE(crashpad::parseCrashReport("VZHELLO\npid: 1\n").crashed);
    EXPECT_FALSE(crashpad::parseCrashReport({}).crashed);
}

TEST(CrashReport, DumpResolvesFramesToModuleOffsets)
{
    // A frame's offset is its address minus the start of its map, plus the map's file offset:
    // 0x5555000012a0 - 0x555500000000 + 0x1000 = 0x22a0. The address 0x1 lies in no map and is
    // shown as "?".
    const QByteArray dump = crashpad::formatDump(crashpad::parseCrashReport(kStream));
    EXPECT_TRUE(dump.contains("Signal: 11 (SIGSEGV), code 1\n"));
    // The sample's epoch second is 10:46:40 UTC on this day. The hour is left out of the
    // comparison.
    EXPECT_TRUE(dump.contains("Time: 2026-12-21T"));
    EXPECT_TRUE(dump.contains("#0 0x00005555000012a0 /opt/vz/vedavaza+0x22a0\n")) << dump.toStdString();
    EXPECT_TRUE(dump.contains("#1 0x00007f0000400010 /usr/lib/lib with space.so+0x420010\n"));
    EXPECT_TRUE(dump.contains("#2 0x0000000000000001 ?\n"));
    EXPECT_TRUE(dump.endsWith(crashpad::parseCrashReport(kStream).maps));
}

TEST(CrashReport, DumpAndTwinLandTogetherInPending)
{
    QTemporaryDir dir;
    const QString dump = crashpad::writeDumpFiles(dir.path(), crashpad::parseCrashReport(kStream));
    ASSERT_FALSE(dump.isEmpty());
    EXPECT_TRUE(dump.startsWith(dir.path() + "/pending/"));
    EXPECT_TRUE(dump.endsWith(".dmp"));
    EXPECT_TRUE(QFile::exists(dump.left(dump.size() - 4) + ".meta"));
    // Also holds when the folder does not exist.
    EXPECT_TRUE(QDir(dir.path() + "/new").isEmpty());
}

// A disk that fills up while the dump is written leaves nothing in pending:
// a cut-off dump would be offered for sending as a whole one.
TEST(CrashReport, FullDiskLeavesNoDump)
{
    QTemporaryDir dir;
    const crashpad::CrashReport report = crashpad::parseCrashReport(kStream);
    // The dump must be well over the limit of 100 set below, or the write would succeed and prove
    // nothing.
    ASSERT_GT(crashpad::formatDump(report).size(), 200);
    QString dump;
    {
        testsupport::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.active);
        dump = crashpad::writeDumpFiles(dir.path(), report);
    }
    EXPECT_TRUE(dump.isEmpty());
    EXPECT_TRUE(QDir(dir.path() + "/pending").isEmpty());
}

} // namespace
