#pragma once

#include <QString>

// The hidden per-user folder: home directory + "/." + application folder
// name. It holds the log file and the crash database.
QString userFolderPath();
// The crash database inside it, and the database's metrics folder.
QString crashDatabasePath();
QString crashMetricsPath();
