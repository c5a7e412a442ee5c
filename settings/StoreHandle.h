#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// One owned handle on the settings store's backing store. Releasing it saves
// its pending changes and reports a save that did not reach the disk
// (read-only location, full disk, damaged file that cannot be copied): one
// error line each time, and the handle's failure flag when one is given.
// The store on disk then stays as it was; the changes stay in the shared
// view of the process and go with its next save.
//
// The handles that open() gives read and write the store under its lock
// between processes (StoreLock): when they open, save and are released.
class StoreHandle
{
public:
    StoreHandle() = default;
    // A handle on a file that is not the store (an export's INI file).
    explicit StoreHandle(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings)) {}

    // A handle on the store file fileName of the given format.
    static StoreHandle open(const QString &fileName, QSettings::Format format);
    // A handle on the store of an organisation and application.
    static StoreHandle open(QSettings::Format format, QSettings::Scope scope, const QString &organisation,
                            const QString &application);
    StoreHandle(StoreHandle &&) = default;
    StoreHandle &operator=(StoreHandle &&other) noexcept;
    ~StoreHandle();

    QSettings *get() const { return m_settings.get(); }
    QSettings &operator*() const { return *m_settings; }
    QSettings *operator->() const { return m_settings.get(); }
    explicit operator bool() const { return m_settings != nullptr; }
    // Whether this is the stand-in open() gives while the store's lock is
    // refused: it reads an empty store and nothing written on it is saved.
    bool refused() const { return m_refused; }

    // Where the result of the save on release is also told: *failed is set
    // to whether it failed. The flag must outlive the handle.
    void reportTo(bool *failed) { m_failed = failed; }

    // Saves the handle now (the explicit save of the store's writers).
    // Returns whether the store on disk holds every change of the process.
    static bool save(QSettings &settings);

private:
    static StoreHandle refusal();
    void release();

    std::unique_ptr<QSettings> m_settings;
    bool *m_failed = nullptr;
    bool m_refused = false;
};
