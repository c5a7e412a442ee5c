#include "app/base/Logging.h"

#include "app/base/Http_singleton.h"
#include "app/base/LogLevel.h"
#include "app/base/UserFolder.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr qint64 kFloodWindowNs = qint64(kLogFloodWindowSeconds) * 1000000000;

struct FileCloser
{
    void operator()(FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Process-wide state of the log file and of the anti-flood window. Created on
// the first message and never released: messages may still arrive while
// static objects are being destroyed at exit.
struct LogState
{
    QMutex mutex;
    // Everything below is guarded by mutex.
    QByteArray path; // in the file system's encoding
    FilePtr file;
    bool openAttempted = false;
    qint64 size = 0;
    qint64 windowStartNs = 0;
    int writtenInWindow = 0;
    int withheld = 0;
};

LogState &logState()
{
    static LogState *state = new LogState;
    return *state;
}

std::atomic<LogClock> g_clock{nullptr};

qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 monotonicNowNs()
{
    const LogClock clock = g_clock.load();
    return clock ? clock() : steadyNowNs();
}

FilePtr openLogFileAppend(const QByteArray &path)
{
    return FilePtr(std::fopen(path.constData(), "ab"));
}

FilePtr openLogFileTruncate(const QByteArray &path)
{
    return FilePtr(std::fopen(path.constData(), "wb"));
}

// Caller holds the mutex.
void openLogFileOnce(LogState &s)
{
    if (s.openAttempted)
        return;
    s.openAttempted = true;
    const QString path = logFilePath();
    if (path.isEmpty())
        return;
    s.path = QFile::encodeName(path);
    s.file = openLogFileAppend(s.path);
    if (!s.file)
        return;
    std::fseek(s.file.get(), 0, SEEK_END);
    const long position = std::ftell(s.file.get());
    s.size = position > 0 ? position : 0;
}

// Caller holds the mutex. Emptied rather than rotated: the line that crosses
// the limit goes with everything before it.
void appendLogLine(LogState &s, const QByteArray &line)
{
    if (!s.file)
        return;
    std::fwrite(line.constData(), 1, size_t(line.size()), s.file.get());
    std::fputc('\n', s.file.get());
    std::fflush(s.file.get());
    s.size += line.size() + 1;
    if (s.size <= kLogFileMaxBytes)
        return;
    s.file.reset();
    s.size = 0;
    if (!openLogFileTruncate(s.path))
        return;
    s.file = openLogFileAppend(s.path);
}

QString typePart(QtMsgType type, const QString &category, const QString &text)
{
    switch (type) {
    case QtDebugMsg:
        return "{Debug} " + text;
    case QtWarningMsg:
        if (category == QLatin1String("default"))
            return "{Warning} " + text;
        return "{Warning} [" + category + "] " + text;
    case QtCriticalMsg:
        return "{Critical} " + text;
    case QtFatalMsg:
        return "{Fatal} " + text;
    default:
        return text;
    }
}

void writeToStderr(const QByteArray &line)
{
    QByteArray out = line;
    out.append('\n');
    std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
    std::fflush(stderr);
}

struct Mask
{
    QStringList triggers;
    QRegularExpression pattern;
    QString replacement;
};

Mask makeMask(QStringList triggers, const QString &pattern, const QString &replacement)
{
    Mask m{std::move(triggers), QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption), replacement};
    m.pattern.optimize();
    return m;
}

bool containsAny(const QString &text, const QStringList &words)
{
    for (const QString &w : words) {
        if (text.contains(w, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString applyMasks(QString text, const std::array<Mask, 4> &masks)
{
    for (const Mask &m : masks)
        text.replace(m.pattern, m.replacement);
    return text;
}

// The four expressions of the log format; one trigger list for all four.
const std::array<Mask, 4> &secretMasks()
{
    static const QStringList triggers{"key=",      "password",    "passwd", "pwd",       "pass64",  "session",
                                      "phpsessid", "ztvpndomain", "token",  "ztaccount", "userkey", "secret"};
    static const std::array<Mask, 4> masks{
        makeMask(
            triggers,
            R"(\\?"([A-Za-z0-9_]*(?:password|passwd|pwd|pass64|sessionid|session_id|session_auto_key|auto_key|token|secret)[A-Za-z0-9_]*)\\?"\s*:\s*\\?"[^"\\]*\\?")",
            R"("\1":"***")"),
        makeMask(
            triggers,
            R"(([?&](?:key|userkey|ztaccount64|ztaccount|password|password64|session_auto_key|auto_key|token|auth|pwd|passwd|phpsessid|ztvpndomain)=)[^&"\s\\]+)",
            R"(\1***)"),
        makeMask(triggers, R"(\b(session[ _]?id|session_auto_key|phpsessid)\b([\s:=]+)([A-Za-z0-9]{12,}))",
                 R"(\1\2***)"),
        makeMask(triggers,
                 R"((userkey|user_pass64|pass64|user_password|ztaccount64)\b(.{0,16}?)\b([A-Za-z0-9+/=_-]{16,}))",
                 R"(\1\2***)"),
    };
    return masks;
}

// Further secrets in the clear that the four expressions leave: HTTP
// authorisation values, the "auth=" query value without another trigger
// word, and the password of a "scheme://user:password@host" address. Each has
// its own trigger so that plain lines still skip every expression.
const std::array<Mask, 4> &credentialMasks()
{
    static const std::array<Mask, 4> masks{
        // The credential alone: it ends at a blank, a comma, a quote or the
        // backslash of an escaped line end, so the rest of the line stays.
        makeMask({"authorization"}, R"((\bauthorization\s*:\s*(?:[A-Za-z]+\s+)?)[^\s,"\\]+)", R"(\1***)"),
        makeMask({"x-auth-token"}, R"((\bx-auth-token\s*:\s*)(?:\\"|[^"\\\s,;])+)", R"(\1***)"),
        makeMask({"auth="}, R"(([?&]auth=)[^&"\s\\]+)", R"(\1***)"),
        makeMask({"://"}, R"((\b[a-z][a-z0-9+.-]*://[^\s/:@"\\]*:)[^\s/@"\\]+@)", R"(\1***@)"),
    };
    return masks;
}

} // namespace

void logMessage(const QString &text)
{
    if (logLevel()->get() <= 0)
        return;
    QMessageLogger().debug() << text;
}

void logText(const char *text)
{
    logMessage(text ? QString::fromUtf8(text) : QString());
}

void logTagged(const QString &tag, const QString &text)
{
    if (logLevel()->get() <= 0)
        return;
    QMessageLogger().debug() << "[" << tag << "] " << text;
}

void logReturnCodes(int code, const QString &errCode, const QString &errMessage)
{
    logTagged("ERROR", QString("ztreturncode=%1 zterrcode=%2 zterrmesg=%3").arg(code).arg(errCode, errMessage));
}

QtMessageHandler installMessageHandler()
{
    return qInstallMessageHandler(messageHandler);
}

QString redactSecrets(const QString &text)
{
    QString out = text;
    const auto &secrets = secretMasks();
    if (containsAny(out, secrets.front().triggers))
        out = applyMasks(out, secrets);
    for (const Mask &m : credentialMasks()) {
        if (containsAny(out, m.triggers))
            out.replace(m.pattern, m.replacement);
    }
    return out;
}

QString logFolderPath()
{
    const Http_singleton *context = Http_singleton::instance();
    if (context->customLimitsEnabled() && !context->customLogFolder().isNull())
        return context->customLogFolder();
    return userFolderPath();
}

QString logFilePath()
{
    return logFolderPath() + "/" + Http_singleton::instance()->logFileName();
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogState &s = logState();
    const QString dateText = QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm:ss.zzz");
    const QString category =
        context.category && *context.category ? QString::fromUtf8(context.category) : QStringLiteral("default");
    const bool warning = type == QtWarningMsg;
    const QByteArray line = ("[" + dateText + "] " + typePart(type, category, redactSecrets(message))).toUtf8();
    writeToStderr(line);

    QMutexLocker lock(&s.mutex);
    openLogFileOnce(s);
    if (!s.file)
        return;
    if (warning && category == QLatin1String("js"))
        return;
    if (!warning && s.withheld == 0) {
        appendLogLine(s, line);
        return;
    }
    const qint64 now = monotonicNowNs();
    if (now - s.windowStartNs >= kFloodWindowNs) {
        if (s.withheld > 0) {
            const QString summary =
                QString("[%1] {Warning} [ztlog] %2 warnings Qt non écrits dans le fichier (anti-flood : %3 max / %4 s)")
                    .arg(dateText)
                    .arg(s.withheld)
                    .arg(kLogFloodMaxWarnings)
                    .arg(kLogFloodWindowSeconds);
            appendLogLine(s, summary.toUtf8());
        }
        s.windowStartNs = now;
        s.writtenInWindow = 0;
        s.withheld = 0;
    }
    if (!warning) {
        appendLogLine(s, line);
        return;
    }
    if (s.writtenInWindow < kLogFloodMaxWarnings) {
        ++s.writtenInWindow;
        appendLogLine(s, line);
        return;
    }
    ++s.withheld;
}

void setLogClockForTests(LogClock clock)
{
    g_clock.store(clock);
}

void resetLogStateForTests()
{
    LogState &s = logState();
    QMutexLocker lock(&s.mutex);
    s.file.reset();
    s.path.clear();
    s.openAttempted = false;
    s.size = 0;
    s.windowStartNs = 0;
    s.writtenInWindow = 0;
    s.withheld = 0;
}
