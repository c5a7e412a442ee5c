#include "app/base/Http_singleton.h"

#include "app/base/DeploymentSettings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSettings>
#include <QSysInfo>

namespace {

// Build-time switch of the portable build.
const char kPortableSwitch[] = "0";

std::atomic<Http_singleton *> g_instance{nullptr};
QMutex g_instanceMutex;

} // namespace

Http_singleton *Http_singleton::instance()
{
    Http_singleton *object = g_instance.load(std::memory_order_acquire);
    if (object)
        return object;
    QMutexLocker lock(&g_instanceMutex);
    object = g_instance.load(std::memory_order_relaxed);
    if (object)
        return object;
    // Lives to the end of the process; may be first asked for on a worker
    // thread, so it belongs to the GUI thread like the rest of the shell.
    object = new Http_singleton;
    if (QCoreApplication::instance())
        object->moveToThread(QCoreApplication::instance()->thread());
    g_instance.store(object, std::memory_order_release);
    return object;
}

QString Http_singleton::displayProductName() const
{
    return QString("VEDAVAZA").replace("__", " ");
}

QString Http_singleton::appFolderName() const
{
    return "VEDavaza";
}

QString Http_singleton::logFileName() const
{
    return "ztlogfile.log";
}

QString Http_singleton::version() const
{
    return "3.5.2";
}

QString Http_singleton::devBuildNumber() const
{
    return "20170207";
}

bool Http_singleton::isDevBuild() const
{
    return false;
}

QString Http_singleton::updateBaseUrl() const
{
    return "https://" + DeploymentSettings::value("update/host") + "/ztapps/";
}

QString Http_singleton::legacyUpdateJsonUrl() const
{
    return "https://" + DeploymentSettings::value("update/host") + "/autoupdate/Mirevo-Access/autoupdate.json";
}

QString Http_singleton::settingsOrganization() const
{
    return "config";
}

QString Http_singleton::settingsName()
{
    QMutexLocker lock(&m_mutex);
    m_settingsName = "VEDavazaSettings";
    return m_settingsName;
}

bool Http_singleton::isPortableBuild() const
{
    if (m_portableOverrideSet)
        return m_portableOverride;
    return QLatin1String(kPortableSwitch) == QLatin1String("1");
}

void Http_singleton::setPortableBuild(bool portable)
{
    m_portableOverride = portable;
    m_portableOverrideSet = true;
}

QString Http_singleton::externalConfigPath() const
{
    return baseDir() + "external/config.conf";
}

QString Http_singleton::externalIconPath() const
{
    return baseDir() + "external/icon.png";
}

QString Http_singleton::externalSearchIconPath() const
{
    return baseDir() + "external/search.png";
}

QString Http_singleton::colorFromAppConf(const QString &key, const QString &fallback) const
{
    const QString path = baseDir() + "external/app.conf";
    if (!QFile::exists(path))
        return fallback;
    return QSettings(path, QSettings::IniFormat).value(key, fallback).toString();
}

QString Http_singleton::backgroundColor() const
{
    return colorFromAppConf("background", "#555555");
}

QString Http_singleton::favoriteLineColor() const
{
    return colorFromAppConf("line-favorite", "#FFFFFF");
}

void Http_singleton::setDisplayCount(int count)
{
    m_displayCount = count < 0 ? 0 : count;
}

void Http_singleton::setSpareFlagPair(bool first, bool second)
{
    m_spareFlagPairFirst = first;
    m_spareFlagPairSecond = second;
}

// Text settings: read and written under m_mutex.
#define VZ_GUARDED_TEXT(getter, setter, member)                                                                        \
    QString Http_singleton::getter() const                                                                             \
    {                                                                                                                  \
        QMutexLocker lock(&m_mutex);                                                                                   \
        return member;                                                                                                 \
    }                                                                                                                  \
    void Http_singleton::setter(QString value)                                                                         \
    {                                                                                                                  \
        QMutexLocker lock(&m_mutex);                                                                                   \
        member = std::move(value);                                                                                     \
    }

VZ_GUARDED_TEXT(customLogFolder, setCustomLogFolder, m_customLogFolder)
VZ_GUARDED_TEXT(baseDir, setBaseDir, m_baseDir)
VZ_GUARDED_TEXT(serverKeyPrefix, setServerKeyPrefix, m_serverKeyPrefix)
VZ_GUARDED_TEXT(serverKeySuffix, setServerKeySuffix, m_serverKeySuffix)
VZ_GUARDED_TEXT(spareText1, setSpareText1, m_spareText[0])
VZ_GUARDED_TEXT(spareText2, setSpareText2, m_spareText[1])
VZ_GUARDED_TEXT(spareText3, setSpareText3, m_spareText[2])
VZ_GUARDED_TEXT(spareText4, setSpareText4, m_spareText[3])
VZ_GUARDED_TEXT(spareText5, setSpareText5, m_spareText[4])

#undef VZ_GUARDED_TEXT

QString Http_singleton::accessLogin() const
{
    QMutexLocker lock(&m_mutex);
    return m_accessLogin;
}

QString Http_singleton::nonce() const
{
    QMutexLocker lock(&m_mutex);
    return m_nonce;
}

QString Http_singleton::sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void Http_singleton::generateNonce(int count)
{
    static const char digits[] = "0123456789abcdef";
    QString nonce;
    nonce.reserve(qMax(count, 0));
    for (int i = 0; i < count; ++i)
        nonce += QLatin1Char(digits[QRandomGenerator::system()->generate() & 0xF]);
    QMutexLocker lock(&m_mutex);
    m_nonce = nonce;
}

bool Http_singleton::isPrivateNetwork(const QString &address) const
{
    const char *line = nullptr;
    if (address.startsWith("10.")) {
        line = "App_Network::Test network CLASS A";
    } else if (address.startsWith("192.168.")) {
        line = "App_Network::Test network CLASS C";
    } else if (address.startsWith("172.")) {
        bool ok = false;
        const int second = address.split('.').value(1).toInt(&ok, 10);
        if (!ok || second < 16 || second > 31)
            return false;
        line = "App_Network::Test network CLASS B";
    } else {
        return false;
    }
    if (m_debugLevel > 0)
        qDebug("%s", line);
    return true;
}

bool Http_singleton::isClassCNetwork(const QString &address)
{
    return address.startsWith("192.168.");
}

QString Http_singleton::userAgent(const QString &login, bool useLogin) const
{
    const QString name = displayProductName();
    const QString product =
        name != QLatin1String("MIREVO ACCESS") ? name + "/MIREVO-ACCESS-" + version() : "MIREVO-ACCESS-" + version();
    const QString accessTime = QDateTime::currentDateTime().toString("yyyyMMddHHmmss");
    const QString nonceText = nonce();

    QString keyInput = DeploymentSettings::value("access/product_token") + accessTime + nonceText +
                       DeploymentSettings::value("access/shared_secret");
    const QString storedLogin = accessLogin();
    if (useLogin && !login.isEmpty())
        keyInput += login;
    else if (useLogin && !storedLogin.isEmpty())
        keyInput += storedLogin;

    return product + " (" + "OS " + QSysInfo::productType() + "_" + QSysInfo::kernelVersion() + "_" +
           QSysInfo::currentCpuArchitecture() + "; " + "access_time " + accessTime + "; " + "nonce " + nonceText +
           "; " + "access_key " + sha256Hex(keyInput) + ")";
}

QString appDisplayName()
{
    return Http_singleton::instance()->displayProductName();
}

bool appIsDevBuild()
{
    return Http_singleton::instance()->isDevBuild();
}

QString appVersion()
{
    return Http_singleton::instance()->version();
}
