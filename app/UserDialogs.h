#pragma once

#include <QString>

class QWidget;

// What the program's controllers tell or ask the user: modal message boxes,
// yes-or-no questions and the file choices that go with them. Every such
// dialog of a controller goes through current(), so that tests install a
// double of their own that records what the user would have been told and
// answers for them, and no window of the program has to be found and
// answered. The real one shows the Qt boxes and dialogs. GUI thread only.
class UserDialogs
{
public:
    enum class Icon { Information, Warning, Question };

    // A question with two answers. Without button texts it has the standard
    // Yes and No buttons; with them, the no button comes first.
    struct Question
    {
        Icon icon = Icon::Question;
        QString title;
        QString text;
        QString informativeText;
        QString yesText;
        QString noText;
        // No is the default button; otherwise the box chooses by role.
        bool noByDefault = false;
        // The box's window flags are the stay-on-top hint alone.
        bool staysOnTop = false;
    };

    virtual ~UserDialogs() = default;

    // A box with one OK button, modal, returning once the user closed it.
    virtual void tell(Icon icon, const QString &title, const QString &text, QWidget *parent = nullptr);
    // True when the user answered yes; closing the box answers no.
    virtual bool ask(const Question &question);
    // The chosen path; empty when the user cancelled.
    virtual QString chooseSaveFile(const QString &title, const QString &proposedPath, const QString &filter);
    virtual QString chooseOpenFile(const QString &title, const QString &folder, const QString &filter);
    virtual QString chooseFolder(const QString &title, const QString &folder);

    static UserDialogs &current();
    // Not owned; nullptr gives the real dialogs back.
    static void setCurrent(UserDialogs *dialogs);
};
