#include "app/base/Logging.h"
#include "app/base/Http_singleton.h"
#include "app/base/LogLevel.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct RedactCase
{
    const char *name;
    QString in;
    QString out;
};

void PrintTo(const RedactCase &c, std::ostream *os)
{
    *os << c.name;
}

class RedactSecrets : public ::testing::TestWithParam<RedactCase>
{
};

TEST_P(RedactSecrets, MasksOnlyTheSecret)
{
    EXPECT_EQ(redactSecrets(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedactSecrets,
    ::testing::Values(
        RedactCase{"NoTriggerWordPassesUnchanged", R"("[INFO] Player :: open :: /tmp/a?cam=2&auth_x=1")",
                   R"("[INFO] Player :: open :: /tmp/a?cam=2&auth_x=1")"},
        RedactCase{"TriggerWithoutMatchingFormStays", "Password forgotten for user bob",
                   "Password forgotten for user bob"},
        RedactCase{"JsonKeyAnyCase", R"({"PassWord" : "hunter2", "user":"bob"})",
                   R"({"PassWord":"***", "user":"bob"})"},
        RedactCase{"JsonEscapedByTheDebugStream", R"("body {\"password\":\"s3cr3t\",\"user\":\"bob\"}")",
                   R"("body {"password":"***",\"user\":\"bob\"}")"},
        RedactCase{"JsonKeyWithPrefixAndSuffix", R"({"client_secret_v2":"abc","sessionid_old":"def"})",
                   R"({"client_secret_v2":"***","sessionid_old":"***"})"},
        RedactCase{"QueryTokenKeepsFollowingParameters", "GET /api?token=abc123&cam=2&x=y",
                   "GET /api?token=***&cam=2&x=y"},
        RedactCase{"QueryKeyStopsAtQuote", R"("GET /x?key=ABCD" done)", R"("GET /x?key=***" done)"},
        RedactCase{"QueryAccountAndPassword", "/l?ztaccount64=QUJDREVG&password=p%40ss&n=1",
                   "/l?ztaccount64=***&password=***&n=1"},
        RedactCase{"SessionIdOfElevenStays", "session id: abcdefghijk", "session id: abcdefghijk"},
        RedactCase{"SessionIdOfTwelveMasked", "session id: abcdefghijkl", "session id: ***"},
        RedactCase{"PhpSessionCookie", "Cookie: PHPSESSID=abcdef1234567890", "Cookie: PHPSESSID=***"},
        RedactCase{"UserKeyRun", "userkey ABCDEFGHIJKLMNOP1234 end", "userkey *** end"},
        RedactCase{"UserKeyRunTooShortStays", "userkey ABCDEFGHIJKLMNO", "userkey ABCDEFGHIJKLMNO"},
        RedactCase{"AuthorizationBasic", "Authorization: Basic dXNlcjpwYXNzd29yZA==", "Authorization: Basic ***"},
        RedactCase{"AuthorizationInQuotedHeaderDump", R"("Authorization: Bearer abc.def\r\nHost: cam")",
                   R"("Authorization: Bearer ***\r\nHost: cam")"},
        RedactCase{"AuthorizationKeepsTheRestOfTheLine", "Authorization: Basic dXNlcjpw, Host: cam1",
                   "Authorization: Basic ***, Host: cam1"},
        RedactCase{"AuthorizationWithoutSchemeStopsAtBlank", "authorization: 0123abcd next=1",
                   "authorization: *** next=1"},
        RedactCase{"XAuthToken", "x-auth-token: 0123abcd, next", "x-auth-token: ***, next"},
        RedactCase{"AuthQueryWithoutOtherTrigger", "GET /snap?auth=YWRtaW46MTIz&x=1", "GET /snap?auth=***&x=1"},
        RedactCase{"UrlPassword", "open rtsp://admin:Secret12@192.168.1.20:554/s",
                   "open rtsp://admin:***@192.168.1.20:554/s"},
        RedactCase{"UrlWithoutPasswordStays", "http://host:8080/p?u=a@b and http://user@host/",
                   "http://host:8080/p?u=a@b and http://user@host/"}),
    [](const ::testing::TestParamInfo<RedactCase> &info) { return std::string(info.param.name); });

// Redirects file descriptor 2 into a temporary file for the lifetime of the
// object.
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        m_saved = dup(2);
        m_file = std::tmpfile();
        dup2(fileno(m_file), 2);
    }
    ~StderrCapture() { stop(); }
    QByteArray stop()
    {
        if (!m_file)
            return m_text;
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        std::rewind(m_file);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0)
            m_text.append(buf, qsizetype(n));
        std::fclose(m_file);
        m_file = nullptr;
        return m_text;
    }

private:
    int m_saved = -1;
    FILE *m_file = nullptr;
    QByteArray m_text;
};

qint64 g_fakeNowNs = 0;
qint64 fakeClock()
{
    return g_fakeNowNs;
}
constexpr qint64 kSecond = 1000000000;

const QRegularExpression kDatePrefix(R"(^\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3}\] )");

class LogFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        auto *context = Http_singleton::instance();
        context->setCustomLogFolder(m_dir.path());
        context->setCustomLimitsEnabled(true);
        resetLogStateForTests();
        g_fakeNowNs = 1000 * kSecond;
        setLogClockForTests(fakeClock);
        logLevel()->set(1);
        m_previous = installMessageHandler();
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previous);
        resetLogStateForTests();
        setLogClockForTests(nullptr);
        Http_singleton::instance()->setCustomLimitsEnabled(false);
        Http_singleton::instance()->setCustomLogFolder(QString());
    }
    QString path() const { return m_dir.path() + "/ztlogfile.log"; }
    // The file's lines with their date prefix checked and removed.
    QStringList lines() const
    {
        QFile f(path());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QString &line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
            EXPECT_TRUE(kDatePrefix.match(line).hasMatch()) << line.toStdString();
            out << line.mid(26);
        }
        return out;
    }

    QTemporaryDir m_dir;
    QtMessageHandler m_previous = nullptr;
};

TEST_F(LogFile, LinesCarryDateAndTypePart)
{
    StderrCapture err;
    logMessage(R"([INFO] Comp :: op :: C:\dir "q")");
    logText(nullptr);
    logReturnCodes(-3, "E1", "boom");
    qWarning("plain warning");
    QMessageLogger(nullptr, 0, nullptr, "vz.test").warning("category warning");
    qCritical("critical line");
    qInfo("info line");
    QMessageLogger(nullptr, 0, nullptr, "vz.test").debug("debug line");
    const QStringList expected{R"({Debug} "[INFO] Comp :: op :: C:\\dir \"q\"")",
                               R"({Debug} "")",
                               R"({Debug} [ "ERROR" ]  "ztreturncode=-3 zterrcode=E1 zterrmesg=boom")",
                               "{Warning} plain warning",
                               "{Warning} [vz.test] category warning",
                               "{Critical} critical line",
                               "info line",
                               "{Debug} debug line"};
    EXPECT_EQ(lines(), expected);
    const QStringList errLines = QString::fromUtf8(err.stop()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(errLines.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(errLines[i].mid(26), expected[i]);
}

TEST_F(LogFile, JsonPasswordOfAProgramLineIsMaskedInTheFile)
{
    logMessage(R"([DEBUG] Api :: reply :: {"password":"s3cr3t","cam":"2"})");
    EXPECT_EQ(lines(), QStringList{R"({Debug} "[DEBUG] Api :: reply :: {"password":"***",\"cam\":\"2\"}")"});
}

TEST_F(LogFile, LevelZeroSilencesOnlyProgramLines)
{
    logLevel()->set(0);
    logMessage("hidden");
    logTagged("ERROR", "hidden too");
    qWarning("qt warning");
    logLevel()->set(1);
    EXPECT_EQ(lines(), QStringList{"{Warning} qt warning"});
}

TEST_F(LogFile, JsWarningsReachOnlyStandardError)
{
    StderrCapture err;
    for (int i = 0; i < 25; ++i)
        QMessageLogger(nullptr, 0, nullptr, "js").warning("console %d", i);
    qWarning("after js");
    const QByteArray errText = err.stop();
    EXPECT_TRUE(errText.contains("{Warning} [js] console 24"));
    // The js warnings neither reach the file nor use up the warning budget.
    EXPECT_EQ(lines(), QStringList{"{Warning} after js"});
}

TEST_F(LogFile, AntiFloodKeepsTwentyWarningsAMinuteThenSummarises)
{
    StderrCapture err;
    for (int i = 0; i < 25; ++i)
        QMessageLogger(nullptr, 0, nullptr, "qt.flood").warning("burst %d", i);
    g_fakeNowNs += 30 * kSecond;
    logMessage("within the window");
    g_fakeNowNs += 30 * kSecond;
    logMessage("after the window");
    qWarning("new window");
    const QStringList errLines = QString::fromUtf8(err.stop()).split('\n', Qt::SkipEmptyParts);

    EXPECT_EQ(errLines.filter("{Warning} [qt.flood] burst").size(), 25);
    EXPECT_TRUE(errLines.filter("anti-flood").isEmpty());
    QStringList expected;
    for (int i = 0; i < 20; ++i)
        expected << QString("{Warning} [qt.flood] burst %1").arg(i);
    expected << R"({Debug} "within the window")"
             << QString::fromUtf8(
                    "{Warning} [ztlog] 5 warnings Qt non écrits dans le fichier (anti-flood : 20 max / 60 s)")
             << R"({Debug} "after the window")"
             << "{Warning} new window";
    EXPECT_EQ(lines(), expected);
}

TEST_F(LogFile, EmptiedOncePastFifteenMillionBytes)
{
    const QString text = "[INFO] Test :: cut :: line";
    const qint64 lineBytes = 26 + QByteArray("{Debug} \"").size() + text.size() + 1 + 1;
    {
        // Just enough room for one line to land exactly on the limit.
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kLogFileMaxBytes - lineBytes));
    }
    logMessage(text);
    EXPECT_EQ(QFileInfo(path()).size(), kLogFileMaxBytes);
    logMessage(text); // crosses the limit: emptied, the line goes with it
    EXPECT_EQ(QFileInfo(path()).size(), 0);
    logMessage("[INFO] Test :: cut :: next");
    EXPECT_EQ(lines(), QStringList{R"({Debug} "[INFO] Test :: cut :: next")"});
}

TEST_F(LogFile, UnopenableFileLeavesStandardErrorOnly)
{
    Http_singleton::instance()->setCustomLogFolder(m_dir.path() + "/missing");
    StderrCapture err;
    logMessage("still on stderr");
    EXPECT_TRUE(err.stop().contains(R"({Debug} "still on stderr")"));
    EXPECT_FALSE(QFile::exists(m_dir.path() + "/missing/ztlogfile.log"));
}

TEST_F(LogFile, ConcurrentWritersLeaveWholeMaskedLines)
{
    constexpr int kThreads = 8, kLines = 200;
    StderrCapture err;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                logMessage(QString("[INFO] Worker [%1] :: get :: /x?token=T%1V%2&n=%2").arg(t).arg(i));
        });
    }
    for (auto &th : threads)
        th.join();
    err.stop();
    const QStringList written = lines();
    ASSERT_EQ(written.size(), kThreads * kLines);
    const QRegularExpression whole(R"(^\{Debug\} "\[INFO\] Worker \[\d\] :: get :: /x\?token=\*\*\*&n=\d+"$)");
    for (const QString &line : written)
        ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
}

TEST(LogFilePath, CustomFolderOnlyWhenEnabled)
{
    auto *context = Http_singleton::instance();
    EXPECT_EQ(logFilePath(), QDir::homePath() + "/.VEDavaza/ztlogfile.log");
    context->setCustomLogFolder("/var/tmp/logs");
    EXPECT_EQ(logFilePath(), QDir::homePath() + "/.VEDavaza/ztlogfile.log");
    context->setCustomLimitsEnabled(true);
    EXPECT_EQ(logFilePath(), "/var/tmp/logs/ztlogfile.log");
    context->setCustomLogFolder(QString());
    EXPECT_EQ(logFilePath(), QDir::homePath() + "/.VEDavaza/ztlogfile.log");
    context->setCustomLimitsEnabled(false);
}

} // namespace
