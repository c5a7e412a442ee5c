#pragma once

#include <QSettings>
#include <QString>

// Opens a group of a settings handle for the life of the object and closes
// it again, so that every operation leaves the handle's group stack as it
// found it, early returns included.
class StoreGroup
{
public:
    StoreGroup(QSettings &settings, const QString &path) : m_settings(settings) { m_settings.beginGroup(path); }
    ~StoreGroup() { m_settings.endGroup(); }
    StoreGroup(const StoreGroup &) = delete;
    StoreGroup &operator=(const StoreGroup &) = delete;

private:
    QSettings &m_settings;
};
