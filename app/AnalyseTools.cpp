/*
 * Runs a diagnostics session with two timers, one driving ProcessUsage samples and the other
 * TestBandwidth runs. Both helpers receive this object, and ProcessUsage reports back through
 * writeLine(). The file path set by start() is the shared state: until it is set, writeLine()
 * drops its text, so start() has to come before the timers. Once it is set, a line goes to stderr
 * and is appended to the file.
 */
#include "app/AnalyseTools.h"

#include "app/base/Logging.h"
#include "app/ProcessUsage.h"
#include "app/TestBandwidth.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTimer>

#include <cstdio>

namespace {

constexpr qint64 kMaxFileSize = 15000000;

} // namespace

AnalyseTools::AnalyseTools()
{
    m_processUsage = new ProcessUsage(this);
    m_testBandwidth = new TestBandwidth(this);
}

AnalyseTools::~AnalyseTools()
{
    delete m_processUsage;
    m_processUsage = nullptr;
    // The timers have no parent, so they are released here. Stopping them first prevents further
    // ticks while deleteLater() waits for the event loop.
    if (m_processTimer) {
        m_processTimer->stop();
        m_processTimer->deleteLater();
    }
    delete m_testBandwidth;
    m_testBandwidth = nullptr;
    if (m_bandwidthTimer) {
        m_bandwidthTimer->stop();
        m_bandwidthTimer->deleteLater();
    }
    writeLine("[INFO] Analyse tools :: stop");
}

QString AnalyseTools::start(const QString &name)
{
    // The copy is needed because remove() edits in place; a name such as "run.1.2" gives
    // "run12.log".
    m_path = logFolderPath() + "/" + QString(name).remove('.') + ".log";
    writeLine("[INFO] Analyse tools :: START ");
    writeLine("[INFO] Analyse tools :: INFORMATIONS");
    writeLine("[INFO] Analyse tools :: product        " + QSysInfo::prettyProductName());
    writeLine("[INFO] Analyse tools :: arch           " + QSysInfo::currentCpuArchitecture());
    writeLine("[INFO] Analyse tools :: kernel         " + QSysInfo::kernelType());
    writeLine("[INFO] Analyse tools :: kernel version " + QSysInfo::kernelVersion());
    writeLine("[INFO] Analyse tools :: abi            " + QSysInfo::buildAbi());
    writeLine("[INFO] Analyse tools :: INFORMATIONS");
    return m_path;
}

void AnalyseTools::startProcessTimer()
{
    // Creating the timer and its connection just once keeps a repeated call from doubling the
    // samples; such a call only restarts the 2 s countdown.
    if (!m_processTimer) {
        m_processTimer = new QTimer;
        connect(m_processTimer, &QTimer::timeout, this, &AnalyseTools::process_timer_finished);
    }
    m_processTimer->start(2000);
}

void AnalyseTools::startBandwidthTimer()
{
    if (!m_bandwidthTimer) {
        m_bandwidthTimer = new QTimer;
        connect(m_bandwidthTimer, &QTimer::timeout, this, &AnalyseTools::bandwidth_timer_finished);
    }
    m_bandwidthTimer->start(30000);
}

void AnalyseTools::setBandwidthUrl(const QString &url)
{
    if (!m_testBandwidth) {
        writeLine("[WARN] Analyse tools :: set bandwidth url :: object null");
        return;
    }
    writeLine("[INFO] Analyse tools :: BANDWITH TEST ON URL " + url);
    m_testBandwidth->setUrl(url);
}

void AnalyseTools::process_timer_finished()
{
    if (m_processUsage)
        m_processUsage->sample();
}

void AnalyseTools::bandwidth_timer_finished()
{
    if (m_testBandwidth)
        m_testBandwidth->run();
}

void AnalyseTools::writeLine(const QString &text)
{
    if (m_path.isEmpty())
        return;
    const QString line =
        "[" + QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm:ss.zzz") + "] " + "{ analyse } " + text;
    const QByteArray bytes = line.toUtf8();
    fprintf(stderr, "Debug: %s\n", bytes.constData());

    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        logMessage("[WARN] Analyse tools :: failed to create output file :: " + file.fileName());
        return;
    }
    file.write(bytes);
    file.write("\n");
    // The check follows the write, so the line that takes the file past 15,000,000 bytes is erased
    // with the rest and the next one starts in an empty file.
    if (file.size() > kMaxFileSize)
        file.resize(0);
}
