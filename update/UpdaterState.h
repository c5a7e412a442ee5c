#pragma once

#include "update/RunningBuild.h"
#include "update/UpdateOffer.h"

#include <QRegularExpression>

class QNetworkAccessManager;
class QWidget;

// What the parts of the updater share, owned by DownloadBinary: the running
// build, the offered release, the package-name filter, the parent of the
// dialogs and the one network access manager. GUI thread only.
struct UpdaterState
{
    RunningBuild build;
    // While the check judges an index: the release judged; after its result
    // (or a catalogue offer): the release offered.
    UpdateOffer offer;
    QRegularExpression nameFilter;
    QWidget *dialogParent = nullptr;          // not owned
    QNetworkAccessManager *network = nullptr; // child of DownloadBinary
};
