#pragma once

#include <QSettings>

// A handle on the settings store whose automatic save (the one Qt posts
// after a change) runs under the store's lock between processes, as every
// other read and write of the store does (StoreLock); when the lock is
// refused it is left to the handle's next save.
class StoreSettings : public QSettings
{
public:
    StoreSettings(const QString &fileName, Format format) : QSettings(fileName, format) {}
    StoreSettings(Format format, Scope scope, const QString &organisation, const QString &application)
        : QSettings(format, scope, organisation, application)
    {
    }

protected:
    bool event(QEvent *event) override;
};
