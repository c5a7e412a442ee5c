// The application catalogue and the online list against the local HTTPS
// update service: the form and token (recomputed by the service), the
// packages and their addresses, the TESTING retry, time-outs, bad answers,
// the token masking in the log file, and the update flow through its
// question box, target dialog and verified download.
#include "tests/update/UpdateService.h"

#include "app/base/Http_singleton.h"
#include "app/base/LogLevel.h"
#include "app/base/Logging.h"
#include "tests/common/DialogAnswer.h"
#include "tests/common/LogCapture.h"
#include "tests/common/LogFileCapture.h"
#include "tests/common/TestSupport.h"
#include "update/CatalogueRules.h"
#include "update/DownloadBinary.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using testsupport::DialogAnswer;
using updatetest::metadata;
using updatetest::packageObject;
using updatetest::RecordingLauncher;
using updatetest::UpdateService;

namespace {

const QString kListPath = "apps/list";

QJsonObject package(const QString &name, const QString &arch, const QString &link, const QString &url = {})
{
    QJsonObject object{{"name", name}, {"arch", arch}};
    if (!link.isEmpty())
        object.insert("download_link", link);
    if (!url.isEmpty())
        object.insert("url", url);
    return object;
}

QString host()
{
    return DownloadBinary::hostPlatformTag();
}

// The catalogue answers through callbacks; these wait for the answer and
// give it as the caller sees it: the addresses, and the caller's package
// list replaced once an apps list was read.
template <typename ListUrl>
std::optional<QList<QUrl>> fetchAppsList(DownloadBinary &checker, const ListUrl &listUrl,
                                         QList<UpdateAsset> &packages, bool platformFilter, bool appendToken,
                                         bool fallbackToStable, int timeoutMs)
{
    QObject context;
    std::optional<AppsListAnswer> answer;
    checker.fetchAppsList(listUrl, platformFilter, appendToken, fallbackToStable, timeoutMs, &context,
                          [&answer](const AppsListAnswer &given) { answer = given; });
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, 60000)) {
        ADD_FAILURE() << "no answer from the catalogue";
        return std::nullopt;
    }
    if (answer->packages)
        packages = *answer->packages;
    return answer->urls;
}

std::optional<QList<UpdateAsset>> fetchOnlineList(DownloadBinary &checker)
{
    QObject context;
    std::optional<std::optional<QList<UpdateAsset>>> answer;
    checker.fetchOnlineList(&context, [&answer](const std::optional<QList<UpdateAsset>> &list) { answer = list; });
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, 60000)) {
        ADD_FAILURE() << "no online list";
        return std::nullopt;
    }
    return *answer;
}

bool runCatalogueUpdate(DownloadBinary &checker, const QUrl &listUrl, bool askUser)
{
    QObject context;
    std::optional<bool> result;
    checker.runCatalogueUpdate(listUrl, askUser, true, false, false, &context,
                               [&result](bool value) { result = value; });
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, 60000)) {
        ADD_FAILURE() << "the update flow did not end";
        return false;
    }
    return *result;
}

TEST(CatalogueTexts, TokenMasking)
{
    const struct
    {
        const char *name, *in, *out;
    } rows[] = {
        {"long token cut after eight digits", "a?token=0123456789abcdef&x=1", "a?token=01234567…&x=1"},
        {"exactly eight digits kept", "token=0123abcd", "token=0123abcd"},
        {"two tokens", "token=AAAAAAAAAA token=bbbbbbbbbbbb", "token=AAAAAAAA… token=bbbbbbbb…"},
        {"not hexadecimal", "token=xyz0123456789", "token=xyz0123456789"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(DownloadBinary::maskToken(row.in), QString(row.out)) << row.name;
    EXPECT_EQ(DownloadBinary::ltsNumberOf("VEDavaza-3.5.2-24lts.zip"), 24);
    EXPECT_EQ(DownloadBinary::ltsNumberOf("VEDavaza-3.5.2-4LTS.zip"), -1);
}

TEST(CatalogueTexts, AppsListAnswers)
{
    const QByteArray answer = QJsonDocument(QJsonObject{
                                                {"2", package("b-3.5.3.zip", "Windows/64", "/b")},
                                                {"10", package("c-3.5.3.zip", "windows/64", "/c")},
                                                {"1", package("a-3.5.3.zip", "Linux/64", "/a")},
                                                {"x1", package("skip.zip", "Windows/64", "/x")},
                                                {"3", "not an object"},
                                            })
                                  .toJson();
    AppsList list;
    ASSERT_EQ(CatalogueRules::parseAppsList(answer, {}, list), CatalogueRules::AppsListRead::Accepted);
    QStringList names;
    for (const UpdateAsset &asset : list.packages)
        names << asset.name;
    EXPECT_EQ(names, QStringList({"a-3.5.3.zip", "c-3.5.3.zip", "b-3.5.3.zip"})); // keys as text: 1, 10, 2
    EXPECT_EQ(list.links, QStringList({"/a", "/c", "/b"}));
    EXPECT_EQ(list.packages.at(1).version, QVersionNumber(3, 5, 3));
    ASSERT_EQ(CatalogueRules::parseAppsList(answer, "Windows/64", list), CatalogueRules::AppsListRead::Accepted);
    EXPECT_EQ(list.packages.size(), 2); // arch compared ignoring case

    const struct
    {
        const char *name;
        QByteArray body;
        CatalogueRules::AppsListRead read;
    } rows[] = {
        {"empty", "", CatalogueRules::AppsListRead::Empty},
        {"not JSON", "<html>", CatalogueRules::AppsListRead::InvalidJson},
        {"a list", "[1]", CatalogueRules::AppsListRead::InvalidJson},
        {"refusal", R"({"ztreturncode": 3, "0": {"name": "a"}})", CatalogueRules::AppsListRead::Refused},
        {"return code absent", R"({"0": {"name": "a"}})", CatalogueRules::AppsListRead::Accepted},
        {"return code zero", R"({"ztreturncode": 0, "0": {"name": "a"}})", CatalogueRules::AppsListRead::Accepted},
        // Only the number zero is success.
        {"code as text", R"({"ztreturncode": "1", "0": {"name": "a"}})", CatalogueRules::AppsListRead::Refused},
        {"zero as text", R"({"ztreturncode": "0", "0": {"name": "a"}})", CatalogueRules::AppsListRead::Refused},
        {"fraction", R"({"ztreturncode": 1.5, "0": {"name": "a"}})", CatalogueRules::AppsListRead::Refused},
        {"null", R"({"ztreturncode": null, "0": {"name": "a"}})", CatalogueRules::AppsListRead::Refused},
        {"true", R"({"ztreturncode": true, "0": {"name": "a"}})", CatalogueRules::AppsListRead::Refused},
        {"huge", R"({"ztreturncode": 1e30, "0": {"name": "a"}})", CatalogueRules::AppsListRead::Refused},
    };
    for (const auto &row : rows)
        EXPECT_EQ(CatalogueRules::parseAppsList(row.body, {}, list), row.read) << row.name;
}

TEST(CatalogueTexts, PackageAddresses)
{
    const QUrl list("https://svc.test:8443/deep/apps/list?x=1#f");
    const struct
    {
        const char *name, *link, *url, *expected;
    } rows[] = {
        {"link resolved against the list's server", "/files/a.zip", "", "https://svc.test:8443/files/a.zip"},
        {"relative link without slash", "files/a.zip", "", "https://svc.test:8443/files/a.zip"},
        {"absolute link", "https://other.test/a.zip", "https://x.test/b.zip", "https://other.test/a.zip"},
        {"no link: the url", "", "https://x.test/b.zip", "https://x.test/b.zip"},
        {"no link and a relative url", "", "files/b.zip", ""},
        {"file link", "file:///etc/passwd", "", ""},
        {"script link", "javascript:alert(1)", "", ""},
        {"script link, web url", "javascript:alert(1)", "https://x.test/b.zip", "https://x.test/b.zip"},
        {"file url", "", "file:///etc/passwd", ""},
        {"user information of a link", "https://u:p@other.test/a.zip", "", "https://other.test/a.zip"},
    };
    testsupport::LogCapture log;
    for (const auto &row : rows)
        EXPECT_EQ(CatalogueRules::packageUrl(list, row.link, QUrl(row.url)).toString(), QString(row.expected))
            << row.name;
    EXPECT_TRUE(log.has("[WARN] Download Binary :: ztapps list :: lien refusé :: file:///etc/passwd"));
    // The list's own user information never reaches a package address.
    EXPECT_EQ(CatalogueRules::packageUrl(QUrl("https://user:secret@svc.test/apps/list"), "/a.zip", QUrl()).toString(),
              "https://svc.test/a.zip");
}

TEST(CatalogueTexts, TokenOnlyToTheListsOwnServer)
{
    const QUrl list("https://svc.test:8443/apps/list");
    AppsList apps;
    const QStringList links{"/a.zip",
                            "https://SVC.test:8443/b.zip",
                            "https://other.example/c.zip",
                            "http://svc.test:8443/d.zip",
                            "https://svc.test/e.zip",
                            "/a.zip",
                            "javascript:go()?token=0123456789abcdef0123"};
    for (const QString &link : links) {
        UpdateAsset asset;
        asset.name = link;
        apps.packages << asset;
        apps.links << link;
        apps.urls << QUrl();
    }
    const QString token(64, 'f');
    QList<UpdateAsset> packages{UpdateAsset{}};
    testsupport::LogCapture log;
    const QList<QUrl> urls = CatalogueRules::takeDownloadUrls(list, apps, token, true, packages);
    QStringList texts;
    for (const QUrl &url : urls)
        texts << url.toString();
    EXPECT_EQ(texts, QStringList({"https://svc.test:8443/a.zip?token=" + token,
                                  "https://svc.test:8443/b.zip?token=" + token, "https://other.example/c.zip",
                                  "http://svc.test:8443/d.zip", "https://svc.test/e.zip"}));
    ASSERT_EQ(packages.size(), urls.size());
    EXPECT_EQ(packages.at(2).name, "https://other.example/c.zip");
    // The refused link is logged with its token cut short.
    EXPECT_TRUE(log.has("lien refusé :: javascript:go()?token=01234567…")) << log.lines().join('\n').toStdString();
}

class Catalogue : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(service.isRunning()); }

    void answer(const QJsonObject &answers, double delay = 0)
    {
        QJsonObject rule{{"constant", UpdateService::catalogueConstant()}, {"answers", answers}};
        if (delay > 0)
            rule.insert("delay", delay);
        service.setBehaviour(QJsonObject{{"/" + kListPath, QJsonObject{{"catalogue", rule}}}});
    }
    QUrl listUrl() const { return QUrl(service.url(kListPath)); }

    UpdateService service;
};

TEST_F(Catalogue, FormTokenAndPackageAddresses)
{
    answer({{"STABLE", QJsonObject{{"0", package("VEDavaza-3.5.3.zip", host(), "/files/a.zip")},
                                   {"1", package("VEDavaza-3.5.3.msi", host(), "", service.url("files/b.msi"))},
                                   {"2", package("dup.zip", host(), "/files/a.zip")},
                                   {"3", package("VEDavaza-3.5.3.exe", host(), "/files/c.exe?token=given")},
                                   {"4", package("rel.zip", host(), "", "files/rel.zip")},
                                   {"5", package("VEDavaza-3.5.3.deb", "Other/64", "/files/d.deb")}}}});
    DownloadBinary checker("3.5.2", nullptr);
    QList<UpdateAsset> packages{UpdateAsset{}};
    const auto urls = fetchAppsList(checker, listUrl(), packages, true, true, false, 5000);
    ASSERT_TRUE(urls);

    const QList<QJsonObject> posts = service.posts();
    ASSERT_EQ(posts.size(), 1);
    const QJsonObject post = posts.first();
    EXPECT_TRUE(post.value("token_ok").toBool()) << "token recomputed by the service";
    EXPECT_EQ(post.value("names").toArray(), QJsonArray({"app_id", "app_version", "app_stage", "token"}));
    EXPECT_EQ(post.value("query").toString(), post.value("body").toString());
    const QJsonObject form = post.value("form").toObject();
    EXPECT_EQ(form.value("app_id").toString(), "f0324_VEDAVAZA");
    EXPECT_EQ(form.value("app_version").toString(), "3.5");
    EXPECT_EQ(form.value("app_stage").toString(), "STABLE");
    EXPECT_EQ(post.value("content_type").toString(), "application/x-www-form-urlencoded");
    EXPECT_EQ(post.value("user_agent").toString(), "AutoUpdate/3.5.2");

    const QString token = form.value("token").toString();
    const QString base = service.url("");
    EXPECT_EQ(*urls, QList<QUrl>({QUrl(base + "files/a.zip?token=" + token), QUrl(base + "files/b.msi?token=" + token),
                                  QUrl(base + "files/c.exe?token=given")}));
    ASSERT_EQ(packages.size(), 3); // parallel to the addresses
    EXPECT_EQ(packages.at(1).name, "VEDavaza-3.5.3.msi");
    EXPECT_EQ(packages.at(2).name, "VEDavaza-3.5.3.exe");
}

TEST_F(Catalogue, TestingBuildFallsBackToStable)
{
    answer({{"STABLE", QJsonObject{{"0", package("VEDavaza-3.5.3.zip", host(), "/f.zip")}}}});
    DownloadBinary checker("3.5.2.DEV202612011200", nullptr);
    QList<UpdateAsset> packages;
    EXPECT_FALSE(fetchAppsList(checker, listUrl(), packages, true, false, false, 5000));
    ASSERT_TRUE(fetchAppsList(checker, listUrl().toString(), packages, true, false, true, 5000));
    QStringList stages;
    for (const QJsonObject &post : service.posts()) {
        stages << post.value("form").toObject().value("app_stage").toString();
        EXPECT_TRUE(post.value("token_ok").toBool());
    }
    EXPECT_EQ(stages, QStringList({"TESTING", "TESTING", "STABLE"}));
    EXPECT_EQ(packages.size(), 1);
}

TEST_F(Catalogue, FailuresGiveNoResult)
{
    DownloadBinary checker("3.5.2", nullptr);
    // Valid JSON with a package of this platform, past the size cap.
    const QString oversized = QString(CatalogueRules::maxAppsListBytes, ' ') +
                              QJsonDocument(QJsonObject{{"0", package("a-3.5.3.zip", host(), "/a")}}).toJson();
    const struct
    {
        const char *name;
        QJsonValue answer;
        double delay; // the time-out is 1 s with a delay, else 5 s
        const char *log;
        const char *failure;
    } rows[] = {
        {"malformed answer", "{\"0\": {", 0, "POST STABLE :: invalid JSON", "Réponse illisible du catalogue des applications"},
        {"refusal", QJsonObject{{"ztreturncode", 2}}, 0, "POST STABLE :: ztreturncode != 0",
         "Demande refusée par le catalogue des applications"},
        {"refusal as text", QJsonObject{{"ztreturncode", "1"}, {"0", package("a-3.5.3.zip", host(), "/a")}}, 0,
         "POST STABLE :: ztreturncode != 0", "Demande refusée par le catalogue des applications"},
        {"no package of this platform", QJsonObject{{"0", package("a-3.5.3.zip", "Other/64", "/a")}}, 0, "",
         "Aucun paquet du catalogue des applications pour cette plateforme"},
        {"time-out", QJsonObject{{"0", package("a-3.5.3.zip", host(), "/a")}}, 3, "POST STABLE :: error",
         "Catalogue des applications injoignable ("},
        {"reply past the size cap", oversized, 0, "POST STABLE :: reply larger than 16777216 bytes",
         "Réponse du catalogue des applications trop volumineuse (plus de 16 Mo)"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        answer({{"STABLE", row.answer}}, row.delay);
        QList<UpdateAsset> packages{UpdateAsset{}};
        testsupport::LogCapture log;
        EXPECT_FALSE(fetchAppsList(checker, listUrl(), packages, true, false, true, row.delay > 0 ? 1000 : 5000));
        EXPECT_EQ(packages.size(), 1) << "the caller's list is left as it was";
        EXPECT_TRUE(log.has(row.log));
        const QString failure = checker.catalogueFailureText();
        EXPECT_TRUE(failure.startsWith(QString::fromUtf8(row.failure))) << failure.toStdString();
        EXPECT_TRUE(failure.endsWith(" : aucune mise à jour n'est proposée, la version installée est conservée."))
            << failure.toStdString();
    }
    // An answer whose links are all refused empties the caller's list.
    answer({{"STABLE", QJsonObject{{"0", package("a-3.5.3.zip", host(), "file:///etc/passwd")}}}});
    QList<UpdateAsset> none{UpdateAsset{}};
    EXPECT_FALSE(fetchAppsList(checker, listUrl(), none, true, false, true, 5000));
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(
        checker.catalogueFailureText(),
        "Aucun lien de téléchargement valable dans le catalogue des applications : aucune mise à jour n'est proposée, la version installée est conservée.");
    // A query that gives packages leaves no failure behind.
    answer({{"STABLE", QJsonObject{{"0", package("a-3.5.3.zip", host(), "/a")}}}});
    QList<UpdateAsset> packages;
    EXPECT_TRUE(fetchAppsList(checker, listUrl(), packages, true, false, true, 5000));
    EXPECT_TRUE(checker.catalogueFailureText().isEmpty());
}

// The log shows the beginning of a long answer and its length, never the
// whole of it.
TEST_F(Catalogue, LongAnswerIsLoggedCutShort)
{
    QJsonObject packages;
    for (int i = 0; i < 2000; ++i)
        packages.insert(QString::number(i), package(QString("VEDavaza-3.5.%1.zip").arg(i), host(), QString("/f/%1.zip").arg(i)));
    const QByteArray body = QJsonDocument(packages).toJson(QJsonDocument::Compact);
    ASSERT_GT(body.size(), 100000);
    answer({{"STABLE", QString::fromUtf8(body)}});
    DownloadBinary checker("3.5.2", nullptr);
    QList<UpdateAsset> taken;
    testsupport::LogCapture log;
    ASSERT_TRUE(fetchAppsList(checker, listUrl(), taken, true, false, false, 5000));
    EXPECT_EQ(taken.size(), 2000);
    const QStringList lines = log.lines().filter("ztapps list :: POST STABLE :: body ");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_LT(lines.first().size(), 2 * 4096); // the debug output escapes the quotes
    EXPECT_TRUE(lines.first().contains(QString("… (%1 bytes)").arg(body.size()))) << lines.first().right(80).toStdString();
}

TEST(CatalogueTls, UntrustedServiceIsRefused)
{
    UpdateService service(false);
    ASSERT_TRUE(service.isRunning());
    service.setBehaviour(QJsonObject{{"/" + kListPath, QJsonObject{{"catalogue", QJsonObject{
        {"constant", UpdateService::catalogueConstant()},
        {"answers", QJsonObject{{"STABLE", QJsonObject{{"0", package("a-3.5.3.zip", host(), "/a")}}}}}}}}}});
    DownloadBinary checker("3.5.2", nullptr);
    QList<UpdateAsset> packages;
    EXPECT_FALSE(fetchAppsList(checker, QUrl(service.url(kListPath)), packages, true, false, false, 5000));
    EXPECT_TRUE(service.posts().isEmpty());
}

// The log sink writes the catalogue's lines to the log file with the token
// cut short (or masked whole by the sink's own rules).
TEST_F(Catalogue, LogFileNeverHoldsTheToken)
{
    QString text;
    {
        testsupport::LogFileCapture logFile;
        answer({{"STABLE", QJsonObject{{"0", package("VEDavaza-3.5.3.zip", host(), "/files/a.zip")}}}});
        DownloadBinary checker("3.5.2", nullptr);
        QList<UpdateAsset> packages;
        EXPECT_TRUE(fetchAppsList(checker, listUrl(), packages, true, true, false, 5000));
        answer({}); // 404: the error text names the address with its token
        EXPECT_FALSE(fetchAppsList(checker, listUrl(), packages, true, true, false, 5000));
        text = logFile.text();
    }
    EXPECT_TRUE(text.contains("ztapps list :: send POST STABLE")) << text.toStdString();
    EXPECT_TRUE(text.contains("ztapps list :: POST STABLE :: error")) << text.toStdString();
    const QString token = service.posts().first().value("form").toObject().value("token").toString();
    ASSERT_EQ(token.size(), 64);
    EXPECT_FALSE(text.contains(token.mid(8, 16)));
    EXPECT_FALSE(QRegularExpression("token=[0-9a-fA-F]{9,}").match(text).hasMatch()) << text.toStdString();
}

TEST_F(Catalogue, OnlineListTakesEveryPlatformOfTheNewestRelease)
{
    service.writeFile(UpdateService::product() + "3.4/.keep", "");
    service.writeFile(UpdateService::product() + "3.5/.keep", "");
    service.writeJson(UpdateService::product() + "3.5/STABLE/index.json",
                      {metadata("3.5.4"),
                       packageObject("VEDavaza-3.5.4.zip", service.url("files/w.zip"), "Windows/64"),
                       packageObject("VEDavaza-3.5.4.deb", service.url("files/l.deb"), "Linux/64"),
                       packageObject("CHANGELOG.md", service.url("files/CHANGELOG.md"), "")});
    DownloadBinary checker("3.5.2", nullptr);
    testsupport::LogCapture log;
    const auto list = fetchOnlineList(checker);
    ASSERT_TRUE(list);
    QStringList names;
    for (const UpdateAsset &asset : *list)
        names << asset.name;
    EXPECT_EQ(names, QStringList({"VEDavaza-3.5.4.zip", "VEDavaza-3.5.4.deb"}));
    EXPECT_TRUE(log.has("online list :: 2 asset(s) version 3.5.4 (track 3.5)"));

    service.writeFile(UpdateService::product() + "3.5/STABLE/index.json", "[]");
    EXPECT_FALSE(fetchOnlineList(checker));
    EXPECT_TRUE(log.has("online list :: pas d'assets STABLE pour track 3.5"));
}

// The update flow: the question box is answered as a person would, the
// package goes through the target dialog, the progress window and the digest
// check to the launcher, and the program then ends.
class CatalogueUpdate : public Catalogue
{
protected:
    void offer(const QJsonObject &extra = {})
    {
        bytes = QByteArray(5000, 'p');
        service.writeFile("files/VEDavaza-3.5.3.zip", bytes);
        QJsonObject p = package("VEDavaza-3.5.3.zip", host(), "/files/VEDavaza-3.5.3.zip");
        p.insert("sha256", QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        for (auto it = extra.begin(); it != extra.end(); ++it)
            p.insert(it.key(), it.value());
        answer({{"STABLE", QJsonObject{{"0", p}}}});
    }
    // Runs the flow inside the application's own loop, which the launch ends.
    int runFlow(bool askUser)
    {
        QTimer::singleShot(0, &checker, [this, askUser] {
            checker.runCatalogueUpdate(listUrl(), askUser, true, false, false, &checker, [this](bool value) {
                result = value;
                if (result)
                    QCoreApplication::exit(3);
            });
        });
        return updatetest::runApplicationLoop(std::chrono::seconds(30));
    }

    RecordingLauncher launcher;
    QTemporaryDir downloads;
    DialogAnswer target;
    DownloadBinary checker{"3.5.2", nullptr};
    QByteArray bytes;
    bool result = true;
    // The question box, answered as a person would; keeps its texts.
    DialogAnswer question;
};

TEST_F(CatalogueUpdate, AcceptedOfferIsDownloadedVerifiedAndHandedOver)
{
    offer({{"size", 5000}});
    question.messageBox(QMessageBox::Yes, "catalogueUpdateQuestion");
    target.fileDialog(downloads.filePath("pkg.zip"));
    Http_singleton::instance()->setUpdateCheckStarted(false);
    EXPECT_EQ(runFlow(true), 0) << "the program ends after the launch";
    EXPECT_TRUE(Http_singleton::instance()->isUpdateCheckStarted());
    EXPECT_FALSE(result);
    EXPECT_EQ(question.title, "Mise à jour disponible");
    EXPECT_EQ(question.text, "Version actuelle : 3.5.2\nVersion disponible : 3.5.3\nFichier : VEDavaza-3.5.3.zip\nTaille : " +
                            DownloadBinary::formatByteSize(5000) + "\nPlateforme : " + host());
    EXPECT_EQ(question.informativeText, "Télécharger et installer maintenant ?");
    EXPECT_TRUE(question.detailedText.startsWith("SHA-256 : "));
    EXPECT_EQ(launcher.paths, QStringList{downloads.filePath("pkg.zip")});
    QFile file(downloads.filePath("pkg.zip"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

TEST_F(CatalogueUpdate, DeclinedOrOlderOffersDownloadNothing)
{
    offer();
    question.messageBox(QMessageBox::No, "catalogueUpdateQuestion");
    EXPECT_EQ(runFlow(true), 3);
    EXPECT_TRUE(result);
    EXPECT_TRUE(question.text.contains("\nTaille : inconnue"));
    EXPECT_TRUE(launcher.paths.isEmpty());

    answer({{"STABLE", QJsonObject{{"0", package("VEDavaza-3.5.1.zip", host(), "/files/old.zip")}}}});
    testsupport::LogCapture log;
    EXPECT_TRUE(runCatalogueUpdate(checker, listUrl(), true));
    EXPECT_TRUE(log.has("[INFO] Auto Update :: ztapps :: remote <= current → skip"));
    answer({{"STABLE", QJsonObject{{"ztreturncode", 1}}}});
    EXPECT_TRUE(runCatalogueUpdate(checker, listUrl(), true));
    EXPECT_TRUE(log.has("[INFO] Auto Update :: no update available (ztapps)"));
}

TEST_F(CatalogueUpdate, WrongDigestEndsTheFlowWithoutLaunch)
{
    offer({{"sha256", QString(64, 'a')}});
    target.fileDialog(downloads.filePath("pkg.zip"));
    EXPECT_EQ(runFlow(false), 3);
    EXPECT_TRUE(result);
    EXPECT_TRUE(launcher.paths.isEmpty());
}

// A download of the flow abandoned midway (by a new check or download, or a
// cancel) sends no end signal: the flow still ends, and its progress window
// does not stay open over a transfer that no longer runs.
TEST_F(CatalogueUpdate, AbandonedDownloadEndsTheFlowAndItsWindow)
{
    offer();
    QJsonObject rules{{"/" + kListPath, QJsonObject{{"catalogue", QJsonObject{
        {"constant", UpdateService::catalogueConstant()},
        {"answers", QJsonObject{{"STABLE", QJsonObject{{"0", package("VEDavaza-3.5.3.zip", host(),
                                                                     "/files/VEDavaza-3.5.3.zip")}}}}}}}}},
                      {"/files/VEDavaza-3.5.3.zip", QJsonObject{{"stall_after", 100}}}};
    service.setBehaviour(rules);
    target.fileDialog(downloads.filePath("pkg.zip"));
    const auto progressWindow = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QProgressDialog *>(widget) && widget->isVisible())
                return true;
        return false;
    };
    QSignalSpy started(&checker, &DownloadBinary::downloadStarted);
    std::optional<bool> ended;
    checker.runCatalogueUpdate(listUrl(), false, true, false, false, &checker, [&ended](bool value) { ended = value; });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !started.isEmpty() && progressWindow() &&
                   !service.requests().filter("/files/VEDavaza-3.5.3.zip").isEmpty();
        },
        60000));
    EXPECT_FALSE(ended);

    checker.abortTransfer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 60000));
    EXPECT_EQ(ended, std::optional<bool>(true));
    EXPECT_FALSE(progressWindow());
    EXPECT_TRUE(launcher.paths.isEmpty());
    EXPECT_FALSE(QFile::exists(downloads.filePath("pkg.zip")));
}

} // namespace
