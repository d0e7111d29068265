/*
 * Sends the program's Qt log messages, crash reports and error traces to one append-only file in
 * the temporary folder. setup_log opens the file once and installs message_handler; shutdown_log
 * removes the handler and closes the file, and until setup or after shutdown every writer here
 * writes nothing because log_file is null. All normal writes go through append_line under
 * log_mutex and are flushed line by line. On Unix, install_crash_handler hooks fatal signals,
 * whose handler writes straight to log_fd without locking, and then lets the signal kill the
 * process.
 */
#include "skava/log.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTime>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#ifdef Q_OS_UNIX
#include <csignal>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace skava {

// The category is enabled from debug level up.
Q_LOGGING_CATEGORY(lc, "velmo_viewer", QtDebugMsg)

namespace {

std::mutex log_mutex;
QFile* log_file = nullptr;
// The signal handler reads this copy of the descriptor because it cannot take log_mutex.
volatile int log_fd = -1;  // for the fatal-signal handler, which may not lock

// Qt's critical level is logged as "ERROR" and fatal as "CRITICAL"; an unknown value falls back to
// "DEBUG".
const char* level_name(QtMsgType type) {
    switch (type) {
    case QtDebugMsg: return "DEBUG";
    case QtInfoMsg: return "INFO";
    case QtWarningMsg: return "WARNING";
    case QtCriticalMsg: return "ERROR";
    case QtFatalMsg: return "CRITICAL";
    }
    return "DEBUG";
}

bool is_own_category(const char* category) {
    return category && std::strcmp(category, "velmo_viewer") == 0;
}

// Each line is flushed at once so it survives a crash; callers must hold log_mutex.
void append_line(const QByteArray& line) {
    if (!log_file)
        return;
    log_file->write(line);
    log_file->write("\n", 1);
    log_file->flush();
}

void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Qt's own categories (image plugins and the rest) reach the log only as warnings and worse.
    if (!is_own_category(context.category) && (type == QtDebugMsg || type == QtInfoMsg))
        return;
    // A null or empty category is logged under "root".
    const char* logger = context.category && *context.category ? context.category : "root";
    const QByteArray line = format_record(type, logger, message).toUtf8();
    {
        std::lock_guard lock(log_mutex);
        append_line(line);
    }
    // The line is written and the lock released before aborting.
    if (type == QtFatalMsg)
        std::abort();
}

#ifdef Q_OS_UNIX
// Opens the log for appending without following a link at its name, creating
// it readable by its owner only, and keeps it only when it is a regular file
// of this user with no other names: the shared temporary folder lets other
// accounts plant a link or a file there.
int open_log_descriptor(const QByteArray& path) {
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    // A link count above 1 means the file has other names, which also rejects a planted hard link.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    return fd;
}
#endif

}  // namespace

QString log_file_path() { return QDir(QDir::tempPath()).filePath("velmo_viewer.log"); }

// A record looks like "14:03:07 ERROR root: disk full".
QString format_record(QtMsgType type, const char* logger, const QString& message) {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + u' ' +
           QLatin1String(level_name(type)) + u' ' + QLatin1String(logger) + QLatin1String(": ") + message;
}

bool setup_log() {
    std::lock_guard lock(log_mutex);
    // A second call returns true without reopening.
    if (log_file)
        return true;
    auto file = std::make_unique<QFile>();
#ifdef Q_OS_UNIX
    const int fd = open_log_descriptor(QFile::encodeName(log_file_path()));
    // The QFile owns the descriptor only once open succeeds; on failure it is closed here.
    if (fd < 0 || !file->open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
#else
    file->setFileName(log_file_path());
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
#endif
    log_file = file.release();
    // The raw handle is copied for the signal handler.
    log_fd = int(log_file->handle());
    qInstallMessageHandler(message_handler);
    return true;
}

void shutdown_log() {
    // The handler is removed before taking the lock because message_handler itself locks
    // log_mutex. Resetting log_fd before deleting the file keeps the signal handler off a closed
    // descriptor.
    qInstallMessageHandler(nullptr);
    std::lock_guard lock(log_mutex);
    log_fd = -1;
    delete log_file;
    log_file = nullptr;
}

void write_direct_line(const QString& line) {
    std::lock_guard lock(log_mutex);
    append_line(line.toUtf8());
}

namespace {

#ifdef Q_OS_UNIX
QStringList current_stack() {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    QStringList lines;
    if (char** symbols = ::backtrace_symbols(frames, count)) {
        // Frame 0 is current_stack itself and is skipped; at most 64 frames are taken.
        for (int i = 1; i < count; ++i)
            lines.append(QStringLiteral("  ") + QString::fromLocal8Bit(symbols[i]));
        std::free(symbols);
    }
    return lines;
}

void write_raw(int fd, const char* text) {
    if (::write(fd, text, std::strlen(text)) < 0)
        return;
}

void on_fatal_signal(int signal_number) {
    const int fd = log_fd;
    if (fd >= 0) {
        char line[64];
        std::snprintf(line, sizeof line, "CRASH: fatal signal %d\n", signal_number);
        write_raw(fd, line);
        void* frames[64];
        ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), fd);
        write_raw(fd, "\n");
    }
    // Restoring the default action and raising again ends the process with the original signal.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}
#else
QStringList current_stack() { return {}; }
#endif

}  // namespace

void write_crash(const QString& message) {
    QStringList lines{QStringLiteral("CRASH: ") + message};
    lines += current_stack();
    lines.append(QString());
    // The stack is gathered before locking; the trailing empty line separates this report from the
    // next record.
    std::lock_guard lock(log_mutex);
    for (const QString& line : lines)
        append_line(line.toUtf8());
}

void write_error_with_trace(const QString& message) {
    qCCritical(lc).noquote() << message;
    const QStringList trace = current_stack();
    // The lock is taken only after qCCritical returns, since that call locks log_mutex in
    // message_handler and the mutex is not recursive.
    std::lock_guard lock(log_mutex);
    for (const QString& line : trace)
        append_line(line.toUtf8());
}

void install_crash_handler() {
#ifdef Q_OS_UNIX
    // SIGABRT is hooked too, so the abort after a fatal message also writes a backtrace.
    for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(signal_number, on_fatal_signal);
#endif
}

}  // namespace skava
