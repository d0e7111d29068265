#pragma once
// The diagnostic log: "velmo_viewer.log" in the temporary folder, appended to
// by every start. Records go through the logging category velmo_viewer and
// are written one per line as "HH:MM:SS LEVEL logger: message", flushed at
// once; start-up also writes direct lines without time or level.

#include <QLoggingCategory>
#include <QString>

namespace skava {

Q_DECLARE_LOGGING_CATEGORY(lc)

// Path of the log file in the temporary folder.
QString log_file_path();

// Opens the log and installs the message handler. The log is opened only if
// it is (or becomes) a regular file owned by the running user, reached
// without following a link; otherwise the program runs without a log and
// this returns false.
bool setup_log();

// Closes the log and restores Qt's default handler (used by tests).
void shutdown_log();

// Appends one direct line (no time, no level) to the log.
void write_direct_line(const QString& line);

// Writes "CRASH: {message}", the current call stack and an empty line.
void write_crash(const QString& message);

// Writes an ERROR record followed by the current call stack on the next lines.
void write_error_with_trace(const QString& message);

// Makes fatal signals (a segmentation fault, an abort) write a CRASH entry
// with the stack before the process ends.
void install_crash_handler();

// The record form of one message, as written to the log.
QString format_record(QtMsgType type, const char* logger, const QString& message);

}  // namespace skava
