#include "settings/SettingsImportExport.h"

#include "app/Http_singleton.h"

#include <QSettings>

void SettingsImportExport::migrateOldConfiguration(const QString &label)
{
    Q_UNUSED(label);
    Http_singleton *context = Http_singleton::instance();
    QSettings own(context->settingsOrganization(), context->settingsName());
    if (context->settingsName() != QLatin1String("ZtAppSaffraEdition"))
        return;
}
