/*
 * Answers each dialog request with a printed line and a refusal: false for a question, an empty
 * path for a choice. The object registers itself as the current UserDialogs, so constructing it is
 * enough.
 */
#include "bench/support/PrintedDialogs.h"

#include <cstdio>

namespace {

void print(const char *kind, const QString &title, const QString &text)
{
    std::fprintf(stderr, "the player would %s: %s: %s\n", kind, qPrintable(title), qPrintable(text));
}

} // namespace

PrintedDialogs::PrintedDialogs()
{
    UserDialogs::setCurrent(this);
}

PrintedDialogs::~PrintedDialogs()
{
    // Clears the current dialogs instead of restoring earlier ones, so two of these objects must
    // not overlap in lifetime.
    UserDialogs::setCurrent(nullptr);
}

void PrintedDialogs::tell(Icon, const QString &title, const QString &text, QWidget *)
{
    print("tell", title, text);
}

bool PrintedDialogs::ask(const Question &question)
{
    print("ask", question.title, question.text);
    return false;
}

QString PrintedDialogs::chooseSaveFile(const QString &title, const QString &, const QString &)
{
    print("ask for a file to save", title, {});
    return {};
}

QString PrintedDialogs::chooseOpenFile(const QString &title, const QString &, const QString &)
{
    print("ask for a file to open", title, {});
    return {};
}

QString PrintedDialogs::chooseFolder(const QString &title, const QString &)
{
    print("ask for a folder", title, {});
    return {};
}
