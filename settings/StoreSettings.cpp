#include "settings/StoreSettings.h"

#include "settings/StoreLock.h"

#include <QEvent>

bool StoreSettings::event(QEvent *event)
{
    if (event->type() != QEvent::UpdateRequest)
        return QSettings::event(event);
    const StoreLock lock(*this);
    return QSettings::event(event);
}
