#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class DetailDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

// The crash-report dialog offered at start-up for the newest dump of an
// earlier crash: the user sends it with an e-mail address and a description,
// discards it after a confirmation, or looks at what would be sent. Built
// without a dump (default constructor) it offers to send the log alone.
class ReporterWidget : public QDialog
{
    Q_OBJECT
public:
    ReporterWidget();
    ReporterWidget(const QString &dumpFileName, const QString &dumpPath, QWidget *parent = nullptr);

    // The widgets of the form, by their object names.
    struct Form
    {
        QVBoxLayout *verticalLayout = nullptr;
        QLabel *mainWidgetTopLabel = nullptr;
        QLabel *subtitleLabel = nullptr;
        QLabel *crashdateLabel = nullptr;
        QHBoxLayout *horizontalLayout_2 = nullptr;
        QLabel *label_3 = nullptr;
        QLineEdit *emailLineEdit = nullptr;
        QLabel *descriptionLabel = nullptr;
        QLabel *descriptionHintLabel = nullptr;
        QTextEdit *commentTextEdit = nullptr;
        QLabel *requiredHintLabel = nullptr;
        QHBoxLayout *horizontalLayout = nullptr;
        QPushButton *detailButton = nullptr;
        QPushButton *quitButton = nullptr;
        QPushButton *restartButton = nullptr;
    };

    static void buildForm(ReporterWidget *dialog);
    static void retranslate(ReporterWidget *dialog);
    static void applyStyle(ReporterWidget *dialog);
    // The style sheet of this dialog's message boxes.
    static QString messageBoxStyleSheet();

signals:
    void emailAdressChanged(const QString &email);
    void commentChanged(const QString &comment);
    void restartCrashedApplication();
    void sendDump();
    void restartCrashedApplicationAndSendDump();

public slots:
    void onSendClicked();
    void onDeleteClicked();
    void onDetailsClicked();
    void onCommentEdited();
    void applyModeTexts();

protected:
    void changeEvent(QEvent *event) override;

private:
    QString incidentDate() const;

    Form m_form;
    QPointer<DetailDialog> m_detailDialog;
    bool m_descriptionGiven = false;
    QString m_dumpFileName;
    QString m_dumpPath;
};
