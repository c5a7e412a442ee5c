/*
 * Makes this object the desktop's URL handler for each scheme while it lives, so that openUrl()
 * reaches record() through Qt's meta-object by name.
 */
#include "tests/common/DesktopUrlRecorder.h"

#include <QDesktopServices>

namespace testsupport {

DesktopUrlRecorder::DesktopUrlRecorder(const QStringList &schemes) : m_schemes(schemes)
{
    for (const QString &scheme : m_schemes)
        QDesktopServices::setUrlHandler(scheme, this, "record");
}

DesktopUrlRecorder::~DesktopUrlRecorder()
{
    for (const QString &scheme : m_schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

} // namespace testsupport
