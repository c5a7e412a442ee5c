/*
 * Points the program's log settings at a temporary folder, then installs its own message handler,
 * and undoes both at the end. The settings are process-wide, so two of these should not be alive
 * at once.
 */
#include "tests/common/LogFileCapture.h"

#include "app/base/Http_singleton.h"
#include "app/base/LogLevel.h"
#include "app/base/Logging.h"

#include <QFile>

namespace testsupport {

LogFileCapture::LogFileCapture()
{
    Http_singleton *context = Http_singleton::instance();
    context->setCustomLogFolder(m_dir.path());
    context->setCustomLimitsEnabled(true);
    resetLogStateForTests();
    m_level = logLevel()->get();
    logLevel()->set(1);
    m_previous = installMessageHandler();
}

LogFileCapture::~LogFileCapture()
{
    // The handler goes first, so that messages during the rest of the cleanup no longer reach it.
    // The temporary folder is removed after this body, when the setting no longer names it.
    qInstallMessageHandler(m_previous);
    logLevel()->set(m_level);
    resetLogStateForTests();
    Http_singleton *context = Http_singleton::instance();
    context->setCustomLimitsEnabled(false);
    context->setCustomLogFolder(QString());
}

QString LogFileCapture::text() const
{
    QFile file(m_dir.filePath(Http_singleton::instance()->logFileName()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace testsupport
