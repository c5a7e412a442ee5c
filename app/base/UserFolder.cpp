#include "app/base/UserFolder.h"

#include "app/base/Http_singleton.h"

#include <QDir>

QString userFolderPath()
{
    return QDir::homePath() + "/." + Http_singleton::instance()->appFolderName();
}

QString crashDatabasePath()
{
    return userFolderPath() + "/crash_reports";
}

QString crashMetricsPath()
{
    return crashDatabasePath() + "/metrics";
}
