#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

// The export error space: negative codes shared by the export, the stream
// encoder and the remuxer, each with its French message for the user.
class export_error : public QObject
{
    Q_OBJECT
public:
    // parentWidget (may be null) is the parent of the message boxes.
    explicit export_error(QWidget *parentWidget = nullptr);

    void setParentWidget(QWidget *parentWidget) { parent_widget = parentWidget; }

    // The code's message; "Erreur inconnue." for a code without one.
    static QString exportErrorMessage(int code);

    static inline const QString kBoxTitle = QStringLiteral("Erreur de paramétrage");

public slots:
    // Shows the code's message in an information box with one OK button and
    // returns when the user has closed it.
    void error_parse(int code);

private:
    QPointer<QWidget> parent_widget;
};
