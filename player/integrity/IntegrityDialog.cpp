/*
 * Builds the whole window in the constructor and then follows the check through slots, which
 * append labels to one column, move the bar and switch the button. The order matters:
 * get_file_count() supplies the divisor for begin_check_file(), start_check() resets the counter
 * and turns the button into a stop button, and end_check() turns it back. m_stopped decides
 * whether end_check() reports an interruption or the verdict.
 */
#include "player/integrity/IntegrityDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The button text also serves as state: handle_close_or_stop() compares it with kStopText, so the
// two texts must differ and the button must be set from these constants.
const QString kStopText = QStringLiteral("Arrêter");
const QString kCloseText = QStringLiteral("Fermer");
const QString kRed = QStringLiteral("color: red;");

const QString kDarkSheet = QStringLiteral(
    "QWidget { background-color: #121212; color: #EEEEEE; }"
    "QLabel { color: #EEEEEE; }"
    "QPushButton { background-color: #2E2E2E; color: #FFFFFF; border: 1px solid #444; padding: 6px 12px; }"
    "QPushButton:hover { background-color: #3E3E3E; }"
    "QProgressBar { border: 1px solid #555; border-radius: 5px; text-align: center; font: 14px; "
    "background-color: #1E1E1E; color: white; padding-top: 3px; padding-bottom: 3px; }"
    "QProgressBar::chunk { background-color: #00C853; width: 20px; }");

const QString kLightSheet =
    QStringLiteral("QWidget { background-color: palette(window); color: black; }"
                   "QLabel { color: black; }"
                   "QPushButton { background-color: #f0f0f0; color: black; border: 1px solid #aaa; padding: 6px 12px; }"
                   "QPushButton:hover { background-color: #e0e0e0; }"
                   "QProgressBar { border: 1px solid grey; border-radius: 5px; text-align: center; font: 14px; "
                   "background-color: rgba(255,255,255,0.2); color: black; padding-top: 3px; padding-bottom: 3px; }"
                   "QProgressBar::chunk { background-color: gray; width: 20px; }");

// Set on the bar itself, these rules win over the QProgressBar rules of the dialog's sheet, so the
// waiting bar looks the same in both themes.
const QString kWaitingBarSheet = QStringLiteral(
    "QProgressBar { border: 1px solid grey; border-radius: 5px; text-align: center;color:black; font: 14px; "
    "background-color: rgba(255,255,255,0.2); padding-top:3px; padding-bottom:3px; }"
    "QProgressBar::chunk { background-color: gray; width: 20px; }");

QString finalBarSheet(const QString &colour)
{
    return QStringLiteral("QProgressBar { border: 1px solid grey; border-radius: 5px; text-align: center; "
                          "font-weight: bold; font-size: 14px; background-color: "
                          "rgba(255,255,255,0.2);padding-top:3px; padding-bottom:3px; }"
                          "QProgressBar::chunk { background-color: ") +
           colour + QStringLiteral("; width: 20px; }");
}

// The label has no parent yet: the caller must put it in a layout, which hands it to the window.
// The format is set before the text, so angle brackets in a file name show as typed.
QLabel *plainLabel(const QString &text)
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

IntegrityDialog::IntegrityDialog(const QString &root, const QString &day, QWidget *parent)
    : QDialog(parent), m_root(root), m_day(day)
{
    // The object dies after close(), so it must be created with new, and its pointer must not be
    // used once the window is closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);
    if (is_dark_theme(palette()))
        apply_dark_style();
    else
        apply_light_style();
    setup_ui();
}

// lightness() runs from 0 to 255 and 128 splits it in half: a window colour of #121212 gives 18
// and counts as dark, #f0f0f0 gives 240 and counts as light.
bool IntegrityDialog::is_dark_theme(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

void IntegrityDialog::apply_dark_style()
{
    setStyleSheet(kDarkSheet);
}

void IntegrityDialog::apply_light_style()
{
    setStyleSheet(kLightSheet);
}

void IntegrityDialog::setup_ui()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(15);
    layout->setContentsMargins(20, 20, 20, 20);

    QLabel *title = plainLabel(QStringLiteral("Vérification d'intégrité de la journée du ") + m_day);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px;"));
    layout->addWidget(title);

    QLabel *rootLabel = plainLabel("[" + m_root + "]");
    rootLabel->setAlignment(Qt::AlignCenter);
    rootLabel->setStyleSheet(QStringLiteral("font: 10px;"));
    layout->addWidget(rootLabel);

    const QSizePolicy wideFixed(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *barBox = new QWidget;
    barBox->setSizePolicy(wideFixed);
    auto *barLayout = new QHBoxLayout(barBox);
    m_progress = new QProgressBar;
    m_progress->setSizePolicy(wideFixed);
    m_progress->setMinimumHeight(30);
    m_progress->setValue(0);
    m_progress->setFormat(QStringLiteral("Vérification en attente ..."));
    m_progress->setStyleSheet(kWaitingBarSheet);
    barLayout->addWidget(m_progress);
    layout->addWidget(barBox);

    auto *messageBox = new QWidget;
    messageBox->setSizePolicy(wideFixed);
    // Messages get a box and layout of their own, so that lines added during the check land
    // between the bar and the button.
    m_messages = new QVBoxLayout(messageBox);
    layout->addWidget(messageBox);

    m_button = new QPushButton(kCloseText);
    m_button->setStyleSheet(QStringLiteral("padding: 6px 12px; font: 12px;"));
    connect(m_button, &QPushButton::clicked, this, &IntegrityDialog::handle_close_or_stop);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
}

QLabel *IntegrityDialog::add_message(const QString &text, const QString &styleSheet)
{
    QLabel *label = plainLabel(text);
    if (!styleSheet.isEmpty())
        label->setStyleSheet(styleSheet);
    m_messages->addWidget(label);
    return label;
}

void IntegrityDialog::add_verdict_message(const QString &title, bool ok)
{
    if (ok)
        add_message(title + QStringLiteral("OK"));
    else
        add_message(title + QStringLiteral("ERREUR"), kRed);
}

void IntegrityDialog::is_hash_file_found(bool found)
{
    add_verdict_message(QStringLiteral("Fichier HASH trouvé : "), found);
}

void IntegrityDialog::get_file_count(int count)
{
    m_total = count;
    m_progress->setMaximum(count);
    add_message(QStringLiteral("Nombre de fichiers à vérifier : ") + QString::number(count));
}

void IntegrityDialog::is_file_count_check(bool sameCount)
{
    add_verdict_message(QStringLiteral("Intégrité du compte de fichiers : "), sameCount);
}

void IntegrityDialog::start_check()
{
    m_processed = 0;
    m_progress->setValue(0);
    m_button->setText(kStopText);
    m_button->setEnabled(true);
    m_stopped = false;
    // The label is kept so that end_check() can rewrite this line in place instead of adding
    // another.
    m_status = add_message(QStringLiteral("État de la vérification d'intégrité : EN COURS ..."));
}

void IntegrityDialog::begin_check_file(const QString &file)
{
    // Counted when a file begins, not when it ends, so the bar already stands at its maximum while
    // the last file is being checked.
    ++m_processed;
    m_progress->setValue(m_processed);
    // The product is taken in 64 bits, as an int would overflow past about 21 million files. With
    // 3 of 8 files the division cuts 37.5 to 37; a total of 0 gives 0 instead of a division by
    // zero.
    const qint64 percent = m_total < 1 ? 0 : qint64(m_processed) * 100 / m_total;
    m_progress->setFormat(QString::number(percent) + QStringLiteral(" %  [ ") + file + QStringLiteral(" ]"));
}

void IntegrityDialog::end_check_file(const QString &file, bool ok)
{
    if (!ok)
        add_message(QStringLiteral("Erreur lors de la vérification du fichier : ") + file, kRed);
}

void IntegrityDialog::handle_close_or_stop()
{
    if (m_button->text() != kStopText) {
        close();
        return;
    }
    // Set before the signal: a slot connected directly may call end_check() at once, and that call
    // must find the stop recorded.
    m_stopped = true;
    add_message(QStringLiteral("Arrêt de la vérification demandé par l'utilisateur."),
                QStringLiteral("color: orange;"));
    // Disabled before the signal so that a second click cannot ask again; done after it, this
    // would undo the setEnabled(true) of an end_check() that ran inside the signal.
    m_button->setEnabled(false);
    emit user_stopped();
}

// A stop outranks the verdict: with m_stopped set, valid is ignored and the check is reported as
// interrupted.
void IntegrityDialog::end_check(bool valid)
{
    QString status;
    QString barText;
    QString colour;
    QString finalText;
    QString finalStyle = QStringLiteral("font-weight: bold;");
    if (m_stopped) {
        status = QStringLiteral("État de la vérification : interrompue par l'utilisateur");
        barText = QStringLiteral("Vérification arrêtée");
        colour = QStringLiteral("grey");
        add_message(QStringLiteral("Vérification interrompue avant la fin."),
                    QStringLiteral("font-weight: bold; color: orange;"));
    } else if (valid) {
        status = QStringLiteral("État de la vérification d'intégrité : OK");
        barText = QStringLiteral("Intégrité validée");
        colour = QStringLiteral("green");
        finalText = QStringLiteral("Vérification d'intégrité terminée et validée");
    } else {
        status = QStringLiteral("État de la vérification d'intégrité : ERREUR");
        barText = QStringLiteral("Intégrité non valide");
        colour = QStringLiteral("red");
        // A bar without a maximum shows a busy indicator; give it a range so
        // that the red verdict shows as a full bar, whatever the file count.
        if (m_progress->maximum() == 0)
            m_progress->setMaximum(100);
        m_progress->setValue(m_progress->maximum());
        finalText = QStringLiteral("Vérification d'intégrité terminée et non conforme");
        finalStyle += kRed;
    }

    // m_status is null until start_check() has run; a check that ends before that still gets its
    // bar text and a working close button.
    if (m_status)
        m_status->setText(status);
    m_progress->setFormat(barText);
    m_progress->setStyleSheet(finalBarSheet(colour));
    m_messages->addSpacing(20);
    QLabel *finalLabel = add_message(finalText, finalStyle);
    finalLabel->setAlignment(Qt::AlignCenter);
    m_button->setText(kCloseText);
    m_button->setEnabled(true);
    m_button->setFocus();
}
