/*
 * Shows one picture in a window and saves it, from one of two sources: an image held in memory, or
 * a file on disk. Each constructor builds the widgets, sets the proposed name and then displays,
 * in that order, because buildContents clears the name and display uses it for the window. Whether
 * m_sourceFile is empty decides later how saveTo works: it copies the file's bytes or encodes
 * m_picture.
 */
#include "player/AlarmViewer.h"

#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"
#include "platform/AtomicFile.h"
#include "player/AlarmPictureNames.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>

namespace {

void info(const QString &text)
{
    logMessage(QStringLiteral("[INFO] AlarmViewer :: ") + text);
}

} // namespace

AlarmViewer::AlarmViewer(QImage picture, QString name)
{
    // A snapshot named "2024-03-05 10:15:30.123.jpg" becomes "2024-03-05 10_15_30.123.jpg" here,
    // since colons cannot stay in the name offered to the dialog.
    const QString clean = alarmpicture::cleanFileName(name);
    info(QStringLiteral("load image ") + clean);
    buildContents();
    m_proposedName = clean;
    m_picture = picture;
    display(m_picture, clean);
}

AlarmViewer::AlarmViewer(AlarmPictureRequest request)
{
    // value() gives an empty string for a position the list does not have, so a short request
    // leads to the "cannot load" message and not to an index error.
    const QString fileName = request.texts.value(0);
    const QString cameraName = request.texts.value(2);
    const QString path = request.texts.value(3);
    // The request may name the thumbnail; without the "-thumb" mark the path leads to the full
    // picture, which is the one shown and copied.
    m_sourceFile = QString(path).remove(QStringLiteral("-thumb"));
    info(QStringLiteral("filename ") + m_sourceFile);
    info(QStringLiteral("vignette ") + fileName);
    buildContents();
    m_proposedName = alarmpicture::proposedAlarmName(cameraName, fileName);
    display(QImage(m_sourceFile), m_sourceFile);
}

void AlarmViewer::buildContents()
{
    m_imageLabel = new QLabel;
    m_imageLabel->setBackgroundRole(QPalette::Base);
    m_imageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // Scaled contents, the ignored size policy and the resizable scroll area work together: the
    // label takes the size of the viewport and the picture is stretched to fill it.
    m_imageLabel->setScaledContents(true);
    m_scrollArea = new QScrollArea;
    m_scrollArea->setBackgroundRole(QPalette::Dark);
    m_scrollArea->setWidget(m_imageLabel);
    m_scrollArea->setWidgetResizable(true);
    setCentralWidget(m_scrollArea);
    m_fileMenu = menuBar()->addMenu(tr("&Fichier"));
    QAction *saveAction = m_fileMenu->addAction(QIcon(QStringLiteral(":/imgs/save36.png")), QStringLiteral("Enregistrer"));
    saveAction->setObjectName(QStringLiteral("saveAction"));
    saveAction->setToolTip(QStringLiteral("Enregistrer l'alarme"));
    saveAction->setCheckable(true);
    connect(saveAction, &QAction::triggered, this, &AlarmViewer::save);
    m_proposedName.clear();
}

void AlarmViewer::display(const QImage &picture, const QString &path)
{
    // The window stays usable but empty after a failed load; m_currentPath and m_scaleFactor keep
    // the values they had.
    if (picture.isNull()) {
        QMessageBox::information(this, Http_singleton::instance()->displayProductName(),
                                 tr("Cannot load %1.").arg(QDir::toNativeSeparators(path)));
        setWindowFilePath(QString());
        m_imageLabel->setPixmap(QPixmap());
        m_imageLabel->adjustSize();
        return;
    }
    m_currentPath = path;
    m_imageLabel->setPixmap(QPixmap::fromImage(picture));
    m_scaleFactor = 1.0;
    // adjustSize brings the label to the size of its pixmap, which the window then takes as its
    // own starting size.
    m_imageLabel->adjustSize();
    setGeometry(0, 0, m_imageLabel->width(), m_imageLabel->height());
    resize(m_imageLabel->size());
    setWindowFilePath(m_proposedName);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    info(QStringLiteral("width %1 > %2").arg(picture.width()).arg(available.width()));
    info(QStringLiteral("height %1 > %2").arg(picture.height()).arg(available.height()));
    // One side too large is enough to halve both, which keeps the proportions: 2560x1440 on a
    // screen 1920 wide opens at 1280x720. The halving is done once and changes the window only,
    // not the picture that is saved.
    if (picture.width() > available.width() || picture.height() > available.height())
        resize(qRound(picture.width() / 2.0), qRound(picture.height() / 2.0));
}

void AlarmViewer::fitToWindow()
{
    m_scrollArea->setWidgetResizable(true);
    update();
}

bool AlarmViewer::saveTo(const QString &path, bool replace) const
{
    // An alarm picture is copied byte for byte, so it loses nothing to a second JPEG encoding.
    // m_picture stays null in this case.
    if (!m_sourceFile.isEmpty())
        return alarmpicture::copyPictureFile(m_sourceFile, path, replace);
    if (m_picture.isNull())
        return false;
    QByteArray bytes;
    // Encoding goes to memory first, so an unknown format or a failed encoding returns before the
    // target is touched. The suffix of the path chooses the format, with JPG when there is none.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QByteArray format = QFileInfo(path).suffix().toLatin1();
    if (!m_picture.save(&buffer, format.isEmpty() ? "JPG" : format.constData()))
        return false;
    return writeFileAtomically(path, bytes);
}

void AlarmViewer::save()
{
    info(QStringLiteral("register name ") + m_proposedName);
    const QString folder = alarmpicture::offeredFolder(QDir::homePath());
    // The dialog asks before an existing file is replaced: the answer
    // stands, so the save replaces it.
    const QString path =
        QFileDialog::getSaveFileName(nullptr, tr("Enregistrer sous ..."), folder + m_proposedName, tr("jpg (*.jpg)"));
    // A cancelled dialog leaves the window open; past this point it closes whatever the result of
    // the save.
    if (path.isEmpty())
        return;
    const bool saved = saveTo(path, true);
    QMessageBox box(saved ? QMessageBox::Information : QMessageBox::Warning,
                    saved ? QStringLiteral("Information") : QStringLiteral("Attention"),
                    saved ? QStringLiteral("Fichier enregistré avec succés.")
                          : QStringLiteral("Erreur lors de l'enregistrement du fichier"));
    box.setObjectName(QStringLiteral("saveResultBox"));
    box.exec();
    // Must stay last: when WA_DeleteOnClose is set on the window, closing it also schedules its
    // deletion.
    close();
}
