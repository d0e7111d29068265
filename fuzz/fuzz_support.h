#pragma once
// What the fuzz targets share: the Qt application object, made once (the
// image decoders need one); Qt's own messages silenced (broken inputs make the
// decoders chatty, and printing would cost more than decoding); a scratch
// folder; and a check that aborts, so that a broken property shows as a crash.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                         \
    do {                                                                                              \
        if (!(condition)) {                                                                           \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);        \
            std::abort();                                                                             \
        }                                                                                             \
    } while (false)

namespace fuzz {

inline void ignore_message(QtMsgType, const QMessageLogContext&, const QString&) {}

// The application object on the offscreen platform, made at the first call.
inline void start_qt(char* program) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(ignore_message);
    static int argc = 1;
    static char* argv[] = {program, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);  // lives until the process ends
    Q_UNUSED(app);
}

// A folder of this run's own below the temporary folder, removed at exit.
inline const QString& scratch() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/velmo-fuzz-XXXXXX"));
    static const QString path = dir.path();
    FUZZ_CHECK(dir.isValid());
    return path;
}

inline QByteArray bytes_of(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

}  // namespace fuzz
