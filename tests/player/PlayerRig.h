#pragma once

#include "display/Canvas.h"
#include "player/VEDavazaInferfaceController.h"
#include "player/dialogs/PreviewPopup.h"
#include "tools/SampleMarker.h"

#include <QList>

#include <optional>

class AlarmViewer;
class QQmlEngine;

namespace testsupport {

struct SampleExport;

// The player as the window host wires it, without the window: a video view
// fed by the controller's engine, the controller on a generated export and
// the preview popup, ready to be given to a scene as context properties.
class PlayerRig
{
public:
    PlayerRig();
    // The picture windows its controller opened (top-level, left to the
    // user to close) go with it, so that none is left for a later test.
    ~PlayerRig();

    // Opens the export's root and a day, waiting for its cameras (and for
    // the day index when the first scan had to make it); false on failure.
    bool openDay(const SampleExport &ex, const QString &day);
    // The context properties of the window host.
    void expose(QQmlEngine &engine);
    // Marker of the frame the view shows once it shows one.
    std::optional<samplemarker::Marker> shown();

    Canvas view;
    VEDavazaInferfaceController controller;
    PreviewPopup popup;
};

// The picture windows that are open (top-level, not yet deleted).
QList<AlarmViewer *> pictureWindows();
// Closes every picture window as its user would and waits until they are
// gone.
bool closePictureWindows();

} // namespace testsupport
