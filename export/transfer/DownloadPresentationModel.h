#pragma once

#include <QAbstractListModel>
#include <QString>

class Download_presentation;

// One of the transfer window's three row lists as a one-column model. The
// views show the row widgets themselves; the model gives only a tool tip
// and decides which rows may be removed: finished and failed ones, never a
// waiting or running one.
class DownloadPresentationModel : public QAbstractListModel
{
public:
    enum class Kind { Running, Succeeded, Failed };

    DownloadPresentationModel(Download_presentation *window, Kind kind);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    // For the window: rows appended at the end of the list.
    void beginAppend(int count);
    void endAppend() { endInsertRows(); }

private:
    Download_presentation *m_window;
    Kind m_kind;
};
