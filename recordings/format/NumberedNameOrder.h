#pragma once

#include <QFileInfo>
#include <QString>

// The order of names that carry numbers, such as the camera lists
// "2_20240315_100000.ztnfo" and "10_20240315_100000.ztnfo": runs of digits
// compare by their value, so camera 2 comes before camera 10, the rest of
// the text without regard to case. Names equal that way (leading zeros,
// case) fall back to their plain text, so that the order is total and the
// same on every file system and at every start.
class NumberedNameOrder
{
public:
    static bool less(const QString &a, const QString &b);
    // Sorts by file name, then by the whole path.
    static void sort(QFileInfoList &files);
};
