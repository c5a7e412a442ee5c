/*
 * Builds a dark, read-only text window whose widgets are children of the dialog and are deleted
 * with it.
 */
#include "app/DetailDialog.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>

DetailDialog::DetailDialog(QWidget *parent) : QDialog(parent)
{
    resize(460, 380);
    setStyleSheet("QDialog { background:#262626; }"
                  "QTextBrowser { background:#1F1F1F; color:#FFFFFF; border:1px solid #3A3A3A; border-radius:6px; }"
                  "QPushButton { background:#2A2A2A; color:#E0E0E0; border:1px solid #3A3A3A; border-radius:6px; "
                  "font-size:13px; font-weight:500; padding:6px 16px; }"
                  "QPushButton:hover { background:#333333; border:1px solid #2196F3; color:#FFFFFF; }");
    auto *layout = new QVBoxLayout(this);
    m_browser = new QTextBrowser(this);
    m_browser->setReadOnly(true);
    layout->addWidget(m_browser);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, Qt::Horizontal, this);
    layout->addWidget(buttons);
    // The Close button has the reject role, so a click emits rejected().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
}

void DetailDialog::setText(const QString &text)
{
    // Setting plain text keeps any markup in the report from being rendered as HTML.
    m_browser->setPlainText(text);
}
