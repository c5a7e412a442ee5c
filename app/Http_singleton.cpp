/*
 * Returns fixed facts about the program from one shared object.
 */
#include "app/Http_singleton.h"

#include <QMutex>

Http_singleton *Http_singleton::instance()
{
    // Created on first use, thread-safe by the language, and never deleted, so it stays usable
    // during shutdown.
    static Http_singleton *object = new Http_singleton;
    return object;
}

QString Http_singleton::displayProductName() const
{
    return QString("VEDAVAZA").replace("__", " ");
}

QString Http_singleton::appFolderName() const { return "VEDavaza"; }
QString Http_singleton::logFileName() const { return "ztlogfile.log"; }
QString Http_singleton::version() const { return "3.5.2"; }
QString Http_singleton::devBuildNumber() const { return "20170207"; }
bool Http_singleton::isDevBuild() const { return false; }
