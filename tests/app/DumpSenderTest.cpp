#include "app/DumpSender.h"
#include "app/base/DeploymentSettings.h"
#include "tests/app/CrashTestSupport.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace crashtest;

namespace {

struct VerdictCase
{
    const char *name;
    const char *answer;
    bool haveDumpPath;
    bool dump;
    bool log;
};

void PrintTo(const VerdictCase &c, std::ostream *os)
{
    *os << c.name;
}

class DumpSenderVerdict : public ::testing::TestWithParam<VerdictCase>
{
};

TEST_P(DumpSenderVerdict, ReadsBothAnswerForms)
{
    const VerdictCase &c = GetParam();
    const DumpSender::Verdict v = DumpSender::readVerdict(c.answer, c.haveDumpPath, "ztlogfile.log");
    EXPECT_EQ(v.dumpAccepted, c.dump);
    EXPECT_EQ(v.logAccepted, c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DumpSenderVerdict,
    ::testing::Values(VerdictCase{"datas_ok_without_uploads", R"({"datas":{"status":"ok","debug":{"uploads":[]}}})",
                                  true, true, true},
                      VerdictCase{"datas_ok_without_dump_path", R"({"datas":{"status":"OK","debug":{"uploads":[]}}})",
                                  false, false, true},
                      VerdictCase{"datas_list_decides_upper_case_dmp",
                                  R"({"datas":{"status":"KO","debug":{"uploads":["x.DMP"]}}})", true, true, false},
                      VerdictCase{"datas_list_names_the_log",
                                  R"({"datas":{"status":"OK","debug":{"uploads":["/a/ZTLOGFILE.log"]}}})", true, false,
                                  true},
                      VerdictCase{"per_file_error_code_4_counts",
                                  R"({"upload_file_minidump":{"status":"ERROR","status_info":{"error_code":4}},)"
                                  R"("upload_file_log":{"status":"ok"}})",
                                  true, true, false},
                      VerdictCase{"per_file_other_error_code",
                                  R"({"upload_file_minidump":{"status":"ERROR","status_info":{"error_code":3}},)"
                                  R"("upload_file_log":{"status":"STATUS_OK"}})",
                                  true, false, true},
                      VerdictCase{"empty_datas_falls_back_to_per_file",
                                  R"({"datas":{},"upload_file_log":{"status":"OK"}})", true, false, true},
                      VerdictCase{"html_page", "<html><body>Erreur</body></html>", true, false, false},
                      VerdictCase{"no_known_key", R"({"result":"OK"})", true, false, false}),
    [](const ::testing::TestParamInfo<VerdictCase> &info) { return std::string(info.param.name); });

// Sends with a dump, a ".meta" twin and a log in a temporary home, to the
// local service, one answer form after the other.
class DumpSenderUpload : public ::testing::Test
{
protected:
    void makeFiles(const QByteArray &log = "first line\nsecond line\n")
    {
        dumpPath = writeDump(home.database() + "/pending/5c1e.a.dmp", "MDMP\x00\x01 binary dump\r\n--",
                             QDateTime(QDate(2026, 5, 2), QTime(18, 4, 7)));
        writeFile(home.logFile(), log);
    }
    QString metaPath() const { return home.database() + "/pending/5c1e.a.meta"; }

    // Sends and waits for the answer to be handled; returns the service's
    // record of the request.
    QJsonObject sendAndRecord(CrashReportService &service, int index, const QString &path)
    {
        auto *sender = new DumpSender;
        senders.emplace_back(sender);
        sender->setEmail("jeanne.martin@exemple.fr");
        sender->setComment("Export vidéo « nuit »");
        sender->send(path);
        EXPECT_TRUE(waitForAnswer(sender));
        return service.request(index);
    }

    HomeOverride home;
    QTemporaryDir work;
    QString dumpPath;
    std::vector<std::unique_ptr<DumpSender>> senders;
};

TEST_F(DumpSenderUpload, EachAnswerFormRemovesWhatItConfirms)
{
    const QJsonArray answers{
        answer(200, "application/json", R"({"datas":{"status":"OK","debug":{"uploads":[]}}})"),
        answer(200, "application/json", R"({"datas":{"status":"KO","debug":{"uploads":["5c1e.DMP"]}}})"),
        answer(200, "application/json",
               R"({"upload_file_minidump":{"status":"ERROR","status_info":{"error_code":4}},)"
               R"("upload_file_log":{"status":"ok"}})"),
        answer(200, "text/html", "<html><body>Service indisponible</body></html>"),
        answer(500, "application/json", R"({"datas":{"status":"OK","debug":{"uploads":[]}}})"),
    };
    CrashReportService service(work.path(), answers);
    ASSERT_TRUE(service.started());

    struct Expect
    {
        bool dumpGone;
        bool logEmptied;
    } expected[] = {{true, true}, {true, false}, {true, false}, {false, false}, {false, false}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        makeFiles();
        const QByteArray dumpBytes = readFile(dumpPath);
        const QByteArray logBytes = readFile(home.logFile());
        const QJsonObject record = sendAndRecord(service, i, dumpPath);
        EXPECT_EQ(record.value("errors").toArray(), QJsonArray());

        const QJsonObject fields = record.value("fields").toObject();
        EXPECT_EQ(fields.value("os").toString(), "OS " + QSysInfo::productType() + "_" + QSysInfo::kernelVersion() +
                                                     "_" + QSysInfo::currentCpuArchitecture());
        EXPECT_EQ(fields.value("product_name").toString(), "VEDAVAZA");
        EXPECT_EQ(fields.value("version").toString(), "3.5.2");
        EXPECT_EQ(fields.value("dumpdate").toString(), "2026-05-02 18:04:07");
        EXPECT_EQ(fields.value("email").toString(), "jeanne.martin@exemple.fr");
        EXPECT_EQ(fields.value("comment").toString(), "Export vidéo « nuit »");
        EXPECT_EQ(fields.value("sha_dump").toString(), sha256Hex(dumpBytes));
        EXPECT_EQ(fields.value("sha_log").toString(), sha256Hex(logBytes));

        const QJsonObject files = record.value("files").toObject();
        const QJsonObject dumpPart = files.value("upload_file_minidump").toObject();
        EXPECT_EQ(dumpPart.value("filename").toString(), "5c1e.dmp");
        EXPECT_EQ(dumpPart.value("sha256").toString(), sha256Hex(dumpBytes));
        const QJsonObject logPart = files.value("upload_file_log").toObject();
        EXPECT_EQ(logPart.value("filename").toString(), home.logFile());
        EXPECT_EQ(logPart.value("sha256").toString(), sha256Hex(logBytes));

        EXPECT_EQ(!QFile::exists(dumpPath), expected[i].dumpGone);
        EXPECT_EQ(!QFile::exists(metaPath()), expected[i].dumpGone);
        EXPECT_TRUE(QFile::exists(home.logFile()));
        EXPECT_EQ(readFile(home.logFile()).isEmpty(), expected[i].logEmptied);
    }
}

TEST_F(DumpSenderUpload, WithoutDumpTheDumpDigestIsTheLogs)
{
    CrashReportService service(work.path(), {answer(200, "application/json", R"({"datas":{"status":"OK"}})")});
    ASSERT_TRUE(service.started());
    makeFiles();
    testsupport::LogCapture log;
    const QJsonObject record = sendAndRecord(service, 0, QString());
    EXPECT_TRUE(log.has("add to header    :: product_name/VEDAVAZA"));
    EXPECT_TRUE(log.has("ZTDumpSender :: send_request_finished + {"));
    EXPECT_EQ(record.value("errors").toArray(), QJsonArray());
    const QJsonObject fields = record.value("fields").toObject();
    EXPECT_FALSE(fields.contains("dumpdate"));
    EXPECT_EQ(fields.value("sha_dump"), fields.value("sha_log"));
    EXPECT_FALSE(record.value("files").toObject().contains("upload_file_minidump"));
    EXPECT_TRUE(record.value("files").toObject().contains("upload_file_log"));
    // The dump of the database was not part of this send and stays.
    EXPECT_TRUE(QFile::exists(dumpPath));
    EXPECT_TRUE(readFile(home.logFile()).isEmpty());
}

TEST_F(DumpSenderUpload, LogDigestIsThatOfTheBytesSent)
{
    CrashReportService service(work.path(), {answer(200, "text/plain", "merci")});
    ASSERT_TRUE(service.started());
    const QByteArray log = "caméra \xff\xfe invalide\n";
    makeFiles(log);
    const QJsonObject record = sendAndRecord(service, 0, dumpPath);
    const QJsonObject fields = record.value("fields").toObject();
    const QString sentDigest =
        record.value("files").toObject().value("upload_file_log").toObject().value("sha256").toString();
    EXPECT_EQ(fields.value("sha_log").toString(), sentDigest);
    EXPECT_EQ(sentDigest, sha256Hex(QString::fromUtf8(log).toUtf8()));
    EXPECT_NE(sentDigest, sha256Hex(log));
    EXPECT_TRUE(QFile::exists(dumpPath));
}

TEST_F(DumpSenderUpload, UntrustedServiceGetsNothingAndNothingIsRemoved)
{
    CrashReportService service(work.path(), {answer(200, "application/json", R"({"datas":{"status":"OK"}})")});
    ASSERT_TRUE(service.started());
    // Same service, but without the test authority: the TLS handshake fails.
    QTemporaryDir other;
    testsupport::writeDeploymentSettings(other.path(), {{"crash/host", DeploymentSettings::value("crash/host")}});
    makeFiles();
    auto sender = std::make_unique<DumpSender>();
    sender->send(dumpPath);
    ASSERT_TRUE(waitForAnswer(sender.get()));
    EXPECT_EQ(service.requestCount(), 0);
    EXPECT_TRUE(QFile::exists(dumpPath));
    EXPECT_TRUE(QFile::exists(metaPath()));
    EXPECT_FALSE(readFile(home.logFile()).isEmpty());
}

TEST(DumpSender, EndpointIsTheCrashHostsTraitement)
{
    QTemporaryDir dir;
    testsupport::writeDeploymentSettings(dir.path(), {{"crash/host", "crash.example.test:8443"}});
    EXPECT_EQ(DumpSender().endpoint(), QUrl("https://crash.example.test:8443/traitement"));
    DeploymentSettings::setPathOverride(QString());
}

TEST(DumpSender, RemoveDumpDeletesTwinAndEmptiesLog)
{
    HomeOverride home;
    const QString dump = writeDump(home.database() + "/pending/x.DMP", "MDMP", QDateTime::currentDateTime());
    writeFile(home.logFile(), "log");
    testsupport::LogCapture log;
    DumpSender().removeDump(dump);
    EXPECT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.has("ZTDumpSender :: remove dump :: check file " + dump));
    EXPECT_TRUE(log.has("ZTDumpSender :: remove dump :: remove file " + dump));
    EXPECT_FALSE(QFile::exists(dump));
    EXPECT_FALSE(QFile::exists(home.database() + "/pending/x.meta"));
    EXPECT_TRUE(QFile::exists(home.logFile()));
    EXPECT_TRUE(readFile(home.logFile()).isEmpty());
}

} // namespace
