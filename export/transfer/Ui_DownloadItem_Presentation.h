#pragma once

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;
class SqueezeLabel;

// The form shared by every row of the transfer window: icon, file name,
// progress bar and info text on the left, the column of buttons on the
// right. setupUi builds it on the row widget itself.
class Ui_DownloadItem_Presentation
{
public:
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *fileIcon = nullptr;
    QWidget *widget = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    SqueezeLabel *fileNameLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    SqueezeLabel *downloadInfoLabel = nullptr;
    QWidget *widget_buttons = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QPushButton *tryAgainButton = nullptr;
    QPushButton *pauseButton = nullptr;
    QPushButton *stopButton = nullptr;
    QPushButton *openButton = nullptr;
    QPushButton *openRepButton = nullptr;

    void setupUi(QWidget *row);
    void retranslateUi(QWidget *row);

    // Look of a row in the window's running list, and of the display rows:
    // the style's file icon, white texts, the rounded progress bar.
    void applyListLook(QWidget *row);
};
