#include "tests/common/TestSupport.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs scripts/install-deps.sh with stand-ins for dpkg-query (every package
// installed but those named in missing), apt-get and sudo, which write their
// arguments to a log; returns the log.
QString runInstall(const QStringList &missing, int *exitCode)
{
    QTemporaryDir bin;
    const QString log = bin.path() + "/calls.log";
    const auto script = [&](const QString &name, const QByteArray &body) {
        QFile f(bin.path() + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    script("dpkg-query", "shift 2\nfor p in \"$@\"; do\n  case \" " + missing.join(' ').toUtf8() +
                             " \" in *\" $p \"*) echo \"$p unknown ok not-installed\" ;;\n"
                             "  *) echo \"$p install ok installed\" ;; esac\ndone\n");
    script("apt-get", "echo \"apt-get $*\" >> " + log.toUtf8() + "\n");
    script("sudo", "echo \"sudo\" >> " + log.toUtf8() + "\nexec \"$@\"\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString savedPath = env.value("PATH");
    qputenv("PATH", (bin.path() + ":" + savedPath).toUtf8());
    QByteArray out;
    *exitCode = testsupport::runProgram("bash", {QString(VZ_SOURCE_DIR) + "/scripts/install-deps.sh"}, &out);
    qputenv("PATH", savedPath.toUtf8());
    QFile calls(log);
    return calls.open(QIODevice::ReadOnly) ? QString::fromUtf8(calls.readAll()) : QString();
}

} // namespace

// The set-up installs only what is missing, and only then refreshes the
// package lists: a complete machine starts without apt-get (nor a password).
TEST(InstallDeps, InstallsOnlyMissingPackages)
{
    int exitCode = -1;
    EXPECT_EQ(runInstall({}, &exitCode), QString());
    EXPECT_EQ(exitCode, 0);

    const QString calls = runInstall({"ffmpeg", "lighttpd-not-listed", "xvfb"}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(calls.count("apt-get update"), 1) << calls.toStdString();
    EXPECT_TRUE(calls.contains("apt-get install -y --no-install-recommends ffmpeg xvfb\n")) << calls.toStdString();
}
