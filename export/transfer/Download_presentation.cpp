/*
 * Shows the transfers in three lists, running, succeeded and failed, and starts waiting rows while
 * there is room. addItem() puts a row in the running list and connects its statusChanged() to
 * update(), which finds the sender, lets the handler for its type move an ended row to another
 * list, starts the next one and refreshes the counters. A row is not moved as a widget: a new one
 * is built for the target list and the old one is removed through its model. A failed row that can
 * be tried again comes back through updateFromError(), which makes a fresh running row.
 */
#include "export/transfer/Download_presentation.h"

#include "app/base/Logging.h"
#include "app/SqueezeLabel.h"
#include "export/download/DownloadEncodeItem_Presentation.h"
#include "export/download/DownloadMultiItems_Presentation.h"
#include "export/download/ZTDownload_encode_data.h"
#include "export/transfer/DownloadItem_Presentation.h"
#include "export/transfer/EditTableView.h"
#include "export/transfer/Presentation_Interface.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

using Kind = DownloadPresentationModel::Kind;

void info(const QString &text) { logMessage("[INFO] Download Presentation :: " + text); }

// For the free functions and the form class, which have no tr() of their own; the context is the
// window's class name.
QString tr(const char *text) { return QCoreApplication::translate("Download_presentation", text); }

const char *const kFramedStyle =
    "QWidget { background: #333333; border: 0px solid transparent; color: white; font: 14px \"Public Sans\"; }\n"
    "#%1 { background: rgba(0,0,0,0.5); border: 2px solid rgba(255,255,255,0.2); border-radius: 5px; }\n"
    "QProgressBar { border: 1px solid grey; border-radius: 5px; text-align: center; color: white; }\n"
    "QProgressBar::chunk { background-color: #B71C1C; }\n"
    "QPushButton { color: white; background-color: #B71C1C; border: 1px solid #B72525; border-radius: 3px;"
    " margin-left: 9px; margin-right: 9px; margin-bottom: 9px; height: 22px; }\n"
    "QPushButton:hover { background-color: #B73030; }\n";
const char *const kToolTipStyle = "QToolTip { color: black; background-color: white; border: 1px solid silver; }";
const char *const kViewStyle =
    "QWidget { background: transparent; border: 0px; color: white; font: 14px \"Public Sans\"; }\n"
    "QProgressBar { border: 1px solid grey; border-radius: 5px; text-align: center; color: white; }\n"
    "QProgressBar::chunk { background-color: #B71C1C; }\n"
    "QPushButton { color: white; background-color: #B71C1C; border: 1px solid #B72525; border-radius: 3px;"
    " margin-left: 9px; margin-right: 9px; margin-bottom: 9px; height: 22px; }\n"
    "QPushButton:hover { background-color: #B73030; }\n";
const char *const kTabStyle =
    "QTabWidget::pane { border-top: 2px solid #C2C7CB; background: #333333; }\n"
    "QTabWidget::tab-bar { alignment: center; }\n"
    "QTabBar::tab { background: transparent; border: 2px solid #656565; border-top-left-radius: 4px;"
    " border-top-right-radius: 4px; min-width: 150px; min-height: 18px; padding: 5px; font-size: 13px;"
    " font-weight: 300; }\n"
    "QTabBar::tab:selected { background: #656565; }\n"
    "QTabBar::tab:hover { background: #787878; color: white; }";

QString framed(const char *name, bool toolTips)
{
    // The name must equal the widget's objectName: "tab_success" gives the selector
    // "#tab_success", so the border goes to that widget and not to its children.
    return QString(kFramedStyle).arg(name) + (toolTips ? kToolTipStyle : "");
}

qint64 monotonicNs()
{
    // The clock starts at the first call, so a single value means little and only differences are
    // of use. Changes of the system time do not affect it.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed();
}

} // namespace

// Builds the left panel with the running list and the right panel with one tab for successes and
// one for failures. The tab order matters: refreshCounters() addresses the tabs by index, 0 for
// successes and 1 for failures.
void Ui_Download_presentation::setupUi(QWidget *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName("Download_presentation");
    window->resize(1093, 674);
    window->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    window->setStyleSheet("QWidget { background: #333333;}");
    window->setWindowTitle(tr("Form"));

    horizontalLayout = new QHBoxLayout(window);
    horizontalLayout->setContentsMargins(3, 3, 3, 1);
    widget_16 = new QWidget(window);
    widget_16->setObjectName("widget_16");
    widget_16->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    widget_16->setLayoutDirection(Qt::LeftToRight);
    widget_16->setStyleSheet(framed("widget_16", true));
    verticalLayout_10 = new QVBoxLayout(widget_16);
    verticalLayout_10->setContentsMargins(0, 0, 0, 2);
    widget_17 = new QWidget(widget_16);
    widget_17->setObjectName("widget_17");
    widget_17->setStyleSheet("#widget_17 { font-size: 16px; font-weight: 500; color: white; background: "
                             "rgba(255,255,255,0.2); border-bottom: 2px solid rgba(255,255,255,0.1); border-radius: "
                             "5px; }");
    horizontalLayout_13 = new QHBoxLayout(widget_17);
    label_14 = new QLabel(widget_17);
    label_14->setObjectName("label_14");
    label_14->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    label_14->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_14->setFixedSize(16, 16);
    label_14->setText("Img");
    horizontalLayout_13->addWidget(label_14);
    label_current_download = new QLabel(widget_17);
    label_current_download->setObjectName("label_current_download");
    label_current_download->setStyleSheet("background: transparent; padding: 5px; margin-right: 5px;");
    label_current_download->setText(tr("En cours"));
    horizontalLayout_13->addWidget(label_current_download);
    verticalLayout_10->addWidget(widget_17);
    downloadsView = new EditTableView(widget_16);
    downloadsView->setObjectName("downloadsView");
    downloadsView->setStyleSheet(kViewStyle);
    verticalLayout_10->addWidget(downloadsView);
    horizontalLayout->addWidget(widget_16);

    widget = new QWidget(window);
    widget->setObjectName("widget");
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    widget->setStyleSheet(QString("QWidget { background: transparent; }\n#widget { background: rgba(0,0,0,0.5); border: "
                                  "2px solid rgba(255,255,255,0.2); border-radius: 5px; }\n") +
                          kToolTipStyle);
    verticalLayout = new QVBoxLayout(widget);
    verticalLayout->setContentsMargins(2, 2, 2, 2);
    tabWidget = new QTabWidget(widget);
    tabWidget->setObjectName("tabWidget");
    tabWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    tabWidget->setStyleSheet(kTabStyle);
    // Created without a parent; addTab() below hands the page to the tab widget.
    tab_success = new QWidget();
    tab_success->setObjectName("tab_success");
    tab_success->setStyleSheet(framed("tab_success", false));
    verticalLayout_2 = new QVBoxLayout(tab_success);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    finished_downloadsView = new EditTableView(tab_success);
    finished_downloadsView->setObjectName("finished_downloadsView");
    finished_downloadsView->setStyleSheet(kViewStyle);
    verticalLayout_2->addWidget(finished_downloadsView);
    tabWidget->addTab(tab_success, tr("Réussis"));
    tab_failure = new QWidget();
    tab_failure->setObjectName("tab_failure");
    tab_failure->setStyleSheet(framed("tab_failure", false));
    verticalLayout_3 = new QVBoxLayout(tab_failure);
    verticalLayout_3->setContentsMargins(0, 0, 0, 0);
    failure_downloadsView = new EditTableView(tab_failure);
    failure_downloadsView->setObjectName("failure_downloadsView");
    failure_downloadsView->setStyleSheet(kViewStyle);
    verticalLayout_3->addWidget(failure_downloadsView);
    tabWidget->addTab(tab_failure, tr("Échoués"));
    tabWidget->setCurrentIndex(0);
    verticalLayout->addWidget(tabWidget);
    horizontalLayout->addWidget(widget);
}

// The form comes first because prepareView() needs its views and extends the style sheets set
// there. The models keep a pointer to this window and read its lists through rows().
Download_presentation::Download_presentation() : QWidget(nullptr)
{
    ui.setupUi(this);
    m_runningModel = std::make_unique<DownloadPresentationModel>(this, Kind::Running);
    m_succeededModel = std::make_unique<DownloadPresentationModel>(this, Kind::Succeeded);
    m_failedModel = std::make_unique<DownloadPresentationModel>(this, Kind::Failed);
    prepareView(ui.downloadsView, m_runningModel.get());
    prepareView(ui.finished_downloadsView, m_succeededModel.get());
    prepareView(ui.failure_downloadsView, m_failedModel.get());
    ui.downloadsView->setAccessibleName(QStringLiteral("Transferts en cours"));
    ui.finished_downloadsView->setAccessibleName(QStringLiteral("Transferts réussis"));
    ui.failure_downloadsView->setAccessibleName(QStringLiteral("Transferts échoués"));
    ui.label_14->setPixmap(QPixmap(":/imgs/download.png").scaled(20, 20, Qt::KeepAspectRatio));
}

Download_presentation::~Download_presentation()
{
    // The models are members and go before the QWidget base deletes its child views. Detaching
    // them here keeps the views from holding a model that is already gone.
    for (EditTableView *view : {ui.downloadsView, ui.finished_downloadsView, ui.failure_downloadsView})
        view->setModel(nullptr);
}

void Download_presentation::prepareView(EditTableView *view, DownloadPresentationModel *model)
{
    view->setShowGrid(true);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->setAlternatingRowColors(false);
    view->horizontalHeader()->setStretchLastSection(true);
    // Added to the sheet from setupUi(), because setStyleSheet() replaces the whole sheet.
    view->setStyleSheet(view->styleSheet() + "\nEditTableView::item {border: 0px;border-bottom: 1px solid gray;}");
    view->setModel(model);
    view->verticalScrollBar()->setAccessibleName(QStringLiteral("Défilement vertical"));
    view->horizontalScrollBar()->setAccessibleName(QStringLiteral("Défilement horizontal"));
}

// Returns the list itself, not a copy: the models count, read and shorten it through this
// reference.
QList<Presentation_Interface *> &Download_presentation::rows(Kind kind)
{
    switch (kind) {
    case Kind::Running:
        return m_running;
    case Kind::Succeeded:
        return m_succeeded;
    case Kind::Failed:
        break;
    }
    return m_failed;
}

// Counts the rows that take up a transfer place: a waiting, ended or paused row does not, so
// another may start beside it.
int Download_presentation::countActive() const
{
    int active = 0;
    for (Presentation_Interface *row : m_running)
        if (row->isStarted() && !row->isFinished() && !row->isPaused())
            ++active;
    return active;
}

void Download_presentation::addItem(Presentation_Interface *row)
{
    info("add item");
    // Connected by name, so the signal is looked up on the row's real class at run time. A row
    // passed in must not have this connection yet, or update() would run twice for each signal.
    connect(row, SIGNAL(statusChanged()), this, SLOT(update()));
    const int n = int(m_running.size());
    m_runningModel->beginAppend(1);
    m_running.append(row);
    m_runningModel->endAppend();
    if (n == 0)
        show();
    // The cell exists only after endAppend(), so the widget is set here. n was taken before the
    // append and is therefore the new row's index.
    ui.downloadsView->setIndexWidget(m_runningModel->index(n, 0), row);
    row->applyListLook(row);
    row->downloadInfoLabel->setText("En attente...");
    row->downloadInfoLabel->setVisible(true);
    ui.downloadsView->setRowHeight(n, kRowHeight);
    // Emits the row's signal within this call, so update() can start the row at once if there is
    // room. The waiting text is set before this, or it would overwrite what the started row shows.
    QMetaObject::invokeMethod(row, "statusChanged", Qt::DirectConnection);
    ui.downloadsView->repaint();
}

// For ended rows only: kind must be Succeeded or Failed, since the model and view chosen below
// know no third case. The view takes ownership of the widget.
void Download_presentation::appendTo(Kind kind, Presentation_Interface *row)
{
    DownloadPresentationModel *model = kind == Kind::Succeeded ? m_succeededModel.get() : m_failedModel.get();
    EditTableView *view = kind == Kind::Succeeded ? ui.finished_downloadsView : ui.failure_downloadsView;
    QList<Presentation_Interface *> &list = rows(kind);
    const int n = int(list.size());
    model->beginAppend(1);
    list.append(row);
    model->endAppend();
    view->setIndexWidget(model->index(n, 0), row);
    view->setRowHeight(n, kRowHeight);
    view->repaint();
}

// The model has the last word and leaves the row in place if it may not go. A removed row is
// deleted later by the event loop, so the handlers may still read from it after this call.
void Download_presentation::removeRunning(int index) { m_runningModel->removeRow(index); }

// Starts at most one row, the first in list order that is neither started nor finished; with no
// such row it does nothing.
void Download_presentation::startFirstWaiting(const char *why)
{
    info(why);
    for (int i = 0; i < m_running.size(); ++i) {
        Presentation_Interface *row = m_running.at(i);
        if (row->isFinished() || row->isStarted())
            continue;
        info(QString("start row %1").arg(i));
        m_startTime = monotonicNs();
        QMetaObject::invokeMethod(row, "start_downloading_item", Qt::DirectConnection);
        // Leaves the loop at once: a row that fails while starting can emit statusChanged() within
        // the call, and update() may then have changed the list.
        return;
    }
}

void Download_presentation::connectReplacement(Presentation_Interface *row)
{
    // Every row made again is wired like the first, so that its own
    // failure is handled the same way.
    connect(row, SIGNAL(statusChanged()), this, SLOT(update()));
    connect(row, SIGNAL(tryAgainFromError(QString)), this, SLOT(updateFromError(QString)));
}

// Handles plain downloads. A status that is neither success nor error leaves the row where it is.
// The failed copy is a display row without a try-again connection, so it stays in the failed list.
void Download_presentation::onGenericStatus(Presentation_Interface *row, int index)
{
    if (row->isSuccessful()) {
        info("item downloaded Successfully");
        auto *display = new DownloadItem_Presentation(this, row->fileName());
        removeRunning(index);
        appendTo(Kind::Succeeded, display);
        info("STOPPED FILE " + row->fileName());
        startFirstWaiting("START NEW DOWNLOAD");
        ui.downloadsView->repaint();
        return;
    }
    if (!row->isError())
        return;
    info("item in error");
    // Copied from the old row because the new one starts with its own label; showFailure() puts
    // the text back.
    const QString text = row->downloadInfoLabel->text();
    auto *display = new DownloadItem_Presentation(this, row->fileName());
    removeRunning(index);
    display->showFailure(text);
    appendTo(Kind::Failed, display);
    ui.downloadsView->repaint();
}

// Like the plain case, but the row also has a worker. After a success it is released; after an
// error it goes to the failed row, from which updateFromError() takes it for the next attempt.
void Download_presentation::onEncodeStatus(Presentation_Interface *row, int index)
{
    auto *encode = qobject_cast<DownloadEncodeItem_Presentation *>(row);
    if (!encode)
        return;
    if (row->isSuccessful()) {
        info("encode type :: item downloaded Successfully");
        auto *display = new DownloadEncodeItem_Presentation(this, row->fileName());
        removeRunning(index);
        appendTo(Kind::Succeeded, display);
        info("STOPPED FILE " + row->fileName());
        DownloadEncodeItem_Presentation::releaseWorker(encode->takeWorker());
        startFirstWaiting("START NEW DOWNLOAD");
        ui.downloadsView->repaint();
        return;
    }
    if (!row->isError())
        return;
    info("encode type :: item in error");
    const QString text = row->downloadInfoLabel->text();
    auto *failed = new DownloadEncodeItem_Presentation(this, row->fileName());
    connectReplacement(failed);
    failed->setType("encode");
    failed->setErrorState(true);
    failed->setWorker(encode->takeWorker());
    removeRunning(index);
    failed->downloadInfoLabel->setText(text);
    appendTo(Kind::Failed, failed);
    ui.failure_downloadsView->repaint();
}

// One group of files can end in both lists. With 5 files, 3 done and 2 failed, the succeeded list
// gets a row with the 3 and the failed list a row with the 2.
void Download_presentation::onMultiStatus(Presentation_Interface *row, int index)
{
    auto *multi = qobject_cast<DownloadMultiItems_Presentation *>(row);
    if (!multi)
        return;
    // While the started flag is set only the row height is restored, so the row has to clear that
    // flag before its end is handled.
    if (row->isStarted()) {
        if (ui.downloadsView->rowHeight(index) < kRowHeight) {
            ui.downloadsView->setRowHeight(index, kRowHeight);
            ui.downloadsView->repaint();
        }
        return;
    }
    bool removed = false;
    if (row->isSuccessful() && !multi->doneItems().isEmpty()) {
        info("downloadedSuccessfully");
        auto *next = new DownloadMultiItems_Presentation(multi->pendingItems(), multi->doneItems(),
                                                         multi->destinationFolder());
        next->setType("multi");
        removeRunning(index);
        removed = true;
        appendTo(Kind::Succeeded, next);
        info("STOPPED FILE " + row->fileName());
        startFirstWaiting("START NEW DOWNLOAD");
        info("downloadedSuccessfully done");
        info(QString("files downloaded in %1 s").arg(double(monotonicNs() - m_startTime) / 1e9, 0, 'g', 6));
    }
    if (row->isError() || !multi->failedItems().isEmpty()) {
        info("error detected");
        // The failed files become the pending ones of the new row, and its done list is empty, so
        // another attempt fetches only those.
        auto *next = new DownloadMultiItems_Presentation(multi->failedItems(), {}, multi->destinationFolder());
        connectReplacement(next);
        next->setType("multi");
        next->setErrorFlag(true);
        // After the success branch the index already belongs to the next running row; removing
        // again could take that one.
        if (!removed)
            removeRunning(index);
        appendTo(Kind::Failed, next);
    }
}

// Runs for each status signal and works on the row that sent it. It can be entered again from
// inside, when a row it starts emits at once, so the index is looked up anew in each call.
void Download_presentation::update()
{
    auto *row = qobject_cast<Presentation_Interface *>(sender());
    if (m_running.isEmpty()) {
        info("no download to update");
        refreshCounters();
        return;
    }
    const int index = int(m_running.indexOf(row));
    // A sender that has already left the running list is ignored here, but a waiting row may still
    // be started below.
    if (row && index >= 0) {
        const QString type = row->type();
        if (type.contains("multi"))
            onMultiStatus(row, index);
        else if (type.contains("encode"))
            onEncodeStatus(row, index);
        else
            onGenericStatus(row, index);
    }
    if (countActive() < kMaxRunning)
        startFirstWaiting("global start new download");
    refreshCounters();
}

void Download_presentation::refreshCounters()
{
    ui.label_current_download->setText(tr("En cours (%1)").arg(m_running.size()));
    ui.tabWidget->setTabText(0, tr("Réussis (%1)").arg(m_succeeded.size()));
    ui.tabWidget->setTabText(1, tr("Échoués (%1)").arg(m_failed.size()));
    // An invalid colour gives the tab its normal text colour back once no failure is left.
    ui.tabWidget->tabBar()->setTabTextColor(1, m_failed.isEmpty() ? QColor() : QColor(Qt::red));
}

// Answers the try-again signal of a failed row. The row is rebuilt, because removing it from the
// list deletes it. The type text and the real class must agree; otherwise the row stays in the
// failed list.
void Download_presentation::updateFromError(QString type)
{
    info("updateFromError");
    if (m_failed.isEmpty()) {
        info("no download error to update");
        return;
    }
    auto *row = qobject_cast<Presentation_Interface *>(sender());
    const int j = int(m_failed.indexOf(row));
    info(QString("update From Error :: %1 :: %2").arg(j).arg(type));
    auto *multi = qobject_cast<DownloadMultiItems_Presentation *>(row);
    auto *encode = qobject_cast<DownloadEncodeItem_Presentation *>(row);
    Presentation_Interface *next = nullptr;
    if (type.contains("multi") && multi) {
        auto *again =
            new DownloadMultiItems_Presentation(multi->pendingItems(), multi->doneItems(), multi->destinationFolder());
        again->setType("multi");
        again->clearFlags();
        connect(again, SIGNAL(tryAgainFromError(QString)), this, SLOT(updateFromError(QString)));
        next = again;
    } else if (type.contains("encode") && encode) {
        // addItem connects its statusChanged() to update().
        auto *again = new DownloadEncodeItem_Presentation(this, encode->fileName());
        again->setType("encode");
        again->clearFlags();
        // Moved over before the failed row is removed, so the new row has its worker when
        // addItem() may start it.
        again->setWorker(encode->takeWorker());
        next = again;
    } else {
        logMessage("[ERROR] Download Presentation :: update From Error :: unknown type");
        return;
    }
    // Removed before addItem(), whose update() refreshes the counters: a single failed row then
    // shows as 0 failed and 1 running.
    m_failedModel->removeRow(j);
    ui.failure_downloadsView->repaint();
    addItem(next);
}

// A row counts as active while its stop button is enabled. With none active the window closes
// without a question.
void Download_presentation::closeEvent(QCloseEvent *event)
{
    info("closeEvent");
    int running = 0;
    for (Presentation_Interface *row : m_running)
        if (row->stopButton->isEnabled())
            ++running;
    if (running == 0) {
        event->accept();
        return;
    }
    QMessageBox box(QMessageBox::Question, windowTitle(), tr("Téléchargements actifs"), QMessageBox::NoButton, this);
    box.setInformativeText(tr("Souhaitez-vous annuler les téléchargements actifs ?"));
    box.addButton(tr("Non"), QMessageBox::NoRole);
    QPushButton *yes = box.addButton(tr("Oui"), QMessageBox::YesRole);
    box.exec();
    // Only a click on "Oui" goes on; leaving the box in another way keeps the window open and the
    // transfers running.
    if (box.clickedButton() != yes) {
        event->ignore();
        return;
    }
    event->accept();
    for (Presentation_Interface *row : m_running)
        if (row->stopButton->isEnabled())
            row->stop();
}
