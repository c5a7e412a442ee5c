#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The program's single log sink. Components compose a finished line
// ("[INFO] Component :: operation :: details") and hand it here; it travels
// through Qt's message system to messageHandler, which dates it, masks
// secrets, writes it to standard error and appends it to the log file
// ("ztlogfile.log" in the per-user folder).

// Writes the text to Qt's debug stream when the log level is above 0.
void logMessage(const QString &text);
// Same for a UTF-8 C string; a null pointer gives an empty text.
void logText(const char *text);
// "[", tag, "] ", text through the debug stream (each piece quoted by it).
void logTagged(const QString &tag, const QString &text);
// "ztreturncode=... zterrcode=... zterrmesg=..." tagged "ERROR".
void logReturnCodes(int code, const QString &errCode, const QString &errMessage);

// Installs messageHandler as Qt's message handler; returns the previous one.
QtMessageHandler installMessageHandler();
// Safe to call from any thread.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// The text with passwords, tokens, keys, session ids, authorisation header
// values and the passwords of user:password@ addresses masked by "***".
QString redactSecrets(const QString &text);
// Path of the log file: the custom log folder when the application context
// enables it, otherwise the per-user folder.
QString logFilePath();
// Folder of the log file: the custom log folder when the context says so,
// else the per-user folder. Other diagnostics files go beside it.
QString logFolderPath();

// Warnings of Qt beyond this many in one window are kept out of the file.
constexpr int kLogFloodMaxWarnings = 20;
constexpr int kLogFloodWindowSeconds = 60;
// The log file is emptied once it passes this size.
constexpr qint64 kLogFileMaxBytes = 15000000;

// For tests: the monotonic clock of the anti-flood window, in nanoseconds
// (nullptr: the steady clock), and a reset of the file and anti-flood state
// so that the next message opens the log file again.
using LogClock = qint64 (*)();
void setLogClockForTests(LogClock clock);
void resetLogStateForTests();
