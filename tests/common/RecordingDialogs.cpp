/*
 * Answers dialogs from preset fields and logs each request. Boxes from tell and ask go into a list
 * of their own and, through keep, into two shared text lists; the three file choosers go through
 * choose and leave no text there.
 */
#include "tests/common/RecordingDialogs.h"

namespace testsupport {

// Empties the records only: answerYes and fileAnswer keep their values, so a test can clear
// between steps without setting its answers again.
void RecordingDialogs::clear()
{
    told.clear();
    asked.clear();
    fileChoices.clear();
    m_texts.clear();
    m_titledTexts.clear();
}

void RecordingDialogs::tell(Icon icon, const QString &title, const QString &text, QWidget *parent)
{
    told << Told{icon, title, text, parent};
    keep(title, text);
}

bool RecordingDialogs::ask(const Question &question)
{
    asked << question;
    keep(question.title, question.text);
    return answerYes;
}

QString RecordingDialogs::chooseSaveFile(const QString &title, const QString &proposedPath, const QString &filter)
{
    return choose({"save", title, proposedPath, filter});
}

QString RecordingDialogs::chooseOpenFile(const QString &title, const QString &folder, const QString &filter)
{
    return choose({"open", title, folder, filter});
}

QString RecordingDialogs::chooseFolder(const QString &title, const QString &folder)
{
    return choose({"folder", title, folder, QString()});
}

void RecordingDialogs::keep(const QString &title, const QString &text)
{
    m_texts << text;
    m_titledTexts << title + " | " + text;
}

QString RecordingDialogs::choose(const FileChoice &choice)
{
    fileChoices << choice;
    return fileAnswer;
}

} // namespace testsupport
