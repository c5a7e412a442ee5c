#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// One owned handle on the settings store's backing store. Releasing it saves
// its pending changes and checks that the save reached the disk: a store that
// cannot be written (read-only location, full disk) is reported by one error
// line per store file and process instead of losing the changes unnoticed.
class StoreHandle
{
public:
    StoreHandle() = default;
    explicit StoreHandle(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings)) {}
    StoreHandle(StoreHandle &&) = default;
    StoreHandle &operator=(StoreHandle &&other) noexcept;
    ~StoreHandle();

    QSettings *get() const { return m_settings.get(); }
    QSettings &operator*() const { return *m_settings; }
    QSettings *operator->() const { return m_settings.get(); }
    explicit operator bool() const { return m_settings != nullptr; }

    // Saves the handle now and checks the result (the explicit save of the
    // store's writers). Returns whether the store holds the changes on disk.
    static bool save(QSettings &settings);

private:
    void release();

    std::unique_ptr<QSettings> m_settings;
};
