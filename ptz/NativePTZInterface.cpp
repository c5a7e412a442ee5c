/*
 * Carries a driver's HTTP requests to a worker thread and turns the results into status signals.
 * The send methods all end in enqueue, which starts the worker if needed, sets requestFinished to
 * false and posts the job; onJobFinished or onJobError later runs on the driver's thread, sets the
 * flag again and emits the outcome. stopWorker ends the thread, or detaches it when it does not
 * end in time. The remaining virtual methods are defaults that answer "not supported" until a
 * driver overrides them.
 */
#include "ptz/NativePTZInterface.h"

#include "app/base/Logging.h"
#include "ptz/PtzJobWorker.h"

#include <QMetaType>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kStopWaitMs = 3000;
constexpr int kFaultTextMax = 500;
constexpr int kHttpErrorFrom = 400;

// The queued enqueueJob call carries PtzHeaders by type name, which Qt can copy only after
// registration, so this must run before the first request. Registering again for each new driver
// does no harm.
void registerPtzMetaTypes()
{
    qRegisterMetaType<PtzHeaders>("PtzHeaders");
    qRegisterMetaType<NativePTZInterface::PresetInfo>("NativePTZInterface::PresetInfo");
    qRegisterMetaType<QList<NativePTZInterface::PresetInfo>>("QVector<NativePTZInterface::PresetInfo>");
}

} // namespace

NativePTZInterface::NativePTZInterface(QString proto, QString ip, QString port, QString user, QString password,
                                       QString panTiltSpeed, QString zoomSpeed, QString camera, int autoProbe,
                                       bool verbose)
    : proto(std::move(proto)), ip(std::move(ip)), port(std::move(port)), user(std::move(user)),
      password(std::move(password)), panTiltSpeed(std::move(panTiltSpeed)), zoomSpeed(std::move(zoomSpeed)),
      camera(std::move(camera)), verbose(verbose)
{
    Q_UNUSED(autoProbe);
    registerPtzMetaTypes();
    // Comes after the member initialisers because it hands verbose to the worker.
    ensureWorker();
}

// A thread that ended in time is still a Qt child and is deleted by the QObject destructor; one
// that did not has been detached by stopWorker.
NativePTZInterface::~NativePTZInterface()
{
    stopWorker(kStopWaitMs);
    worker.clear();
}

bool NativePTZInterface::isProbeCommand(const QString &command)
{
    return command.startsWith(QLatin1String("Probe"), Qt::CaseInsensitive);
}

void NativePTZInterface::ensureWorker()
{
    // Both are tested because the worker is deleted as its thread ends, while workerThread stays
    // set until the queued finished handler has run. A request made in between gets a fresh pair.
    if (workerThread && worker)
        return;
    auto *thread = new QThread(this);
    // Created without a parent, since Qt refuses to move an object with a parent to another
    // thread; the finished signal deletes it instead.
    auto *jobWorker = new PtzJobWorker;
    jobWorker->setVerbose(verbose);
    jobWorker->moveToThread(thread);
    connect(jobWorker, &PtzJobWorker::jobFinished, this, &NativePTZInterface::onJobFinished, Qt::QueuedConnection);
    connect(jobWorker, &PtzJobWorker::jobError, this, &NativePTZInterface::onJobError, Qt::QueuedConnection);
    connect(thread, &QThread::finished, jobWorker, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, thread] {
        // By the time this runs ensureWorker may have started a replacement, whose pointers must
        // not be cleared. The old thread object is deleted either way.
        if (workerThread == thread) {
            worker.clear();
            workerThread = nullptr;
        }
        thread->deleteLater();
    });
    workerThread = thread;
    worker = jobWorker;
    thread->start(QThread::InheritPriority);
}

void NativePTZInterface::stopWorker(int milliseconds)
{
    // Called directly on the caller's thread: a queued cancel would be delivered only once the
    // worker is back in its event loop, too late to interrupt a running transfer.
    if (worker)
        QMetaObject::invokeMethod(worker.data(), "requestCancel", Qt::DirectConnection);
    if (!workerThread)
        return;
    QThread *thread = workerThread;
    thread->quit();
    // After a timely end the fields are left to the finished handler, which is queued to the
    // driver's thread.
    if (thread->wait(milliseconds))
        return;
    // Still inside a transfer: killing the thread there could leave libcurl or
    // the worker's mutex in a broken state. Hand the thread over to itself:
    // it ends once the transfer has given up and is deleted then.
    logMessage(QStringLiteral("[WARN] Native PTZ interface :: worker thread still running, leaving it to finish"));
    disconnect(thread, &QThread::finished, this, nullptr);
    // As a child the thread would be destroyed with the driver, and Qt aborts the program when a
    // running QThread is destroyed.
    thread->setParent(nullptr);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The thread may have ended between the timeout and the connect above, and its signal would
    // then have been missed. A second deleteLater is harmless.
    if (thread->isFinished())
        thread->deleteLater();
    workerThread = nullptr;
    worker.clear();
}

// type is 0 for GET, 1 for PUT and 2 for POST, as the send methods pass it; the worker must use
// the same numbers.
void NativePTZInterface::enqueue(int type, const QString &url, const QByteArray &body, const QString &contentType,
                                 const PtzHeaders &headers)
{
    ensureWorker();
    requestFinished = false;
    // The command name travels with the job, so the reply is reported under the name it was sent
    // with even if currentCommand has changed since.
    QMetaObject::invokeMethod(worker.data(), "enqueueJob", Qt::QueuedConnection, Q_ARG(int, type), Q_ARG(QString, url),
                              Q_ARG(QByteArray, body), Q_ARG(QString, user), Q_ARG(QString, password),
                              Q_ARG(QString, QString(currentCommand)), Q_ARG(QString, contentType),
                              Q_ARG(PtzHeaders, headers));
}

void NativePTZInterface::sendGet(const QString &url)
{
    enqueue(0, url, {}, {}, {});
}

void NativePTZInterface::sendPut(const QString &url, const QByteArray &body, const QString &contentType,
                                 const PtzHeaders &headers)
{
    enqueue(1, url, body, contentType, headers);
}

void NativePTZInterface::sendPut(const QString &url, const QByteArray &body)
{
    enqueue(1, url, body, {}, {});
}

void NativePTZInterface::sendPost(const QString &url, const QByteArray &body, const QString &contentType,
                                  const PtzHeaders &headers)
{
    enqueue(2, url, body, contentType, headers);
}

void NativePTZInterface::sendPost(const QString &url, const QByteArray &body)
{
    enqueue(2, url, body, {}, {});
}

// Posted to the worker's thread like the jobs themselves, so the change takes its place in order
// among the requests sent before and after it.
void NativePTZInterface::setQueueMode(bool queueAll)
{
    ensureWorker();
    QPointer<PtzJobWorker> target = worker;
    const auto policy = queueAll ? PtzJobWorker::QueueAll : PtzJobWorker::LatestWins;
    QMetaObject::invokeMethod(
        worker.data(),
        [target, policy] {
            if (target)
                target->setQueuePolicy(policy);
        },
        Qt::QueuedConnection);
}

void NativePTZInterface::onJobFinished(QString command, QString response, int httpStatus)
{
    if (verbose)
        logMessage(QStringLiteral("[INFO] Native PTZ interface :: response :: ") + response);
    // Set before the parser and the signals run, so that a request started from either of them
    // keeps its own false and is not marked finished here.
    requestFinished = true;
    int status = 1;
    QString fault;
    const bool customParser = hasCustomResponseParser();
    if (customParser)
        status = parseResponse(command, response, &fault);
    // An error page that arrived completely is still an error, unless the
    // driver reads such pages itself.
    const bool httpFailure = httpStatus >= kHttpErrorFrom && status >= 0 && !readsHttpErrorReplies();
    if (httpFailure) {
        status = -2;
        fault = QStringLiteral("HTTP error %1").arg(httpStatus);
        logMessage(QStringLiteral("[ERROR] Native PTZ interface :: error :: ") + fault + QStringLiteral(" :: ") +
                   command);
    }
    emit send_request_finished(status);
    emit send_request_finished_ex(status, command, response);
    if ((customParser || httpFailure) && status < 0 && !isProbeCommand(command))
        emit status_message(status, command, fault, driverName);
}

// Handles jobs that ended in an error instead of a reply. A failed probe still emits both
// completion signals, so listeners learn that it ended; only status_message is held back.
void NativePTZInterface::onJobError(QString command, QString error)
{
    const bool probe = isProbeCommand(command);
    if (probe)
        logMessage(QStringLiteral("[INFO] Native PTZ interface :: probe failed :: ") + error);
    else
        logMessage(QStringLiteral("[ERROR] Native PTZ interface :: error :: ") + error);
    requestFinished = true;
    emit send_request_finished(-1);
    emit send_request_finished_ex(-1, command, error);
    if (!probe)
        emit status_message(-2, command, error, driverName);
}

QString NativePTZInterface::baseAddress() const
{
    return proto + QStringLiteral("://") + ip + QLatin1Char(':') + port;
}

// Single-shot, so a stop that is refused again has to start the timer anew.
QTimer *NativePTZInterface::makeRetryTimer()
{
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    return timer;
}

// An empty factor leaves its axes unchanged, while text that is not a number converts to 0 and so
// zeroes them. With a pan/tilt factor of "80", pan 0.5 and tilt 0 become 40 and 0.
void NativePTZInterface::applySpeedFactors(double &pan, double &tilt, double &zoom) const
{
    if ((pan != 0 || tilt != 0) && !panTiltSpeed.isEmpty()) {
        pan *= panTiltSpeed.toDouble();
        tilt *= panTiltSpeed.toDouble();
    }
    if (zoom != 0 && !zoomSpeed.isEmpty())
        zoom *= zoomSpeed.toDouble();
}

// fault may be null. It is cleared first, so a text left from an earlier call does not survive a
// good reply.
int NativePTZInterface::genericReplyCheck(const QString &response, QString *fault)
{
    if (fault)
        fault->clear();
    const QString text = response.trimmed();
    if (text.isEmpty()) {
        if (fault)
            *fault = QStringLiteral("Empty response");
        return -2;
    }
    // "NG" counts only at the start of the trimmed text, the other words anywhere and in any case:
    // " NG" with a line end is a fault, "OK" gives 1.
    const bool isFault = text.startsWith(QLatin1String("NG"), Qt::CaseInsensitive) ||
                         text.contains(QLatin1String("Error Code"), Qt::CaseInsensitive) ||
                         text.contains(QLatin1String("Invalid Parameter"), Qt::CaseInsensitive) ||
                         text.contains(QLatin1String("Error"), Qt::CaseInsensitive) ||
                         text.contains(QLatin1String("\"error\""), Qt::CaseInsensitive);
    if (!isFault)
        return 1;
    if (fault)
        *fault = text.left(kFaultTextMax);
    return -2;
}

// Reached only when hasCustomResponseParser returns true. With the defaults the reply body is not
// examined and the HTTP status alone decides.
int NativePTZInterface::parseResponse(QString command, QString response, QString *fault)
{
    Q_UNUSED(command);
    return genericReplyCheck(response, fault);
}

bool NativePTZInterface::hasCustomResponseParser()
{
    return false;
}

// Emits the completion signals with status 0 before the calling method returns, so listeners hear
// of the refusal although no job was queued. requestFinished is left alone for the same reason.
// messageForm needs a %1 for the driver name.
void NativePTZInterface::reportUnsupported(const QString &messageForm, const QString &command)
{
    const QString message = messageForm.arg(driverName);
    logMessage(QStringLiteral("[WARN] ") + message);
    emit send_request_finished(0);
    emit send_request_finished_ex(0, command, message);
}

// The return value is -1 while the signals carry 0; the action goes into the command name, so
// "goto" is reported as "Preset:goto".
int NativePTZInterface::do_Preset(QString action, QString token, QString name)
{
    Q_UNUSED(token);
    Q_UNUSED(name);
    reportUnsupported(QStringLiteral("Presets not supported by %1 driver"), QStringLiteral("Preset:%1").arg(action));
    return -1;
}

// The capability queries default to false, so a driver has to override each one it supports.
bool NativePTZInterface::hasPtz()
{
    return false;
}

bool NativePTZInterface::hasImaging()
{
    return false;
}

bool NativePTZInterface::supportsFocus()
{
    return false;
}

// Unlike an unsupported preset, this also emits status_message with -2. The constant false lets
// the focus methods return the call directly.
bool NativePTZInterface::unsupportedFocus(const QString &messageForm, const QString &command)
{
    reportUnsupported(messageForm, command);
    emit status_message(-2, command, messageForm.arg(driverName), driverName);
    return false;
}

bool NativePTZInterface::setFocusMode(int mode)
{
    Q_UNUSED(mode);
    return unsupportedFocus(QStringLiteral("Focus mode not supported by %1 driver"), QStringLiteral("Focus:SetMode"));
}

bool NativePTZInterface::focusOnePush()
{
    return unsupportedFocus(QStringLiteral("Focus one-push not supported by %1 driver"),
                            QStringLiteral("Focus:OnePush"));
}

bool NativePTZInterface::focusContinuous(int direction, float speed)
{
    Q_UNUSED(direction);
    Q_UNUSED(speed);
    return unsupportedFocus(QStringLiteral("Continuous focus not supported by %1 driver"),
                            QStringLiteral("Focus:Continuous"));
}

bool NativePTZInterface::focusStop()
{
    return unsupportedFocus(QStringLiteral("Focus stop not supported by %1 driver"), QStringLiteral("Focus:Stop"));
}

bool NativePTZInterface::focusStep(int direction, float step)
{
    Q_UNUSED(direction);
    Q_UNUSED(step);
    return unsupportedFocus(QStringLiteral("Focus step not supported by %1 driver"), QStringLiteral("Focus:Step"));
}

bool NativePTZInterface::getFocusStatus()
{
    return unsupportedFocus(QStringLiteral("Focus status not supported by %1 driver"),
                            QStringLiteral("Focus:GetStatus"));
}

// error may be null; the cache is ignored and the driver's state stays as it was.
bool NativePTZInterface::loadProbeCache(QJsonObject cache, QString *error)
{
    Q_UNUSED(cache);
    if (error)
        *error = QStringLiteral("Probe cache not supported for this driver");
    return false;
}

QJsonObject NativePTZInterface::exportProbeCache()
{
    return {};
}
