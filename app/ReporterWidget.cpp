/*
 * Builds and runs the crash-report form in one of two modes, chosen by whether a dump path was
 * given: report a crash, or send the logs alone. The constructor creates the widgets, styles them,
 * connects them and then adjusts the texts to the mode, and this order matters because each step
 * uses what the earlier ones made. The entered text stays in the widgets until sending, when it is
 * handed to a DumpSender that works on after the dialog has closed. Discarding asks for
 * confirmation first, and only when there is a dump to delete.
 */
#include "app/ReporterWidget.h"

#include "app/DetailDialog.h"
#include "app/DumpSender.h"
#include "app/base/Http_singleton.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QSysInfo>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// The # selectors match object names, so renaming the dialog or a widget in buildForm silently
// drops its rule here. The restartButton rules are more specific than the plain QPushButton ones
// and therefore win for that button.
const char kDialogStyle[] =
    "QDialog#ReporterWidget { background:#262626; font-family:'Public Sans'; }"
    "QLabel { background:transparent; color:#FFFFFF; }"
    "QLineEdit, QTextEdit { background:#1F1F1F; color:#FFFFFF; border:1px solid #555555; border-radius:6px; "
    "padding:5px 10px; }"
    "QLineEdit:focus, QTextEdit:focus { border:1px solid #2196F3; }"
    "QPushButton { background:#2A2A2A; color:#E0E0E0; border:1px solid #3A3A3A; border-radius:6px; font-size:13px; "
    "font-weight:500; padding:7px 14px; }"
    "QPushButton:hover   { background:#333333; border:1px solid #2196F3; color:#FFFFFF; }"
    "QPushButton:pressed { background:#2A2A2A; }"
    "QPushButton#restartButton { background:#1976D2; color:#FFFFFF; border:0px; }"
    "QPushButton#restartButton:hover   { background:#2196F3; border:0px; }"
    "QPushButton#restartButton:pressed { background:#1565C0; border:0px; }"
    "QLabel#requiredHintLabel { color:#787878; }"
    "QLabel#subtitleLabel { color:#B0B0B0; }"
    "QLabel#crashdateLabel { color:#B0B0B0; }"
    "QLabel#descriptionHintLabel { color:#B0B0B0; }";

// Set on the quit button itself in dump mode, where it leads to deletion. A widget's own sheet
// takes priority over the one inherited from the dialog, so the general button rules do not
// interfere.
const char kQuitButtonRed[] =
    "QPushButton { background:transparent; color:#E53935; border:1px solid #E53935; border-radius:6px; "
    "font-size:13px; font-weight:500; padding:7px 14px; }"
    "QPushButton:hover   { background:#B71C1C; color:#FFFFFF; border:1px solid #B71C1C; }"
    "QPushButton:pressed { background:#8F1616; border:1px solid #8F1616; }";

// Repeats the plain button look of kDialogStyle for log mode, where the button only cancels. A
// change of the general button colours has to be made in both places.
const char kQuitButtonNeutral[] =
    "QPushButton { background:#2A2A2A; color:#E0E0E0; border:1px solid #3A3A3A; border-radius:6px; "
    "font-size:13px; font-weight:500; padding:7px 14px; }"
    "QPushButton:hover   { background:#333333; border:1px solid #2196F3; color:#FFFFFF; }"
    "QPushButton:pressed { background:#2A2A2A; }";

// Marks the confirming button of the deletion box; set on that button, it beats the button rule of
// messageBoxStyleSheet().
const char kDeleteButtonStyle[] =
    "QPushButton { background:transparent; color:#E53935; border:1px solid #E53935; border-radius:6px; "
    "padding:6px 16px; min-width:80px; font-weight:500; }"
    "QPushButton:hover { background:#B71C1C; color:#FFFFFF; border:1px solid #B71C1C; }";

// The parent owns the label. The object name is what the # selectors of the style sheet find it
// by.
QLabel *makeLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

QPushButton *makeButton(QWidget *parent, const char *name)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    return button;
}

// The form's style sheet sets the text colour but no placeholder colour, so that one goes through
// the palette.
void placeholderGrey(QWidget *field)
{
    QPalette palette = field->palette();
    const QColor grey(119, 119, 119);
    // A colour set for one group leaves the others as they were, so all three are set to keep the
    // grey when the window loses focus or the field is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::PlaceholderText, grey);
    field->setPalette(palette);
    // Turns off the native focus ring on macOS, as the style sheet already draws a blue border on
    // focus.
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
}

// Blocks until the user closes the box, so a caller can move the focus to the missing field
// straight afterwards.
void warn(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setStyleSheet(ReporterWidget::messageBoxStyleSheet());
    box.exec();
}

} // namespace

// The empty dump path passed on here is what selects log mode throughout the class.
ReporterWidget::ReporterWidget() : ReporterWidget(QString(), QString(), nullptr) {}

ReporterWidget::ReporterWidget(const QString &dumpFileName, const QString &dumpPath, QWidget *parent)
    : QDialog(parent), m_dumpFileName(dumpFileName), m_dumpPath(dumpPath)
{
    // Must come first: the styling, the connections and applyModeTexts() all dereference the
    // widgets it creates.
    buildForm(this);
    applyStyle(this);
    // The button named restartButton is the send button, and quitButton is the one that discards
    // or cancels.
    connect(m_form.restartButton, &QPushButton::clicked, this, &ReporterWidget::onSendClicked);
    connect(m_form.quitButton, &QPushButton::clicked, this, &ReporterWidget::onDeleteClicked);
    connect(m_form.detailButton, &QPushButton::clicked, this, &ReporterWidget::onDetailsClicked);
    connect(m_form.commentTextEdit, &QTextEdit::textChanged, this, &ReporterWidget::onCommentEdited);
    // textEdited reports only the user's own typing, whereas the textChanged used for the comment
    // also reports text set by code.
    connect(m_form.emailLineEdit, &QLineEdit::textEdited, this, &ReporterWidget::emailAdressChanged);
    // Comes after buildForm(), whose call of retranslate() would otherwise overwrite the texts of
    // log mode.
    applyModeTexts();
}

// Static so that warn(), which is outside the class, can use it too. The boxes are children of the
// dialog, and this sheet takes priority over the one they inherit from it.
QString ReporterWidget::messageBoxStyleSheet()
{
    return "QMessageBox { background:#262626; }"
           "QMessageBox QLabel { color:#FFFFFF; background:transparent; }"
           "QMessageBox QPushButton { background:#2A2A2A; color:#E0E0E0; border:1px solid #3A3A3A; border-radius:6px; "
           "padding:6px 16px; min-width:80px; font-weight:500; }"
           "QMessageBox QPushButton:hover { background:#333333; border:1px solid #2196F3; color:#FFFFFF; }";
}

// Creates the widgets top to bottom in the order they appear. The dialog is the parent of each
// widget and so deletes them; the pointers in m_form own nothing.
void ReporterWidget::buildForm(ReporterWidget *dialog)
{
    Form &f = dialog->m_form;
    // A name set beforehand is kept, but the background rule of kDialogStyle applies only under
    // the name ReporterWidget.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName("ReporterWidget");
    // applyStyle() later sets a minimum of 440 by 520, which is larger than this in both
    // directions, so the dialog ends up at least that big.
    dialog->resize(422, 510);
    // Holds only until applyStyle(), since setStyleSheet replaces the whole sheet and does not add
    // to it.
    dialog->setStyleSheet("font-family : 'Public Sans'");

    f.verticalLayout = new QVBoxLayout(dialog);
    f.verticalLayout->setObjectName("verticalLayout");
    f.verticalLayout->setSpacing(6);
    f.verticalLayout->setContentsMargins(11, 11, 11, 11);

    f.mainWidgetTopLabel = makeLabel(dialog, "mainWidgetTopLabel");
    QFont titleFont;
    titleFont.setFamilies({"Public Sans"});
    titleFont.setPointSize(20);
    f.mainWidgetTopLabel->setFont(titleFont);
    f.mainWidgetTopLabel->setScaledContents(false);
    f.verticalLayout->addWidget(f.mainWidgetTopLabel);

    f.subtitleLabel = makeLabel(dialog, "subtitleLabel");
    f.subtitleLabel->setWordWrap(true);
    f.verticalLayout->addWidget(f.subtitleLabel);

    f.crashdateLabel = makeLabel(dialog, "crashdateLabel");
    f.verticalLayout->addWidget(f.crashdateLabel);

    // Made without a parent; addLayout() below hands it to the vertical layout, which then owns
    // it.
    f.horizontalLayout_2 = new QHBoxLayout();
    f.horizontalLayout_2->setObjectName("horizontalLayout_2");
    f.horizontalLayout_2->setSpacing(6);
    f.label_3 = makeLabel(dialog, "label_3");
    f.horizontalLayout_2->addWidget(f.label_3);
    f.emailLineEdit = new QLineEdit(dialog);
    f.emailLineEdit->setObjectName("emailLineEdit");
    f.horizontalLayout_2->addWidget(f.emailLineEdit);
    f.label_3->setBuddy(f.emailLineEdit);
    f.verticalLayout->addLayout(f.horizontalLayout_2);

    f.descriptionLabel = makeLabel(dialog, "descriptionLabel");
    QFont descriptionFont;
    descriptionFont.setFamilies({"Public Sans"});
    descriptionFont.setWeight(QFont::Normal);
    f.descriptionLabel->setFont(descriptionFont);
    f.verticalLayout->addWidget(f.descriptionLabel);

    f.descriptionHintLabel = makeLabel(dialog, "descriptionHintLabel");
    f.descriptionHintLabel->setWordWrap(true);
    f.verticalLayout->addWidget(f.descriptionHintLabel);

    f.commentTextEdit = new QTextEdit(dialog);
    f.commentTextEdit->setObjectName("commentTextEdit");
    f.verticalLayout->addWidget(f.commentTextEdit);

    f.requiredHintLabel = makeLabel(dialog, "requiredHintLabel");
    f.verticalLayout->addWidget(f.requiredHintLabel);

    f.horizontalLayout = new QHBoxLayout();
    f.horizontalLayout->setObjectName("horizontalLayout");
    f.horizontalLayout->setSpacing(6);
    f.detailButton = makeButton(dialog, "detailButton");
    f.horizontalLayout->addWidget(f.detailButton);
    // The expanding spacer takes up the spare width, which keeps the details button at the left
    // edge and the other two at the right. The layout owns the item.
    f.horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    f.quitButton = makeButton(dialog, "quitButton");
    f.horizontalLayout->addWidget(f.quitButton);
    f.restartButton = makeButton(dialog, "restartButton");
    f.restartButton->setEnabled(true);
    f.horizontalLayout->addWidget(f.restartButton);
    f.verticalLayout->addLayout(f.horizontalLayout);

    // Each call links one pair, so the chain has to be written in order. Tab goes from e-mail to
    // description, send, quit and details, which puts sending before the buttons to its left.
    QWidget::setTabOrder(f.emailLineEdit, f.commentTextEdit);
    QWidget::setTabOrder(f.commentTextEdit, f.restartButton);
    QWidget::setTabOrder(f.restartButton, f.quitButton);
    QWidget::setTabOrder(f.quitButton, f.detailButton);

    // Comes last because it sets texts on widgets from the whole form.
    retranslate(dialog);
}

// Sets the base wording, which is that of dump mode; applyModeTexts() replaces the parts that
// differ in log mode.
void ReporterWidget::retranslate(ReporterWidget *dialog)
{
    Form &f = dialog->m_form;
    dialog->setWindowTitle(tr("Mirevo Access — Rapport d'incident"));
    f.mainWidgetTopLabel->setText(tr("Envoyer un rapport d'incident"));
    f.subtitleLabel->setText(
        tr("L'application a rencontré un problème. Décrivez ce qu'il s'est passé pour nous aider à corriger."));
    f.crashdateLabel->setText(tr("Date de l'incident : "));
    f.label_3->setText(tr("Adresse e-mail *"));
    f.emailLineEdit->setAccessibleName(tr("Adresse e-mail"));
    f.emailLineEdit->setPlaceholderText(tr("prenom.nom@entreprise.fr"));
    f.descriptionLabel->setText(tr("Description *"));
    f.descriptionHintLabel->setText(
        tr("Par exemple : ouverture d'une caméra, export vidéo, lecture d'un enregistrement…"));
    f.commentTextEdit->setAccessibleName(tr("Description du problème"));
    f.commentTextEdit->setPlaceholderText(tr("Que faisiez-vous au moment du plantage ?"));
    f.requiredHintLabel->setText(tr("* Champs obligatoires"));
    f.detailButton->setText(tr("Détails"));
    f.quitButton->setText(tr("Ne pas envoyer"));
    f.restartButton->setText(tr("Envoyer"));
}

// Needs the form built, since it reaches into m_form for the two input fields.
void ReporterWidget::applyStyle(ReporterWidget *dialog)
{
    dialog->setAttribute(Qt::WA_StyledBackground, true);
    dialog->setStyleSheet(kDialogStyle);
    dialog->setMinimumSize(440, 520);
    placeholderGrey(dialog->m_form.emailLineEdit);
    placeholderGrey(dialog->m_form.commentTextEdit);
}

// Takes the dump file's last modification, in local time, as the moment of the crash. If the file
// does not exist the time is invalid and the text is empty.
QString ReporterWidget::incidentDate() const
{
    return QFileInfo(m_dumpPath).lastModified().toString("yyyy-MM-dd HH:mm:ss");
}

void ReporterWidget::applyModeTexts()
{
    // With a dump the wording of retranslate() mostly stands; only the date, known from the file,
    // and the red button are added.
    if (!m_dumpPath.isEmpty()) {
        m_form.descriptionHintLabel->setText(
            tr("Par exemple : ouverture d'une caméra, export vidéo, lecture d'un enregistrement…"));
        m_form.crashdateLabel->setText(tr("Date de l'incident : ") + incidentDate());
        m_form.quitButton->setStyleSheet(kQuitButtonRed);
        return;
    }
    setWindowTitle(tr("Mirevo Access — Envoi des journaux"));
    m_form.mainWidgetTopLabel->setText(tr("Envoyer les journaux au support"));
    m_form.subtitleLabel->setText(tr("Vous allez transmettre les journaux de l'application au support technique."));
    m_form.commentTextEdit->setPlaceholderText(tr("Décrivez le problème rencontré."));
    m_form.descriptionHintLabel->setText(tr("Ces informations aident le support à diagnostiquer votre problème."));
    // Without a dump file there is no modification time to show.
    m_form.crashdateLabel->hide();
    m_form.quitButton->setText(tr("Annuler"));
    m_form.quitButton->setStyleSheet(kQuitButtonNeutral);
}

// Raises the flag that onSendClicked() requires and that onDetailsClicked() checks before it lists
// the comment, then passes the text on without formatting.
void ReporterWidget::onCommentEdited()
{
    m_descriptionGiven = true;
    emit commentChanged(m_form.commentTextEdit->toPlainText());
}

// Checks the description before the e-mail address and stops at the first one missing, so a click
// shows at most one warning and leaves the dialog open with the focus in that field. The address
// is tested only for being empty, not for its form.
void ReporterWidget::onSendClicked()
{
    if (!m_descriptionGiven) {
        warn(this, tr("Description manquante"),
             tr("Décrivez brièvement ce que vous faisiez au moment du plantage avant d'envoyer."));
        m_form.commentTextEdit->setFocus();
        return;
    }
    if (m_form.emailLineEdit->text().isEmpty()) {
        warn(this, tr("Adresse e-mail manquante"),
             tr("Indiquez une adresse e-mail pour que le support puisse vous recontacter."));
        m_form.emailLineEdit->setFocus();
        return;
    }
    // The sender outlives this dialog, carries out the upload and goes once
    // the answer has been handled.
    auto *sender = new DumpSender;
    // Connected before send() so that the end of the request cannot be missed. The sender has no
    // parent, and this connection is what frees it.
    connect(sender, &DumpSender::requestEnded, sender, &QObject::deleteLater);
    if (m_descriptionGiven)
        sender->setComment(m_form.commentTextEdit->toPlainText());
    sender->setEmail(m_form.emailLineEdit->text());
    // The comment and address are set before this call so that they are in place when sending
    // starts. In log mode the path is empty.
    sender->send(m_dumpPath);
    // Closes the dialog without waiting for the upload's answer.
    accept();
}

// The only place in this class that has a dump removed. Escape or the window's close button do not
// come through here, so they close the dialog without removing the dump.
void ReporterWidget::onDeleteClicked()
{
    // Log mode has nothing to delete, so the button closes the dialog without a question.
    if (m_dumpPath.isEmpty()) {
        reject();
        return;
    }
    QMessageBox box(this);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(tr("Supprimer le rapport ?"));
    box.setText(
        tr("Ce rapport de plantage sera définitivement supprimé et l'incident ne sera pas transmis au support."));
    box.setInformativeText(tr("Voulez-vous vraiment continuer ?"));
    box.setStyleSheet(messageBoxStyleSheet());
    QPushButton *remove = box.addButton(tr("Supprimer"), QMessageBox::DestructiveRole);
    remove->setStyleSheet(kDeleteButtonStyle);
    QPushButton *cancel = box.addButton(tr("Annuler"), QMessageBox::RejectRole);
    // Makes Enter choose cancelling, so that a hasty key press does not delete the report.
    box.setDefaultButton(cancel);
    box.exec();
    // Anything but the delete button, including closing the box, keeps the dump and returns to the
    // open form.
    if (box.clickedButton() != remove)
        return;
    // A local object is enough here, unlike in onSendClicked(), as nothing is left to wait for
    // once the removal call returns.
    DumpSender sender;
    sender.removeDump(m_dumpPath);
    reject();
}

void ReporterWidget::onDetailsClicked()
{
    // The QPointer becomes null by itself if the details dialog is destroyed, in which case a new
    // one is made. Otherwise the first one is reused, owned by this dialog.
    if (!m_detailDialog) {
        m_detailDialog = new DetailDialog(this);
        m_detailDialog->setWindowTitle(tr("Détails du rapport"));
        const Http_singleton *context = Http_singleton::instance();
        QString text = tr("Les informations suivantes seront envoyées:") + "\n\n";
        // Joins three parts with underscores, such as "windows", the kernel version and "x86_64".
        text += tr("Système : %1")
                    .arg(QSysInfo::productType() + "_" + QSysInfo::kernelVersion() + "_" +
                         QSysInfo::currentCpuArchitecture()) +
                "\n";
        text += tr("Nom produit : %1").arg(context->displayProductName()) + "\n";
        text += tr("Version : %1").arg(context->version()) + "\n";
        if (!m_dumpPath.isEmpty())
            text += tr("Date de l'incident : %1").arg(incidentDate()) + "\n";
        // Each line fills its placeholder with a single arg() call, so a "%1" typed by the user
        // stays as typed. Fields without data get no line.
        if (!m_form.emailLineEdit->text().isEmpty())
            text += tr("Adresse e-mail : %1").arg(m_form.emailLineEdit->text()) + "\n";
        if (m_descriptionGiven)
            text += tr("Commentaires : %1").arg(m_form.commentTextEdit->toPlainText()) + "\n";
        m_detailDialog->setText(text);
    }
    // A minimised window still counts as visible, and show() would not restore it, hence
    // showNormal().
    if (m_detailDialog->isVisible())
        m_detailDialog->showNormal();
    else
        m_detailDialog->show();
}

void ReporterWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate(this);
    // Passed on for every event type, because the base class reacts to changes such as those of
    // style, font or enabled state.
    QDialog::changeEvent(event);
}
