/*
 * Finds the day folders for a path and gives each its own thread and manager, then counts the
 * managers' finished signals until the run is over. background_generation sets up the counters and
 * the threads; onManagerFinished closes the run at the last count. m_running spans the time
 * between the two and bars a second run.
 */
#include "recordings/index/ZTIndexController.h"

#include "app/base/Logging.h"
#include "recordings/index/ZTIndexManager.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

namespace {

bool isDayName(const QString &name)
{
    // A date that does not exist fails too, such as "2024-02-30".
    return QDate::fromString(name, QStringLiteral("yyyy-MM-dd")).isValid();
}

QFileInfoList dayFoldersOf(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && isDayName(info.fileName()))
        return {info};
    QFileInfoList days;
    if (!info.isDir())
        return days;
    for (const QFileInfo &sub : QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)) {
        if (isDayName(sub.fileName()))
            days.append(sub);
    }
    return days;
}

} // namespace

ZTIndexController::ZTIndexController(QObject *parent) : QObject(parent) {}

ZTIndexController::~ZTIndexController()
{
    for (const QPointer<QThread> &thread : std::as_const(m_threads)) {
        if (thread && thread->isRunning()) {
            // quit takes effect once the manager's current work has returned to the event loop, so
            // wait lasts until that day is done. Threads that have already deleted themselves read
            // as null here.
            thread->quit();
            thread->wait();
        }
    }
    logMessage(QStringLiteral("[INFO] ZTIndex Controller:: destroy"));
    m_threads.clear();
}

QString ZTIndexController::refusalReason(const QString &path) const
{
    if (m_running)
        return QStringLiteral("Une indexation est déjà en cours. Ignoré.");
    if (!QFileInfo::exists(path))
        return QStringLiteral("Le chemin n'existe pas : ") + path;
    return {};
}

void ZTIndexController::background_generation(const QString &path)
{
    const QString refused = refusalReason(path);
    if (!refused.isEmpty()) {
        logMessage((m_running ? QStringLiteral("[WARNING] ZTIndex Controller :: ") : QStringLiteral("[ERROR] ZTIndex Controller :: ")) + refused);
        return;
    }
    const QFileInfoList days = dayFoldersOf(path);
    m_expected_count = 0;
    m_finished_count = 0;
    m_running = true;
    m_threads.clear();

    for (const QFileInfo &day : days) {
        const QString dayPath = day.absoluteFilePath();
        logMessage(QStringLiteral("[INFO] ZTIndex Controller :: background generation :: day :: ") + dayPath);
        auto *thread = new QThread(this);
        thread->setObjectName(QStringLiteral("ZTIndexWorker_") + day.fileName());
        m_threads.append(thread);
        // Without a parent, as moveToThread refuses an object that has one.
        auto *manager = new ZTIndexManager();
        manager->moveToThread(thread);
        ++m_expected_count;

        // The manager as context makes the lambda run on the worker thread, where the manager now
        // lives.
        connect(thread, &QThread::started, manager, [manager, dayPath]() { manager->background_generation(dayPath); });
        connect(manager, &ZTIndexManager::errorOccurred, this, &ZTIndexController::errorOccurred, Qt::QueuedConnection);
        // Queued, so that no count arrives before the loop has ended and m_expected_count is
        // complete.
        connect(manager, &ZTIndexManager::finished, this, &ZTIndexController::onManagerFinished, Qt::QueuedConnection);
        connect(manager, &ZTIndexManager::finished, thread, &QThread::quit);
        connect(manager, &ZTIndexManager::finished, manager, &QObject::deleteLater);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start(QThread::InheritPriority);
    }

    // With no day there is no manager to report back, so the run is closed here, before this call
    // returns.
    if (m_expected_count == 0) {
        m_running = false;
        emit allFinished();
    }
}

void ZTIndexController::onManagerFinished()
{
    ++m_finished_count;
    logMessage(QStringLiteral("[INFO] ZTIndex Controller :: manager finished :: ") + QString::number(m_finished_count) +
               QStringLiteral(" / ") + QString::number(m_expected_count));
    // A day that failed counts as well, since its manager also sends finished.
    if (m_finished_count == m_expected_count) {
        m_running = false;
        emit allFinished();
    }
}
