/*
 * Wires a view, a controller and a preview popup together as the player does, and gives tests the
 * means to open a day, hand the objects to a scene and read the marker of the shown frame. Frames
 * go from the controller's stream reader through EngineViewLink to the canvas, where shown() picks
 * them up. The picture windows have no owner among the rig's members, so they are searched for
 * among the application's top-level widgets.
 */
#include "tests/player/PlayerRig.h"

#include "export/ExportController.h"
#include "player/AlarmViewer.h"
#include "player/EngineViewLink.h"
#include "recordings/playback/ZTStreamReadAndControl.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

namespace testsupport {

PlayerRig::PlayerRig()
{
    view.setExternalFrameSource();
    view.setKeepAspectRatio(true);
    view.resize(640, 360);
    view.setStream_start(true);
    // Forces one rendering of the view, which is never shown here; the returned picture is not
    // needed.
    view.grab();
    controller.set_display_widget(&view);
    EngineViewLink::connect(controller.stream_reader(), &view);
    // The engine is given the same 640 by 360 as the view above, so change both together.
    controller.stream_reader()->set_display_size(640, 360, true);
}

PlayerRig::~PlayerRig()
{
    // The body runs before the members are destroyed, so the windows go while controller and view
    // still exist.
    closePictureWindows();
}

QList<AlarmViewer *> pictureWindows()
{
    QList<AlarmViewer *> viewers;
    // Hidden windows are listed too, so a closed viewer counts until it is really deleted.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *viewer = qobject_cast<AlarmViewer *>(widget))
            viewers << viewer;
    return viewers;
}

bool closePictureWindows()
{
    for (AlarmViewer *viewer : pictureWindows())
        viewer->close();
    return testsupport::waitUntil([] {
        // Deletions requested with deleteLater() wait for control to return to the right event
        // loop level, which a nested wait may never reach; this delivers them explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return pictureWindows().isEmpty();
    });
}

bool PlayerRig::openDay(const SampleExport &ex, const QString &day)
{
    controller.choose_root_folder(ex.root);
    QSignalSpy generated(&controller, &VEDavazaInferfaceController::indexGenerated);
    const auto scan = [&] {
        // Connected before the request goes out, and made anew for each scan so that an earlier
        // answer is not counted.
        QSignalSpy ready(&controller, &VEDavazaInferfaceController::camerasForDateReady);
        controller.set_selected_date(day);
        controller.get_cameras_for_date_async(day);
        return ready.wait(30000);
    };
    if (!scan())
        return false;
    // An empty first scan means that the index is still being made: wait for it, then scan again.
    // In the worst case this takes 30 + 60 + 30 seconds.
    if (controller.video_list().isEmpty() && (!generated.wait(60000) || !scan()))
        return false;
    return !controller.video_list().isEmpty();
}

void PlayerRig::expose(QQmlEngine &engine)
{
    QQmlContext *context = engine.rootContext();
    context->setContextProperty("videoController", &controller);
    context->setContextProperty("videoWidget", &controller);
    context->setContextProperty("exportController", controller.export_controller());
    context->setContextProperty("previewPopup", &popup);
}

std::optional<samplemarker::Marker> PlayerRig::shown()
{
    // The result is not checked: when the wait runs out, the null image goes on to the decoder.
    waitUntil([&] { return !view.frontImage().isNull(); });
    QCoreApplication::processEvents();
    // On little-endian machines this format lies in memory as blue, green, red and a filler byte,
    // the order the decoder reads.
    const QImage image = view.frontImage().convertToFormat(QImage::Format_RGB32);
    return samplemarker::decodeBgra(image.constBits(), image.width(), image.height(), int(image.bytesPerLine()));
}

} // namespace testsupport
