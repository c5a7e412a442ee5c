#pragma once

// While it lives, what the controllers would tell or ask the user is printed
// on the standard error instead of shown, and answered at once: a benchmark
// runs where nobody closes a modal box (the offscreen platform shows none),
// and a box left open would stop the program for good.

#include "app/UserDialogs.h"

class PrintedDialogs : public UserDialogs
{
public:
    PrintedDialogs();
    ~PrintedDialogs() override;
    PrintedDialogs(const PrintedDialogs &) = delete;
    PrintedDialogs &operator=(const PrintedDialogs &) = delete;

    void tell(Icon icon, const QString &title, const QString &text, QWidget *parent = nullptr) override;
    // No, and a cancelled choice: a benchmark decides nothing for the user.
    bool ask(const Question &question) override;
    QString chooseSaveFile(const QString &title, const QString &proposedPath, const QString &filter) override;
    QString chooseOpenFile(const QString &title, const QString &folder, const QString &filter) override;
    QString chooseFolder(const QString &title, const QString &folder) override;
};
