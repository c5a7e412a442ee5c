#include "recordings/format/NumberedNameOrder.h"

#include <algorithm>

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The digit run of text that starts at i, without its leading zeros; i is
// moved past the run.
QStringView digitRun(const QString &text, qsizetype &i)
{
    while (i < text.size() && text.at(i) == u'0' && i + 1 < text.size() && isDigit(text.at(i + 1)))
        ++i;
    const qsizetype start = i;
    while (i < text.size() && isDigit(text.at(i)))
        ++i;
    return QStringView(text).mid(start, i - start);
}

// -1, 0 or 1 as a comes before, with or after b by the numbered order alone.
int compareNumbered(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a.at(i)) && isDigit(b.at(j))) {
            const QStringView x = digitRun(a, i), y = digitRun(b, j);
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y); c != 0)
                return c < 0 ? -1 : 1;
            continue;
        }
        const QChar x = a.at(i).toCaseFolded(), y = b.at(j).toCaseFolded();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

} // namespace

bool NumberedNameOrder::less(const QString &a, const QString &b)
{
    const int c = compareNumbered(a, b);
    return c != 0 ? c < 0 : a < b;
}

void NumberedNameOrder::sort(QFileInfoList &files)
{
    std::sort(files.begin(), files.end(), [](const QFileInfo &x, const QFileInfo &y) {
        const QString a = x.fileName(), b = y.fileName();
        if (a != b)
            return less(a, b);
        return x.filePath() < y.filePath();
    });
}
