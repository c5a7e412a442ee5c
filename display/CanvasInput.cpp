// Input of the video view: each mouse, wheel and key event goes to the part
// whose mode is on (PTZ gestures, fisheye, digital zoom, shapes), and the
// double click and Escape toggle full screen. Part of class Canvas (see
// Canvas.h).
#include "display/Canvas.h"

#include "app/base/Logging.h"

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

// ---------------------------------------------------------------------------
// Mouse, keyboard and full screen. The view routes each event to the part
// whose mode is on: PTZ gestures, fisheye, digital zoom, shapes.

bool Canvas::insideImage(QPointF position) const
{
    // Without a kept aspect ratio the whole widget counts as image, even before anything is drawn.
    if (!m_settings.keepAspectRatio)
        return true;
    return !m_imageRect.isEmpty() && m_imageRect.contains(position.toPoint());
}

bool Canvas::event(QEvent *event)
{
    // Passes keys on to the widgets beside this one under m_parent. Other views are left out: two
    // views with the same parent would otherwise send the event back and forth without end.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && m_parent) {
        for (QObject *child : m_parent->children()) {
            if (child != this && child->isWidgetType() && !qobject_cast<Canvas *>(child))
                QCoreApplication::sendEvent(child, event);
        }
    }
    return QWidget::event(event);
}

void Canvas::mousePressEvent(QMouseEvent *event)
{
    if (!m_status.firstFrameShown || m_status.statusShown || m_ptz.isHoldActive())
        return;
    if (!insideImage(event->position()))
        return;
    m_pointerLeft = false;
    // After a synthetic release, moves and releases are ignored until a new press clears the mark
    // here.
    m_ptz.clearSyntheticRelease();
    if (m_settings.ptzMode && event->button() == Qt::LeftButton)
        m_ptz.press(event->position());
    else if (m_settings.ptzMode && event->button() == Qt::RightButton && !paused)
        m_ptz.rightPress();
    // Called in every mode, as dewarpPress tests the mode, the switch and the button itself.
    dewarpPress(event);
    // A shape under the pointer keeps the press from starting a zoom.
    bool onShape = false;
    // The hover is refreshed at the press position first, since hoveredShape() would otherwise
    // answer for the last move. Shapes are skipped while zoomed, just as drawMarks does not draw
    // them then.
    if (event->button() == Qt::LeftButton && !m_settings.shapesText.isEmpty() && !m_zoom.active()) {
        hoverShapes(event->position());
        onShape = hoveredShape() >= 0;
    }
    const bool zoomAllowed = m_settings.digitalZoomEnabled && !m_settings.ptzMode && !m_settings.dewarpMode && !onShape;
    if (event->button() == Qt::LeftButton && zoomAllowed) {
        if (m_zoom.pressLeft(event->position(), zoomFrame()))
            event->accept();
        // A left press belongs to the zoom here even when pressLeft declines it, so neither the
        // base class nor the repaint below is reached.
        return;
    }
    if (event->button() == Qt::RightButton && m_settings.digitalZoomEnabled) {
        const ViewZoom::Outcome outcome = m_zoom.pressRight(event->position(), m_settings.ptzMode);
        applyZoom(outcome);
        if (outcome.handled)
            return;
    }
    QWidget::mousePressEvent(event);
    update();
}

void Canvas::mouseMoveEvent(QMouseEvent *event)
{
    // A region or pan gesture goes on after the pointer has left the widget, because Qt keeps
    // sending moves to it while the button is held.
    const bool zoomGesture = m_zoom.isRegionGesture() || m_zoom.isPanning();
    if (!m_status.firstFrameShown || m_status.statusShown || m_ptz.state().syntheticReleaseSent ||
        (m_pointerLeft && !zoomGesture))
        return;
    // Everything below this test is therefore a drag with the left button down.
    if (!(event->buttons() & Qt::LeftButton)) {
        hoverShapes(event->position());
        return;
    }
    if (m_settings.keepAspectRatio && (m_imageRect.isEmpty() || (!insideImage(event->position()) && !zoomGesture)))
        return;
    if (m_settings.dewarpMode) {
        dewarpMove(event);
        return;
    }
    // Region gestures are asked before PTZ, so one in progress keeps the move even in PTZ mode.
    // Panning comes after PTZ and never runs in that mode.
    const ViewZoom::Outcome region = m_zoom.moveRegion(event->position(), zoomFrame());
    applyZoom(region);
    if (region.handled)
        return;
    if (m_settings.ptzMode) {
        m_ptz.move(event);
        return;
    }
    const ViewZoom::Outcome pan = m_zoom.movePan(event->position(), zoomFrame());
    applyZoom(pan);
    if (pan.handled) {
        event->accept();
        return;
    }
    // A held move that no gesture took hovers as a free one does.
    hoverShapes(event->position());
}

void Canvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_status.firstFrameShown || m_status.statusShown || m_ptz.state().syntheticReleaseSent ||
        (m_pointerLeft && !m_zoom.isRegionDrawing()))
        return;
    // Finished before the position test below, so a region may end outside the image or the
    // widget.
    if (m_zoom.isRegionDrawing()) {
        m_zoom.finishRegion(zoomFrame(), m_lastDrawnImageSize);
        update();
        return;
    }
    if (!insideImage(event->position()) && !m_ptz.isAreaDrawing())
        return;
    if (m_settings.dewarpMode) {
        dewarpRelease(event);
        return;
    }
    // A linked shape sends its id but does not end the handling: the same release still goes on to
    // the zoom and the PTZ.
    if (event->button() == Qt::LeftButton) {
        const int linked = shapeLinkAt(event->position());
        if (linked != -1) {
            emit change_camera_id(m_settings.cameraId, linked);
            logMessage(QStringLiteral("[INFO] Plugin::mouse release event :: send id %1").arg(linked));
        }
    }
    const bool zoomAllowed = m_settings.digitalZoomEnabled && !m_settings.ptzMode && !m_settings.dewarpMode;
    if (event->button() == Qt::LeftButton && zoomAllowed) {
        const ViewZoom::Outcome click = m_zoom.releaseClick(zoomFrame());
        if (click.clic)
            m_fisheye.forgetDrag();
        applyZoom(click);
        if (click.handled) {
            event->accept();
            return;
        }
    }
    // Reached when no zoom click took the release, so that a drag does not outlive its button.
    m_zoom.endDrag();
    if (m_settings.ptzMode && event->button() == Qt::LeftButton)
        m_ptz.release(event->position());
    // Runs for any button and outside PTZ mode too, so a continuous move is told to end even if
    // the mode changed while the button was down.
    m_ptz.endContinuous();
    QWidget::mouseReleaseEvent(event);
    update();
}

void Canvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_status.statusShown)
        return;
    // A second double click at 499 ms is swallowed, one at 500 ms passes. Swallowed ones do not
    // restart the timer, so a run of fast clicks cannot extend the wait.
    if (m_doubleClickTimer.isValid() && m_doubleClickTimer.elapsed() < 500) {
        event->accept();
        info(QStringLiteral("mouse double click ignored (debounce %1ms)").arg(m_doubleClickTimer.elapsed()));
        return;
    }
    m_doubleClickTimer.restart();
    if (m_settings.keepAspectRatio && !m_settings.bandeauMode && !insideImage(event->position()))
        return;
    const int code = event->button() == Qt::LeftButton     ? 0
                     : event->button() == Qt::RightButton  ? 1
                     : event->button() == Qt::MiddleButton ? 2
                                                           : -1;
    const QPoint at = event->position().toPoint();
    // Sent before the tests below, so listeners hear of the double click even with no frame shown
    // or with shapes set.
    emit send_clic_event(QStringLiteral("double_clic"), at.x(), at.y(), code);
    if (!m_status.firstFrameShown || !m_settings.shapesText.isEmpty())
        return;
    // The first click of the pair may still be waiting out its delay; without this it would act as
    // a single PTZ click as well.
    m_ptz.cancelClick();
    info(QStringLiteral("mouse double click event"));
    if (event->button() == Qt::RightButton) {
        if (m_zoom.removeRegionAt(event->position()))
            update();
        return;
    }
    // In PTZ mode a click aims the camera, so the double click counts only in the dead zone, and
    // only with a usable native driver.
    if (event->button() != Qt::LeftButton ||
        (m_settings.ptzMode && !(nativePtzUsable() && m_ptz.inDeadZone(event->position()))))
        return;
    if (m_settings.bandeauMode) {
        emit emitBandeau(m_settings.displayName);
        return;
    }
    if (!m_settings.fullscreenOnDoubleClick)
        return;
    if (!m_settings.fullscreen && !m_settings.dewarpMode) {
        info(QStringLiteral("mouse double click event :: show fullscreen"));
        setFullscreen(true);
        showFullScreen();
        emit entered_fullscreen();
        refitZoom();
        resetZoom();
        update();
        event->accept();
        return;
    }
    if (m_settings.fullscreen) {
        info(QStringLiteral("mouse double click event :: show normal display"));
        // With an external full screen the owner changes the window: the view sends the signal and
        // leaves its own flag and window state alone.
        if (m_externalFullscreen) {
            emit exited_fullscreen();
        } else {
            leaveFullscreen();
            refitZoom();
            resetZoom();
            update();
        }
        event->accept();
    }
}

void Canvas::leaveFullscreen()
{
    setFullscreen(false);
    showNormal();
    emit exited_fullscreen();
}

void Canvas::wheelEvent(QWheelEvent *event)
{
    if (!insideImage(event->position()) || !m_status.firstFrameShown || m_status.statusShown)
        return;
    if (m_settings.dewarpMode) {
        dewarpWheel(event);
        return;
    }
    if (m_settings.ptzMode) {
        m_ptz.wheel(event);
        return;
    }
    if (!m_settings.digitalZoomEnabled)
        return;
    const ViewZoom::Outcome outcome = m_zoom.wheel(event->position(), event->angleDelta(), zoomFrame());
    // The base class ignores the event, which lets a parent such as a scroll area use it.
    if (!outcome.handled) {
        QWidget::wheelEvent(event);
        return;
    }
    applyZoom(outcome);
    if (outcome.repaint)
        event->accept();
}

void Canvas::keyPressEvent(QKeyEvent *event)
{
    // Escape outside full screen goes on like any other key, so a parent or dialog can still react
    // to it.
    if (event->key() != Qt::Key_Escape || !m_settings.fullscreen) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (m_externalFullscreen)
        emit exited_fullscreen();
    else
        leaveFullscreen();
    event->accept();
}

void Canvas::enterEvent(QEnterEvent *event)
{
    m_pointerLeft = false;
    QWidget::enterEvent(event);
}

void Canvas::leaveEvent(QEvent *event)
{
    m_pointerLeft = true;
    if (setHoveredShape(-1)) {
        unsetCursor();
        update();
    }
    m_ptz.leave();
    if (m_zoom.isRegionDrawing()) {
        // A leave event carries no position, so the pointer is asked where it is now.
        m_zoom.leave(mapFromGlobal(QCursor::pos()), zoomFrame());
        update();
    }
    QWidget::leaveEvent(event);
}
