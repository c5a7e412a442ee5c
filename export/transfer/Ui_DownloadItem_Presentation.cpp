/*
 * Builds the widget tree of a transfer row straight onto the widget it is given: icon, text column
 * with the progress bar, then the button column. setupUi has to run first, because it creates the
 * widgets that retranslateUi and applyListLook dereference, and it ends by calling retranslateUi
 * for the texts. The widgets are created with the row or one of its containers as parent, so Qt
 * deletes them with the row. No signal is connected here.
 */
#include "export/transfer/Ui_DownloadItem_Presentation.h"

#include "app/SqueezeLabel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Set on the row, so it cascades to the children. The rule with # matches by object name: it
// applies only to a widget called DownloadItem_Presentation.
const char *const kRowStyle =
    "QWidget { background: #333333; }\n"
    "#DownloadItem_Presentation { color: white; font: 14px \"Public Sans\"; }\n"
    "SqueezeLabel { color: white; }\n"
    "QProgressBar { border: 1px solid grey; border-radius: 5px; text-align: center; color: white; font: 14px;"
    " background-color: rgba(255,255,255,0.2); padding-top: 3px; padding-bottom: 3px; }\n"
    "QProgressBar::chunk { background-color: #282828; width: 20px; }\n"
    "QPushButton { color: white; font-size: 14px; font-weight: 400; background-color: #656565; border-radius: 3px;"
    " padding: 2px 5px; margin-left: 9px; margin-right: 9px; margin-bottom: 9px; height: 22px; }\n"
    "QPushButton:hover { background-color: #787878; }";

// Set on the bar itself, where it wins over the row's sheet on conflicts. It has no chunk rule, so
// the chunk colour still comes from the row's sheet.
const char *const kProgressStyle =
    "QProgressBar {    border: 1px solid grey; border-radius: 5px; text-align: center;color:white; font: "
    "14px;background-color: rgba(255,255,255,0.2);padding-top:3px;padding-bottom:3px;}";

SqueezeLabel *makeTextLabel(QWidget *parent)
{
    auto *label = new SqueezeLabel(parent);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    label->setMinimumSize(0, 0);
    return label;
}

// Appends to the layout, so the order of the calls is the order of the buttons from top to bottom.
// The button has no text until retranslateUi runs.
QPushButton *makeButton(QWidget *parent, const char *name, QVBoxLayout *layout)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setMinimumHeight(30);
    layout->addWidget(button);
    return button;
}

} // namespace

void Ui_DownloadItem_Presentation::setupUi(QWidget *row)
{
    // A name the caller has already given is kept; the # rule of kRowStyle then does not match the
    // row.
    if (row->objectName().isEmpty())
        row->setObjectName("DownloadItem_Presentation");
    row->resize(423, 192);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->setMinimumSize(0, 0);
    row->setStyleSheet(kRowStyle);

    // This constructor installs the layout on the row. Qt refuses a second layout on the same
    // widget, so setupUi is for a row that has none yet.
    horizontalLayout = new QHBoxLayout(row);
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout->setObjectName("horizontalLayout");

    fileIcon = new QLabel(row);
    fileIcon->setObjectName("fileIcon");
    fileIcon->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    horizontalLayout->addWidget(fileIcon);

    widget = new QWidget(row);
    widget->setObjectName("widget");
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    verticalLayout_2 = new QVBoxLayout(widget);
    verticalLayout_2->setSpacing(6);
    verticalLayout_2->setSizeConstraint(QLayout::SetMaximumSize);
    verticalLayout_2->setObjectName("verticalLayout_2");
    fileNameLabel = makeTextLabel(widget);
    fileNameLabel->setObjectName("fileNameLabel");
    verticalLayout_2->addWidget(fileNameLabel);
    progressBar = new QProgressBar(widget);
    progressBar->setObjectName("progressBar");
    progressBar->setValue(0);
    progressBar->setAccessibleName(QStringLiteral("Progression"));
    verticalLayout_2->addWidget(progressBar);
    downloadInfoLabel = makeTextLabel(widget);
    downloadInfoLabel->setObjectName("downloadInfoLabel");
    verticalLayout_2->addWidget(downloadInfoLabel);
    horizontalLayout->addWidget(widget);

    widget_buttons = new QWidget(row);
    widget_buttons->setObjectName("widget_buttons");
    widget_buttons->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    widget_buttons->setStyleSheet("background: #333333;");
    verticalLayout = new QVBoxLayout(widget_buttons);
    // The layout holds the column at its size hint, whatever the size policy above says. Hidden
    // buttons take no room, so the column shrinks with them.
    verticalLayout->setSizeConstraint(QLayout::SetFixedSize);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->setObjectName("verticalLayout");
    verticalLayout->addItem(new QSpacerItem(17, 1, QSizePolicy::Minimum, QSizePolicy::Expanding));
    tryAgainButton = makeButton(widget_buttons, "tryAgainButton", verticalLayout);
    // Disabled, like the pause button below, until the row's own code enables it.
    tryAgainButton->setEnabled(false);
    pauseButton = makeButton(widget_buttons, "pauseButton", verticalLayout);
    pauseButton->setEnabled(false);
    stopButton = makeButton(widget_buttons, "stopButton", verticalLayout);
    openButton = makeButton(widget_buttons, "openButton", verticalLayout);
    openButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    openRepButton = makeButton(widget_buttons, "openRepButton", verticalLayout);
    verticalLayout->addItem(new QSpacerItem(17, 5, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout->addWidget(widget_buttons, 0, Qt::AlignRight);

    retranslateUi(row);
}

// Also puts back the placeholders: a later call replaces the file name with "Filename", empties
// the info text, and swaps the icon's pixmap for the text "Ico".
void Ui_DownloadItem_Presentation::retranslateUi(QWidget *row)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("DownloadItem_Presentation", text); };
    row->setWindowTitle(tr("Form"));
    fileIcon->setText(tr("Ico"));
    fileNameLabel->setProperty("text", QVariant(tr("Filename")));
    downloadInfoLabel->setProperty("text", QVariant(QString()));
    tryAgainButton->setText(tr("Relancer"));
    pauseButton->setText(tr("Pause"));
    stopButton->setText(tr("Stop"));
    openButton->setText(tr("Ouvrir"));
    openRepButton->setText(tr("Ouvrir dossier"));
}

void Ui_DownloadItem_Presentation::applyListLook(QWidget *row)
{
    // Setting a pixmap clears the label's placeholder text. 48 by 48 is an upper bound: the
    // style's icon may come out smaller.
    fileIcon->setPixmap(row->style()->standardIcon(QStyle::SP_FileIcon).pixmap(48, 48));
    fileNameLabel->setStyleSheet("color: white;");
    downloadInfoLabel->setStyleSheet("color: white;");
    progressBar->setStyleSheet(kProgressStyle);
}
