#include "app/base/Http_singleton.h"
#include "app/base/DeploymentSettings.h"
#include "tests/common/TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Http_singleton, ConcurrentFirstCallsShareOneObject)
{
    constexpr int kThreads = 16;
    std::vector<Http_singleton *> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&seen, i] { seen[size_t(i)] = Http_singleton::instance(); });
    for (auto &t : threads)
        t.join();
    for (Http_singleton *p : seen)
        EXPECT_EQ(p, Http_singleton::instance());
    EXPECT_EQ(Http_singleton::instance()->thread(), QCoreApplication::instance()->thread());
}

TEST(Http_singleton, FixedAnswers)
{
    const Http_singleton *c = Http_singleton::instance();
    EXPECT_EQ(c->displayProductName(), "VEDAVAZA");
    EXPECT_EQ(c->appFolderName(), "VEDavaza");
    EXPECT_EQ(c->logFileName(), "ztlogfile.log");
    EXPECT_EQ(c->version(), "3.5.2");
    EXPECT_EQ(c->devBuildNumber(), "20170207");
    EXPECT_FALSE(c->isDevBuild());
    EXPECT_EQ(c->settingsOrganization(), "config");
    EXPECT_EQ(Http_singleton::instance()->settingsName(), "VEDavazaSettings");
    EXPECT_EQ(c->displayLimit(), 4);
    EXPECT_TRUE(c->customLogFolder().isNull());
    EXPECT_TRUE(c->spareFlag1());
    EXPECT_TRUE(c->spareFlag4());
    EXPECT_FALSE(c->spareFlag2() || c->spareFlag3() || c->spareFlagPair());
    EXPECT_EQ(appDisplayName(), "VEDAVAZA");
    EXPECT_EQ(appVersion(), "3.5.2");
}

TEST(Http_singleton, UpdateAddressesUseTheDeployedHost)
{
    QTemporaryDir dir;
    testsupport::writeDeploymentSettings(dir.path(), {{"update/host", "127.0.0.1:8443"}});
    EXPECT_EQ(Http_singleton::instance()->updateBaseUrl(), "https://127.0.0.1:8443/ztapps/");
    EXPECT_EQ(Http_singleton::instance()->legacyUpdateJsonUrl(),
              "https://127.0.0.1:8443/autoupdate/Mirevo-Access/autoupdate.json");
    DeploymentSettings::setPathOverride({});
}

TEST(Http_singleton, SettersWithRules)
{
    Http_singleton *c = Http_singleton::instance();
    c->setDisplayCount(-3);
    EXPECT_EQ(c->displayCount(), 0);
    c->setDisplayCount(2);
    EXPECT_EQ(c->displayCount(), 2);
    EXPECT_FALSE(c->isPortableBuild());
    c->setPortableBuild(true);
    EXPECT_TRUE(c->isPortableBuild());
    c->setPortableBuild(false);
    EXPECT_FALSE(c->isPortableBuild());
    c->setSpareFlagPair(true, false);
    EXPECT_FALSE(c->spareFlagPair());
    c->setSpareFlagPair(false, true);
    EXPECT_TRUE(c->spareFlagPair());
    c->setDisplayCount(0);
}

TEST(Http_singleton, ExternalFilesRelativeToBaseDir)
{
    Http_singleton *c = Http_singleton::instance();
    QTemporaryDir dir;
    const QString base = dir.path() + "/";
    c->setBaseDir(base);
    EXPECT_EQ(c->externalConfigPath(), base + "external/config.conf");
    EXPECT_EQ(c->externalIconPath(), base + "external/icon.png");
    EXPECT_EQ(c->externalSearchIconPath(), base + "external/search.png");
    EXPECT_EQ(c->backgroundColor(), "#555555");
    EXPECT_EQ(c->favoriteLineColor(), "#FFFFFF");
    QDir(dir.path()).mkpath("external");
    {
        QSettings conf(base + "external/app.conf", QSettings::IniFormat);
        conf.setValue("background", "#101820");
    }
    EXPECT_EQ(c->backgroundColor(), "#101820");
    EXPECT_EQ(c->favoriteLineColor(), "#FFFFFF");
    c->setBaseDir(QString());
}

QStringList g_messages;
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

struct NetworkCase
{
    const char *address;
    bool isPrivate;
};

TEST(Http_singleton, PrivateNetworkTable)
{
    const NetworkCase cases[] = {
        {"172.16.0.1", true},   {"172.31.255.255", true}, {"172.15.0.1", false}, {"172.32.0.1", false}, {"172.", false},
        {"172.x.0.1", false},   {"10.1.2.3", true},       {"192.168.0.1", true}, {"11.0.0.1", false},   {"", false},
        {"192.169.0.1", false}, {" 10.0.0.1", false},
    };
    Http_singleton *c = Http_singleton::instance();
    for (const NetworkCase &nc : cases)
        EXPECT_EQ(c->isPrivateNetwork(nc.address), nc.isPrivate) << nc.address;

    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    g_messages.clear();
    c->isPrivateNetwork("10.0.0.1");
    c->setDebugLevel(1);
    for (const char *address : {"10.0.0.1", "172.20.0.1", "192.168.1.1", "8.8.8.8"})
        c->isPrivateNetwork(address);
    c->setDebugLevel(0);
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_messages, QStringList({"App_Network::Test network CLASS A", "App_Network::Test network CLASS B",
                                       "App_Network::Test network CLASS C"}));
    EXPECT_TRUE(Http_singleton::isClassCNetwork("192.168.4.4"));
    EXPECT_FALSE(Http_singleton::isClassCNetwork("10.168.4.4"));
}

QString sha256(const QString &s)
{
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Sha256).toHex());
}

TEST(Http_singleton, UserAgentShapeAndAccessKey)
{
    QTemporaryDir dir;
    testsupport::writeDeploymentSettings(
        dir.path(), {{"access/product_token", "TESTPRODTOKEN"}, {"access/shared_secret", "testsecret12"}});
    Http_singleton *c = Http_singleton::instance();
    const QRegularExpression shape(
        "^VEDAVAZA/MIREVO-ACCESS-3\\.5\\.2 \\(OS (.+)_(.+)_(.+); access_time (\\d{14}); nonce ([0-9a-f]*); "
        "access_key ([0-9a-f]{64})\\)$");

    const auto check = [&](const QString &agent, const QString &fifth) {
        const QRegularExpressionMatch m = shape.match(agent);
        ASSERT_TRUE(m.hasMatch()) << agent.toStdString();
        EXPECT_TRUE(agent.contains("OS " + QSysInfo::productType() + "_" + QSysInfo::kernelVersion() + "_" +
                                   QSysInfo::currentCpuArchitecture() + ";"));
        EXPECT_EQ(m.captured(5), c->nonce());
        EXPECT_EQ(m.captured(6), sha256("TESTPRODTOKEN" + m.captured(4) + m.captured(5) + "testsecret12" + fifth));
    };

    check(c->userAgent(QString(), false), QString());
    EXPECT_TRUE(c->userAgent(QString(), false).contains("; nonce ; "));
    check(c->userAgent("operator", true), "operator");
    check(c->userAgent("operator", false), QString());
    c->generateNonce(8);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}$").match(c->nonce()).hasMatch());
    check(c->userAgent(QString(), true), QString());
    c->generateNonce(0);
    DeploymentSettings::setPathOverride({});
}

} // namespace
