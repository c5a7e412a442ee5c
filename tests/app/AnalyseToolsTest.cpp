/*
 * Drives AnalyseTools and checks the text it leaves in its log file. Each AnalyseTools test
 * creates a TempHome first, so the path returned by start() lies in a temporary folder, and then
 * calls the timer slots directly instead of waiting for the timers. fileLines() reads the log back
 * for comparison. Downloads go to a server inside the test program, so the expected byte count is
 * known.
 */
#include "app/AnalyseTools.h"
#include "app/base/DeploymentSettings.h"
#include "app/ProcessUsage.h"
#include "app/TestBandwidth.h"
#include "tests/common/LocalHttpServer.h"
#include "tests/common/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <curl/curl.h>

namespace {

// Points HOME at a fresh folder with the per-user folder in it.
class TempHome
{
public:
    TempHome()
    {
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_dir.path().toUtf8());
        QDir(m_dir.path()).mkdir(".VEDavaza");
    }
    // The body runs before m_dir is destroyed, so HOME is back in place before the temporary
    // folder goes away.
    ~TempHome() { qputenv("HOME", m_oldHome); }
    QString userFolder() const { return m_dir.path() + "/.VEDavaza"; }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
};

// A file that cannot be opened gives an empty list, the same as an empty file. Callers that take
// last() therefore need at least one line to have been written.
QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Matches for example "[21/12/2026 10:00:00.000] { analyse } ". Only the start is anchored, so the
// rest of the line is free.
const QRegularExpression kLinePrefix(R"(^\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3}\] \{ analyse \} )");

} // namespace

TEST(AnalyseTools, StartWritesTheInformationBlockToTheNamedFile)
{
    TempHome home;
    AnalyseTools tools;
    const QString path = tools.start("diag.session");
    // The dot in the given name is dropped before the extension is added: "diag.session" becomes
    // "diagsession.log".
    EXPECT_EQ(path, home.userFolder() + "/diagsession.log");

    const QStringList lines = fileLines(path);
    // An assertion that stops the test, because the fixed positions read below would be out of
    // range in a shorter list.
    ASSERT_EQ(lines.size(), 8);
    for (const QString &line : lines)
        EXPECT_TRUE(kLinePrefix.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(lines.first().endsWith("[INFO] Analyse tools :: START "));
    EXPECT_TRUE(lines.at(2).contains("[INFO] Analyse tools :: product        "));
    EXPECT_TRUE(lines.at(4).endsWith("[INFO] Analyse tools :: kernel         linux"));
    EXPECT_TRUE(lines.last().endsWith("[INFO] Analyse tools :: INFORMATIONS"));
}

TEST(AnalyseTools, UsageLineMatchesTheProcessFigures)
{
    TempHome home;
    AnalyseTools tools;
    const QString path = tools.start("usage");
    // Some processor work so that the figure is not trivially zero.
    volatile double sink = 0;
    // The volatile variable forces each of the 20 million additions to be carried out; otherwise
    // the compiler could drop the loop.
    for (int i = 0; i < 20000000; ++i)
        sink = sink + i * 0.5;
    tools.process_timer_finished();

    const QString line = fileLines(path).last();
    // The captures are, in order, used memory with two decimals, available memory, total memory,
    // and the processor share with five decimals.
    const QRegularExpression form(R"(\[INFO\] Process Usage :: Physical Memory \[ USE (\d+\.\d\d) / AVAIL (\d+)\.0 / )"
                                  R"(TOT (\d+)\.0 Mb \] --- CPU \[ (\d+\.\d{5}) % \]$)");
    const QRegularExpressionMatch m = form.match(line);
    ASSERT_TRUE(m.hasMatch()) << line.toStdString();

    QFile meminfo("/proc/meminfo");
    ASSERT_TRUE(meminfo.open(QIODevice::ReadOnly));
    const QString info = QString::fromLatin1(meminfo.readAll());
    const qint64 totalKb = QRegularExpression(R"(MemTotal:\s+(\d+))").match(info).captured(1).toLongLong();
    // The kernel gives the total in kB and the division cuts off the fraction, so 16000500 kB must
    // be logged as 15625, not rounded.
    EXPECT_EQ(m.captured(3).toLongLong(), totalKb / 1024);
    const double usedMiB = m.captured(1).toDouble();
    EXPECT_GT(usedMiB, 10.0);
    EXPECT_LT(usedMiB, double(totalKb) / 1024);
    const double cpu = m.captured(4).toDouble();
    EXPECT_GT(cpu, 0.0);
    EXPECT_LE(cpu, 100.0);
}

TEST(AnalyseTools, BandwidthLineAfterADownloadFromTheServer)
{
    TempHome home;
    testsupport::LocalHttpServer server;
    server.setReply("/lib/256k.bytes", {"application/octet-stream", QByteArray(262144, 'x')});
    AnalyseTools tools;
    const QString path = tools.start("bw");
    tools.setBandwidthUrl(server.url());
    // Nothing waits after this call, so the transfer must be complete and its line written by the
    // time it returns.
    tools.bandwidth_timer_finished();

    const QStringList lines = fileLines(path);
    // The address line must come directly before the result line.
    EXPECT_TRUE(lines.at(lines.size() - 2).endsWith("[INFO] Analyse tools :: BANDWITH TEST ON URL " + server.url()));
    const QRegularExpression form(
        R"(\[INFO\] Bandwidth Usage \[ DATA 262144 bytes / TIME \d+\.\d{6} sec / SPEED \d+ kbyte/sec\. \]$)");
    EXPECT_TRUE(form.match(lines.last()).hasMatch()) << lines.last().toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests().first().startsWith("GET /lib/256k.bytes HTTP/1.1"));
    EXPECT_FALSE(tools.testBandwidth()->isRunning());
}

TEST(AnalyseTools, FailedOrMissingDownloadWritesNothing)
{
    TempHome home;
    AnalyseTools tools;
    const QString path = tools.start("fail");
    const int before = fileLines(path).size();
    tools.bandwidth_timer_finished(); // no address: nothing happens

    // A port nobody listens on.
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Its number has to be read before close(), since a
    // server that is not listening reports 0.
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    tools.testBandwidth()->setUrl(QString("http://127.0.0.1:%1").arg(port));
    tools.bandwidth_timer_finished();

    EXPECT_EQ(fileLines(path).size(), before);
    EXPECT_FALSE(tools.testBandwidth()->isRunning());
}

TEST(AnalyseTools, HttpsDownloadVerifiesTheServer)
{
    TempHome home;
    QTemporaryDir certs;
    ASSERT_TRUE(testsupport::makeTestCertificates(certs.path()));
    testsupport::LocalHttpServer server(certs.path() + "/server.pem", certs.path() + "/server.key");
    server.setReply("/lib/256k.bytes", {"application/octet-stream", QByteArray(262144, 'x')});
    AnalyseTools tools;
    const QString path = tools.start("tls");

    // Without our CA the certificate is not trusted: no line.
    testsupport::writeDeploymentSettings(certs.path(), {});
    tools.setBandwidthUrl(server.url());
    // Counted after setBandwidthUrl(), so that a line written by that call is not mistaken for one
    // from the failed download.
    const int before = fileLines(path).size();
    tools.bandwidth_timer_finished();
    EXPECT_EQ(fileLines(path).size(), before);

    // Only the settings change between the two downloads, while the tools object and the server
    // stay the same. The second one succeeds only if the CA file setting is looked up again.
    testsupport::writeDeploymentSettings(certs.path(), {{"tls/ca_file", certs.path() + "/ca.pem"}});
    tools.bandwidth_timer_finished();
    EXPECT_TRUE(fileLines(path).last().contains("[INFO] Bandwidth Usage [ DATA 262144 bytes"));
    // The override is shared by the whole process and would otherwise reach later tests after the
    // folder is gone.
    DeploymentSettings::setPathOverride({});
}

TEST(TestBandwidth, TimeText)
{
    // The argument counts microseconds, and the fraction is padded to six digits. Zero gives an
    // empty text rather than "0.000000 sec".
    EXPECT_EQ(TestBandwidth::formatTime(1050000), "1.050000 sec");
    EXPECT_EQ(TestBandwidth::formatTime(999), "0.000999 sec");
    EXPECT_EQ(TestBandwidth::formatTime(0), "");
}

TEST(AnalyseTools, DestructionWritesStop)
{
    TempHome home;
    QString path;
    {
        // The inner scope destroys the tools while HOME still points at the temporary folder and
        // before the log is read. Both timers have been started by then, and the stop line must
        // still come last.
        AnalyseTools tools;
        path = tools.start("stop");
        tools.startProcessTimer();
        tools.startBandwidthTimer();
    }
    EXPECT_TRUE(fileLines(path).last().endsWith("[INFO] Analyse tools :: stop"));
}
