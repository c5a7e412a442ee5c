#pragma once

#include "player/EngineViewLink.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

class AppInfo;
class Canvas;
class DownloadBinary;
class PreviewPopup;
class QQmlEngine;
class QQuickWidget;
class QSplitter;
class UpdateNotifier;
class VEDavazaInferfaceController;
class ZTFolderDialogController;

// The player window: the side-panel scene at the left of a column made of
// the video view above the timeline scene, both scenes on one QML engine
// whose root context carries the program's objects. Builds the whole player
// on construction and starts the update check five seconds later.
// GUI thread only.
class ZT_Player_qmlpresentation : public QWidget
{
    Q_OBJECT
public:
    explicit ZT_Player_qmlpresentation(QWidget *parent = nullptr);
    ~ZT_Player_qmlpresentation() override;

    // Delay between construction and the update check.
    static constexpr int kUpdateCheckDelayMs = 5000;
    // Width of the side panel, open and collapsed.
    static constexpr int kPanelOpenWidth = 350;
    static constexpr int kPanelCollapsedWidth = 100;

    QQmlEngine *engine() const { return m_engine; }
    QQuickWidget *timelineScene() const { return m_timelineScene; }
    QQuickWidget *sidePanelScene() const { return m_sidePanelScene; }
    QSplitter *splitter() const { return m_splitter; }
    Canvas *videoView() const { return m_view; }
    VEDavazaInferfaceController *controller() const { return m_controller; }
    PreviewPopup *previewPopup() const { return m_previewPopup.get(); }
    DownloadBinary *updateChecker() const { return m_updateChecker; }
    UpdateNotifier *updateNotifier() const { return m_updateNotifier; }

public slots:
    // The side panel collapsed or opened: the split follows at once.
    void onPanelStateChanged(bool isOpen);

private:
    using ContextObjects = QList<QPair<QString, QObject *>>;

    void create_qml_engine();
    void init_context_objects();
    void connect_frames();
    void create_update_check();
    void build_layout();
    QQuickWidget *create_quick_widget(const QUrl &source, const ContextObjects &objects);

    QQmlEngine *m_engine = nullptr;               // child of the window
    QQuickWidget *m_timelineScene = nullptr;      // child of the window
    QQuickWidget *m_sidePanelScene = nullptr;     // child of the window
    QSplitter *m_splitter = nullptr;              // child of the window
    Canvas *m_view = nullptr;                     // child of the window
    VEDavazaInferfaceController *m_controller = nullptr; // child of the window
    std::unique_ptr<PreviewPopup> m_previewPopup; // a top-level window
    AppInfo *m_appInfo = nullptr;                 // child of the window
    std::unique_ptr<ZTFolderDialogController> m_folderDialogController;
    DownloadBinary *m_updateChecker = nullptr;    // child of the window
    UpdateNotifier *m_updateNotifier = nullptr;   // child of the window
    EngineViewLink m_engineLink;
};
