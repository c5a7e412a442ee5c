/*
 * Starts the crash handler twice without its executable present and checks that the database
 * folders are created and each attempt logs the failure. HOME, the log level and the message
 * handler are set beforehand, so the output can be captured.
 */
#include "app/CrashHandler.h"
#include "app/base/LogLevel.h"
#include "app/base/UserFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QStringList g_lines;
// Qt takes a plain function pointer here, so the lines have to be collected in a global.
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_lines << message;
}

TEST(StartCrashHandler, CreatesTheDatabaseAndReportsAMissingHandler)
{
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    logLevel()->set(1);
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);

    ASSERT_FALSE(QFileInfo::exists(crashHandlerPath()));
    startCrashHandler();
    startCrashHandler(); // a second start finds the folders

    qInstallMessageHandler(previous);
    qputenv("HOME", savedHome);
    EXPECT_EQ(crashHandlerPath(), QCoreApplication::applicationDirPath() + "/crashpad_handler");
    EXPECT_TRUE(QFileInfo(home.path() + "/.VEDavaza/crash_reports/metrics").isDir());
    // Nothing else, hidden entries included, may appear beside the database.
    EXPECT_EQ(QDir(home.path() + "/.VEDavaza").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"crash_reports"});
    EXPECT_EQ(g_lines, QStringList(2, "\"[INFO] MAIN :: failed to start crashpad\""));
}

} // namespace
