/*
 * Opens paths through QDesktopServices unless setCurrent() has installed a replacement, which must
 * outlive its use because only the pointer is kept.
 */
#include "app/DesktopLauncher.h"

#include <QDesktopServices>
#include <QUrl>

#include <atomic>

namespace {

DesktopLauncher g_desktop;
std::atomic<DesktopLauncher *> g_current{nullptr};

} // namespace

bool DesktopLauncher::openLocalFile(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

DesktopLauncher &DesktopLauncher::current()
{
    DesktopLauncher *launcher = g_current.load();
    return launcher ? *launcher : g_desktop;
}

void DesktopLauncher::setCurrent(DesktopLauncher *launcher)
{
    g_current.store(launcher);
}
