#pragma once

#include <QCoreApplication>

// The texts the user reads keep the translation context of DownloadBinary,
// the class callers know, whichever part of the updater shows them.
class UpdaterTexts
{
    Q_DECLARE_TR_FUNCTIONS(DownloadBinary)
};
