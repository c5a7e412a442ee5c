#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

// The application context: fixed facts of the program (names, version, log
// file name, build switches, service addresses, external file paths), a few
// run-time settings and counters that several subsystems share, and the
// request header of the web PTZ client. One process-wide object, reached
// through instance() from any thread; it is never destroyed.
//
// Fixed answers are safe from any thread. Settings are written on the GUI
// thread; texts are guarded by m_mutex, flags and counters are atomics.
class Http_singleton : public QObject
{
    Q_OBJECT
public:
    static Http_singleton *instance();

    // Fixed answers.
    QString displayProductName() const;
    QString appFolderName() const;
    QString logFileName() const;
    QString version() const;
    QString devBuildNumber() const;
    bool isDevBuild() const;
    // "https://" + the update host (deployment setting "update/host") + "/ztapps/".
    QString updateBaseUrl() const;
    QString legacyUpdateJsonUrl() const;
    QString settingsOrganization() const;
    QString settingsName();
    bool isPortableBuild() const;

    // External configuration files, relative to baseDir() (no separator added).
    QString externalConfigPath() const;
    QString externalIconPath() const;
    QString externalSearchIconPath() const;
    QString backgroundColor() const;
    QString favoriteLineColor() const;

    // Run-time settings.
    QString customLogFolder() const;
    void setCustomLogFolder(QString folder);
    bool customLimitsEnabled() const { return m_customLimitsEnabled; }
    void setCustomLimitsEnabled(bool enabled) { m_customLimitsEnabled = enabled; }
    int displayCount() const { return m_displayCount; }
    void setDisplayCount(int count);
    int displayLimit() const { return m_displayLimit; }
    void setDisplayLimit(int limit) { m_displayLimit = limit; }
    bool deleteCrashDumpsSilently() const { return m_deleteCrashDumpsSilently; }
    void setDeleteCrashDumpsSilently(bool enabled) { m_deleteCrashDumpsSilently = enabled; }
    void setPortableBuild(bool portable);
    QString baseDir() const;
    void setBaseDir(QString dir);
    QString accessLogin() const;
    QString nonce() const;
    QString serverKeyPrefix() const;
    void setServerKeyPrefix(QString prefix);
    QString serverKeySuffix() const;
    void setServerKeySuffix(QString suffix);
    bool isUpdateCheckStarted() const { return m_updateCheckStarted; }
    void setUpdateCheckStarted(bool started) { m_updateCheckStarted = started; }
    int debugLevel() const { return m_debugLevel; }
    void setDebugLevel(int level) { m_debugLevel = level; }

    QString spareText1() const;
    void setSpareText1(QString text);
    QString spareText2() const;
    void setSpareText2(QString text);
    QString spareText3() const;
    void setSpareText3(QString text);
    QString spareText4() const;
    void setSpareText4(QString text);
    QString spareText5() const;
    void setSpareText5(QString text);
    bool spareFlag1() const { return m_spareFlag1; }
    void setSpareFlag1(bool flag) { m_spareFlag1 = flag; }
    bool spareFlag2() const { return m_spareFlag2; }
    void setSpareFlag2(bool flag) { m_spareFlag2 = flag; }
    bool spareFlag3() const { return m_spareFlag3; }
    void setSpareFlag3(bool flag) { m_spareFlag3 = flag; }
    bool spareFlag4() const { return m_spareFlag4; }
    void setSpareFlag4(bool flag) { m_spareFlag4 = flag; }
    bool spareFlagPair() const { return m_spareFlagPairSecond; }
    void setSpareFlagPair(bool first, bool second);
    int spareInt1() const { return m_spareInt1; }
    void setSpareInt1(int value) { m_spareInt1 = value; }

    // Other operations.
    static QString sha256Hex(const QString &text);
    void generateNonce(int count);
    bool isPrivateNetwork(const QString &address) const;
    static bool isClassCNetwork(const QString &address);
    // The "User-Agent" line of the web PTZ client, with its access key built
    // from the deployment settings "access/product_token" and
    // "access/shared_secret".
    QString userAgent(const QString &login, bool useLogin) const;

signals:
    void motion_draw();

private:
    Http_singleton() = default;
    QString colorFromAppConf(const QString &key, const QString &fallback) const;

    mutable QMutex m_mutex;
    // Guarded by m_mutex.
    QString m_customLogFolder;
    QString m_baseDir;
    QString m_accessLogin;
    QString m_nonce;
    QString m_settingsName;
    QString m_serverKeyPrefix;
    QString m_serverKeySuffix;
    QString m_spareText[5];

    std::atomic<bool> m_customLimitsEnabled{false};
    std::atomic<int> m_displayCount{0};
    std::atomic<int> m_displayLimit{4};
    std::atomic<bool> m_deleteCrashDumpsSilently{false};
    std::atomic<bool> m_portableOverrideSet{false};
    std::atomic<bool> m_portableOverride{false};
    std::atomic<bool> m_updateCheckStarted{false};
    std::atomic<int> m_debugLevel{0};
    std::atomic<bool> m_spareFlag1{true};
    std::atomic<bool> m_spareFlag2{false};
    std::atomic<bool> m_spareFlag3{false};
    std::atomic<bool> m_spareFlag4{true};
    std::atomic<bool> m_spareFlagPairFirst{false};
    std::atomic<bool> m_spareFlagPairSecond{false};
    std::atomic<int> m_spareInt1{0};
};

// The same answers as free functions.
QString appDisplayName();
bool appIsDevBuild();
QString appVersion();
