/*
 * Builds the player's widget: a video canvas with the timeline scene below it and the side panel
 * scene to its left. Construction goes from the QML engine to the objects published in its root
 * context and then to the scenes, which look those names up while loading. Commands pass from the
 * scenes to the controller through these objects, and frames come back from its stream reader to
 * the canvas over a separate link. Teardown runs the other way, with the engine last. A delayed
 * update check reports to the scenes through its own notifier.
 */
#include "player/ZT_Player_qmlpresentation.h"

#include "app/AppInfo.h"
#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"
#include "display/Canvas.h"
#include "export/ExportController.h"
#include "player/EngineViewLink.h"
#include "player/UpdateNotifier.h"
#include "player/VEDavazaInferfaceController.h"
#include "player/dialogs/PreviewPopup.h"
#include "player/dialogs/ZTFolderDialogController.h"
#include "recordings/playback/ZTStreamReadAndControl.h"
#include "update/DownloadBinary.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kTimelineScene = "qrc:/qml/Vedavaza/PlayerMirevo/TimelineView.qml";
const QString kSidePanelScene = "qrc:/qml/Vedavaza/PlayerMirevo/SidePanel.qml";
constexpr int kTimelineHeight = 250;
// Only the starting width of the right column, used with the panel open. Later widths are worked
// out in onPanelStateChanged.
constexpr int kRightColumnWidth = 900;
// Width the split is computed from while the window has none yet.
constexpr int kFallbackWidth = 1250;

} // namespace

ZT_Player_qmlpresentation::ZT_Player_qmlpresentation(QWidget *parent) : QWidget(parent)
{
    setStyleSheet("background-color:black");
    create_qml_engine();
    init_context_objects();
    build_layout();
}

// Deletes by hand what Qt would otherwise delete as children of this widget. That would come too
// late: the two unique_ptr members go before the base class clears its children, so the scenes
// would outlive objects they are bound to.
ZT_Player_qmlpresentation::~ZT_Player_qmlpresentation()
{
    logText("[INFO] Vedavaza Presentation :: destroy");
    // Cut first, so that a scene being unloaded can't call onPanelStateChanged on a half-destroyed
    // widget.
    if (m_sidePanelScene && m_sidePanelScene->rootObject())
        disconnect(m_sidePanelScene->rootObject(), nullptr, this, nullptr);
    // The link joins the reader to the canvas, so it has to go while both still exist.
    m_engineLink.disconnect();
    // Clearing the source unloads the scene's items while the controller, popup and other context
    // objects are still alive for their bindings.
    for (QQuickWidget **scene : {&m_timelineScene, &m_sidePanelScene}) {
        if (!*scene)
            continue;
        (*scene)->setSource(QUrl());
        delete *scene;
        *scene = nullptr;
    }
    delete m_view;
    m_view = nullptr;
    m_folderDialogController.reset();
    m_previewPopup.reset();
    delete m_appInfo;
    m_appInfo = nullptr;
    delete m_controller;
    m_controller = nullptr;
    // Last, since the scenes were created on this engine and the context objects are registered in
    // it.
    delete m_engine;
    m_engine = nullptr;
}

void ZT_Player_qmlpresentation::create_qml_engine()
{
    m_engine = new QQmlEngine(this);
    m_engine->addImportPath("qrc:/qml/Vedavaza/");
    // Every warning goes to the log once, through the handler below.
    m_engine->setOutputWarningsToStandardError(false);
    connect(m_engine, &QQmlEngine::warnings, this, [](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            qWarning().noquote() << "[QML][warning]" << warning.toString();
    });
}

void ZT_Player_qmlpresentation::init_context_objects()
{
    // The canvas doesn't open a stream itself: its frames are delivered from outside, over the
    // link made in connect_frames.
    m_view = new Canvas(this);
    m_view->setStream_start(false);
    m_view->setDigitalZoom(true);
    m_view->setExternalFrameSource();
    m_view->setFullscreenOnDoubleClick(false);
    m_view->setKeepAspectRatio(true);

    m_controller = new VEDavazaInferfaceController(this);
    // This popup and the folder dialog controller have no parent and belong to their unique_ptr,
    // unlike the objects created with this as parent.
    m_previewPopup = std::make_unique<PreviewPopup>();
    m_appInfo = new AppInfo(this);
    m_folderDialogController = std::make_unique<ZTFolderDialogController>();
    m_controller->set_display_widget(m_view);
    connect_frames();

    // These names must be set before build_layout loads the scenes, which look them up by exactly
    // this spelling. Two of them, "videoController" and "videoWidget", lead to the same
    // controller.
    QQmlContext *context = m_engine->rootContext();
    context->setContextProperty("videoController", m_controller);
    context->setContextProperty("videoWidget", m_controller);
    context->setContextProperty("exportController", m_controller->export_controller());
    context->setContextProperty("previewPopup", m_previewPopup.get());
    context->setContextProperty("ZTFolderDialogController", m_folderDialogController.get());
    context->setContextProperty("AppInfo", m_appInfo);

    create_update_check();
}

void ZT_Player_qmlpresentation::connect_frames()
{
    // The returned link is kept because the destructor needs it to end the connection.
    m_engineLink = EngineViewLink::connect(m_controller->stream_reader(), m_view);
}

void ZT_Player_qmlpresentation::create_update_check()
{
    m_updateChecker = new DownloadBinary(Http_singleton::instance()->version(), this, this);
    m_updateChecker->setQuitAfterLaunch(true);
    m_updateChecker->setMarkerProbeEnabled(true);

    m_updateNotifier = new UpdateNotifier(m_updateChecker, this, this);
    m_engine->rootContext()->setContextProperty("updateNotifier", m_updateNotifier);
    // The label is read when the signal arrives, not now, as no check has run yet.
    connect(m_updateChecker, &DownloadBinary::updateAvailable, this, [this] {
        if (m_updateNotifier)
            m_updateNotifier->setUpdate(m_updateChecker->updateLabelText());
    });

    // Precise: a coarse timer of this length may fire a quarter second early.
    DownloadBinary *checker = m_updateChecker;
    // The checker is also the timer's context object: if it is destroyed during the delay, the
    // call is dropped, and so the captured pointer isn't used after that.
    QTimer::singleShot(kUpdateCheckDelayMs, Qt::PreciseTimer, checker, [checker] { checker->startCheck(); });
}

void ZT_Player_qmlpresentation::build_layout()
{
    // Equal minimum and maximum heights fix the timeline, so extra height goes to the video.
    m_timelineScene = create_quick_widget(QUrl(kTimelineScene), {{"videoController", m_controller}});
    m_timelineScene->setMinimumHeight(kTimelineHeight);
    m_timelineScene->setMaximumHeight(kTimelineHeight);

    m_sidePanelScene = create_quick_widget(
        QUrl(kSidePanelScene), {{"videoController", m_controller}, {"previewPopup", m_previewPopup.get()}});
    m_engine->rootContext()->setContextProperty("mainWindow", this);
    // The signal is declared in QML and has no C++ member to point to, hence the text form. Its
    // name and argument must match the scene, as a mismatch shows only at run time. A scene that
    // failed to load has no root object and is skipped.
    if (QQuickItem *root = m_sidePanelScene->rootObject())
        connect(root, SIGNAL(panelStateChanged(bool)), this, SLOT(onPanelStateChanged(bool)));

    auto *rightColumn = new QWidget(this);
    auto *column = new QVBoxLayout(rightColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_view, 1);
    column->addWidget(m_timelineScene, 0);

    // The user can't drag the panel: its handle is disabled and neither side may collapse. Stretch
    // factors of 0 and 1 give the extra width of a growing window to the video column, and the
    // panel changes width through onPanelStateChanged.
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_sidePanelScene);
    m_splitter->addWidget(rightColumn);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setCollapsible(0, false);
    m_splitter->setCollapsible(1, false);
    m_splitter->handle(1)->setEnabled(false);
    // Named for assistive tools, as the scenes name their own controls.
    for (int i = 0; i < m_splitter->count(); ++i)
        m_splitter->handle(i)->setAccessibleName(QStringLiteral("Séparateur du panneau latéral"));
    m_view->setAccessibleName(QStringLiteral("Vidéo"));
    m_timelineScene->setAccessibleName(QStringLiteral("Frise chronologique et commandes de lecture"));
    m_sidePanelScene->setAccessibleName(QStringLiteral("Panneau latéral"));
    m_splitter->setSizes({kPanelOpenWidth, kRightColumnWidth});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_splitter);
}

// Returns a widget even when the scene fails to load. The errors are logged, and callers have to
// check rootObject before using it.
QQuickWidget *ZT_Player_qmlpresentation::create_quick_widget(const QUrl &source, const ContextObjects &objects)
{
    auto *widget = new QQuickWidget(m_engine, this);
    widget->setResizeMode(QQuickWidget::SizeRootObjectToView);
    widget->setClearColor(Qt::transparent);
    widget->setAttribute(Qt::WA_OpaquePaintEvent, false);
    widget->setAttribute(Qt::WA_TranslucentBackground, false);
    // Set before the source, so the scene finds them while loading. They go into the engine's one
    // root context, not one of the scene's own, so a name given for one scene is visible to the
    // other and replaces an earlier object of that name.
    for (const auto &[name, object] : objects)
        m_engine->rootContext()->setContextProperty(name, object);
    widget->setSource(source);
    if (widget->status() == QQuickWidget::Error) {
        for (const QQmlError &error : widget->errors())
            qWarning().noquote() << "[QML] Error loading" << source.toString() + ":" << error.toString();
    }
    return widget;
}

void ZT_Player_qmlpresentation::onPanelStateChanged(bool isOpen)
{
    // The panel's signal is connected before the splitter is created, so an early call may find
    // none.
    if (!m_sidePanelScene || !m_splitter)
        return;
    // The right column gets whatever the panel leaves: for a window of 1600 and a panel of 350,
    // the sizes are 350 and 1250. Before the first layout the width may be 0, which would make the
    // remainder negative, hence the fallback.
    const int total = width() < 1 ? kFallbackWidth : width();
    const int left = isOpen ? kPanelOpenWidth : kPanelCollapsedWidth;
    m_splitter->setSizes({left, total - left});
}
