#pragma once

#include "app/base/Logging.h"

#include <QString>

// The log lines of one component: the level word, the component's prefix
// ("ZTIndex Manager :: ") and the text, through the program's log sink.
class ComponentLog
{
public:
    explicit ComponentLog(QString prefix) : m_prefix(std::move(prefix)) {}

    void info(const QString &text) const { logMessage(QStringLiteral("[INFO] ") + m_prefix + text); }
    void warn(const QString &text) const { logMessage(QStringLiteral("[WARN] ") + m_prefix + text); }
    void error(const QString &text) const { logMessage(QStringLiteral("[ERROR] ") + m_prefix + text); }
    const QString &prefix() const { return m_prefix; }

private:
    QString m_prefix;
};
