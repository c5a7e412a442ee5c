#include "settings/StoreSettings.h"

#include "settings/StoreLock.h"

#include <QEvent>

bool StoreSettings::event(QEvent *event)
{
    if (event->type() != QEvent::UpdateRequest)
        return QSettings::event(event);
    const StoreLock lock(*this);
    // Refused, the changes stay with the handle for its next save.
    if (lock.refused())
        return true;
    return QSettings::event(event);
}
