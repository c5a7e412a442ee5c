#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

// Keys of a settings store held in memory, read and written with the calls
// and key rules of a Qt settings object: "/" separates the levels (repeated,
// leading and trailing ones do not count), groups open and close on a stack
// of the view's own, children are listed sorted. A view either works on
// keys that something else keeps (the store while one operation runs, see
// StoreHandle) or keeps its own (an import or export file's keys).
class StoreView
{
public:
    using Keys = QSettings::SettingsMap;

    // A view on keys of its own, empty at first.
    StoreView() : m_keys(&m_own) {}
    explicit StoreView(Keys *keys) : m_keys(keys) {}
    StoreView(const StoreView &) = delete;
    StoreView &operator=(const StoreView &) = delete;

    void beginGroup(const QString &prefix);
    void endGroup();

    QStringList childGroups() const;
    QStringList allKeys() const;
    bool contains(const QString &key) const;
    QVariant value(const QString &key, const QVariant &fallback = QVariant()) const;
    void setValue(const QString &key, const QVariant &value);
    // Removes the key and every key below it; the empty key: the whole group.
    void remove(const QString &key);

    // Every key of the view, from the root.
    const Keys &keys() const { return *m_keys; }

private:
    QString group() const;
    // The current group followed by "/", or empty at the root.
    QString prefix() const;
    QString fullKey(const QString &key) const;

    Keys m_own;
    Keys *m_keys;
    QStringList m_groups; // the group stack, each level normalised
};
