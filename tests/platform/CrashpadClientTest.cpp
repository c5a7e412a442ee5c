#include "platform/CrashpadClient.h"
#include "tests/common/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A handler that reports itself ready on its client socket and writes its
// arguments, one a line, into "args.txt" beside it.
QString writeRecordingHandler(const QString &dir)
{
    const QString path = dir + "/crashpad_handler";
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    // The list is written under a temporary name and then renamed, so a test that sees args.txt
    // finds it complete.
    script.write("#!/bin/sh\nprintf R >&3\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
                 "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n");
    // Closing flushes the script, and Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(CrashpadClient, StartsTheHandlerWithTheDatabaseFolders)
{
    QTemporaryDir dir;
    const QString handler = writeRecordingHandler(dir.path());
    crashpad::CrashpadClient client;
    ASSERT_TRUE(client.StartHandler(handler, dir.path() + "/db", dir.path() + "/db/metrics", QString(),
                                    {{"prod", "VEDAVAZA"}}, {"--extra"}, true, false, {}));
    const QString argsFile = dir.path() + "/args.txt";
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(argsFile); }));
    QFile f(argsFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList args = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // The empty address gives no --url argument. The --client-fd argument is added by
    // StartHandler, since handlerArguments does not return it in the test below.
    EXPECT_EQ(args, QStringList({"--database=" + dir.path() + "/db", "--metrics-dir=" + dir.path() + "/db/metrics",
                                 "--annotation=prod=VEDAVAZA", "--extra", "--client-fd=3"}));
}

TEST(CrashpadClient, FailsWithoutAnExecutableHandler)
{
    QTemporaryDir dir;
    crashpad::CrashpadClient client;
    EXPECT_FALSE(
        client.StartHandler(dir.path() + "/crashpad_handler", dir.path(), dir.path(), {}, {}, {}, true, false, {}));
    QFile plain(dir.path() + "/not_executable");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\n");
    plain.close();
    // The file exists but has no execute permission.
    EXPECT_FALSE(client.StartHandler(plain.fileName(), dir.path(), dir.path(), {}, {}, {}, true, false, {}));
    // A folder usually carries the execute bit, so checking that bit alone would accept it.
    EXPECT_FALSE(client.StartHandler(dir.path(), dir.path(), dir.path(), {}, {}, {}, true, false, {}));
}

TEST(CrashpadClient, UploadAddressAndAttachmentsOnlyWhenGiven)
{
    EXPECT_EQ(crashpad::CrashpadClient::handlerArguments("/d", "/m", {}, {}, {}, {}),
              QStringList({"--database=/d", "--metrics-dir=/m"}));
    EXPECT_EQ(crashpad::CrashpadClient::handlerArguments("/d", "/m", "https://127.0.0.1:1/x", {}, {}, {"/a.log"}),
              QStringList({"--database=/d", "--metrics-dir=/m", "--url=https://127.0.0.1:1/x", "--attachment=/a.log"}));
}
