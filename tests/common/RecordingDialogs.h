#pragma once

#include "app/UserDialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace testsupport {

// While it lives, what the controllers tell or ask the user is recorded here
// and answered at once instead of being shown: every question gets
// answerYes, every file choice fileAnswer (a cancelled choice when empty).
class RecordingDialogs : public UserDialogs
{
public:
    struct Told
    {
        Icon icon;
        QString title;
        QString text;
        QWidget *parent;
    };
    struct FileChoice
    {
        QString kind; // "save", "open" or "folder"
        QString title;
        QString proposed;
        QString filter;
    };

    RecordingDialogs() { UserDialogs::setCurrent(this); }
    ~RecordingDialogs() override { UserDialogs::setCurrent(nullptr); }
    RecordingDialogs(const RecordingDialogs &) = delete;
    RecordingDialogs &operator=(const RecordingDialogs &) = delete;

    bool answerYes = false;
    QString fileAnswer;

    QList<Told> told;
    QList<Question> asked;
    QList<FileChoice> fileChoices;

    // The text, and "title | text", of every box told or asked, in order.
    QStringList texts() const { return m_texts; }
    QStringList titledTexts() const { return m_titledTexts; }
    void clear();

    void tell(Icon icon, const QString &title, const QString &text, QWidget *parent = nullptr) override;
    bool ask(const Question &question) override;
    QString chooseSaveFile(const QString &title, const QString &proposedPath, const QString &filter) override;
    QString chooseOpenFile(const QString &title, const QString &folder, const QString &filter) override;
    QString chooseFolder(const QString &title, const QString &folder) override;

private:
    void keep(const QString &title, const QString &text);
    QString choose(const FileChoice &choice);

    QStringList m_texts;
    QStringList m_titledTexts;
};

} // namespace testsupport
