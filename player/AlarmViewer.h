#pragma once

#include <QFileInfo>
#include <QImage>
#include <QMainWindow>
#include <QString>
#include <QStringList>

class QLabel;
class QMenu;
class QScrollArea;

// What the player controller asks the picture window to show for an alarm:
// the picture's file information and eleven texts, of which the window reads
// the file name (1), the camera's display name (3) and the full path (4).
struct AlarmPictureRequest
{
    QFileInfo file;
    QStringList texts; // eleven
};

// A window of its own that shows one still picture, an alarm's full picture
// or a snapshot of the video view, and saves it as a JPEG file into the
// user's downloads folder under a proposed name.
class AlarmViewer : public QMainWindow
{
    Q_OBJECT
public:
    AlarmViewer(QImage picture, QString name);
    explicit AlarmViewer(AlarmPictureRequest request);

    QString proposedName() const { return m_proposedName; }
    QString sourceFile() const { return m_sourceFile; }
    QString currentPicturePath() const { return m_currentPath; }
    double scaleFactor() const { return m_scaleFactor; }
    QLabel *imageLabel() const { return m_imageLabel; }

    // Writes the picture to path: the snapshot's image, or a copy of the
    // alarm's file. An existing file is replaced only when replace is set
    // (the operator confirmed it in the save dialog).
    bool saveTo(const QString &path, bool replace) const;

public slots:
    void fitToWindow();
    void save();

private:
    void buildContents();
    void display(const QImage &picture, const QString &path);

    QLabel *m_imageLabel = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    double m_scaleFactor = 0;
    QString m_currentPath;
    QString m_sourceFile;
    QImage m_picture;
    QString m_proposedName;
    QMenu *m_fileMenu = nullptr;
};
