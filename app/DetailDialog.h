#pragma once

#include <QDialog>

class QTextBrowser;

// The "Détails" window of the crash-report dialog: what would be sent, as
// plain text, with one Close button.
class DetailDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DetailDialog(QWidget *parent = nullptr);
    void setText(const QString &text);

private:
    QTextBrowser *m_browser = nullptr;
};
