#pragma once

#include "export/transfer/DownloadPresentationModel.h"

#include <QList>
#include <QWidget>

#include <memory>

class EditTableView;
class Presentation_Interface;
class QHBoxLayout;
class QLabel;
class QTabWidget;
class QVBoxLayout;

// The form of the transfer window: the running list on the left, the
// succeeded and failed lists in tabs on the right.
class Ui_Download_presentation
{
public:
    QHBoxLayout *horizontalLayout = nullptr;
    QWidget *widget_16 = nullptr;
    QVBoxLayout *verticalLayout_10 = nullptr;
    QWidget *widget_17 = nullptr;
    QHBoxLayout *horizontalLayout_13 = nullptr;
    QLabel *label_14 = nullptr;
    QLabel *label_current_download = nullptr;
    EditTableView *downloadsView = nullptr;
    QWidget *widget = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QTabWidget *tabWidget = nullptr;
    QWidget *tab_success = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    EditTableView *finished_downloadsView = nullptr;
    QWidget *tab_failure = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    EditTableView *failure_downloadsView = nullptr;

    void setupUi(QWidget *window);
};

// The window of export and download jobs: rows wait and run in the running
// list, at most two at a time, and are replaced by display rows in the
// "Réussis" or "Échoués" tab when they end.
class Download_presentation : public QWidget
{
    Q_OBJECT
public:
    Download_presentation();
    ~Download_presentation() override;

    void addItem(Presentation_Interface *row);
    int countActive() const;

    QList<Presentation_Interface *> &rows(DownloadPresentationModel::Kind kind);
    Ui_Download_presentation &form() { return ui; }

    static constexpr int kMaxRunning = 2;
    static constexpr int kRowHeight = 100;

public slots:
    void update();
    void updateFromError(QString type);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void prepareView(EditTableView *view, DownloadPresentationModel *model);
    void appendTo(DownloadPresentationModel::Kind kind, Presentation_Interface *row);
    void removeRunning(int index);
    void startFirstWaiting(const char *why);
    void onGenericStatus(Presentation_Interface *row, int index);
    void onMultiStatus(Presentation_Interface *row, int index);
    void onEncodeStatus(Presentation_Interface *row, int index);
    void refreshCounters();
    void connectReplacement(Presentation_Interface *row);

    Ui_Download_presentation ui;
    QList<Presentation_Interface *> m_running;
    QList<Presentation_Interface *> m_succeeded;
    QList<Presentation_Interface *> m_failed;
    std::unique_ptr<DownloadPresentationModel> m_runningModel;
    std::unique_ptr<DownloadPresentationModel> m_succeededModel;
    std::unique_ptr<DownloadPresentationModel> m_failedModel;
    qint64 m_startTime = 0;
};
