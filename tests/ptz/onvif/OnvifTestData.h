/*
 * Shares helpers among the ONVIF tests: a QString printer that GoogleTest finds by overload
 * lookup, and paths joined from directory macros that the build must define as string literals.
 */
#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace onviftest {

// A captured reply of tests/data/onvif/replies, as text.
inline QString reply(const QString &name)
{
    QFile file(QStringLiteral(VZ_ONVIF_TESTDATA "/replies/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        // Marks the test as failed without ending it; the caller continues with empty text.
        ADD_FAILURE() << "missing test reply " << file.fileName().toStdString();
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

inline QString schemasDir()
{
    return QStringLiteral(VZ_ONVIF_TESTDATA "/schemas");
}

inline QString script(const QString &name)
{
    return QStringLiteral(VZ_ONVIF_TEST_SCRIPTS "/") + name;
}

} // namespace onviftest
