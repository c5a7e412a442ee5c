#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The program's single log sink. Components compose a finished line
// ("[INFO] Component :: operation :: details") and hand it here.

// Writes the text to Qt's debug stream when the log level is above 0.
void logMessage(const QString &text);
// Same for a UTF-8 C string; a null pointer gives an empty text.
void logText(const char *text);
// "[", tag, "] ", text through the debug stream.
void logTagged(const QString &tag, const QString &text);
void logReturnCodes(int code, const QString &errCode, const QString &errMessage);

// Installs messageHandler as Qt's message handler; returns the previous one.
QtMessageHandler installMessageHandler();
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// The text with passwords, tokens, keys and session ids masked.
QString redactSecrets(const QString &text);
// Path of the log file.
QString logFilePath();
