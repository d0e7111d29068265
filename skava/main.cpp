/*
 * Starts the program. main starts the timer, loads the settings, opens the log with its crash
 * handler, and calls run inside a catch-all that turns an escaping exception into a CRASH entry
 * and exit status 1. run logs the launch and keeps the arguments that name existing media files.
 * With files, it first tries _try_send_to_existing and ends if that succeeds; with exactly one
 * file, it starts decoding early, before QApplication exists. It then opens either a QuickHost
 * with the viewers or the launcher, pairs either one with an IPCServer, and runs the event loop.
 */
#include "skava/main.h"

#include "skava/config.h"
#include "skava/image_decode.h"
#include "skava/ipc.h"
#include "skava/launcher.h"
#include "skava/log.h"
#include "skava/quick_host.h"
#include "skava/style.h"
#include "skava/utils.h"
#include "skava/viewers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIcon>

#include <exception>
#include <memory>

#ifndef VELMO_DATA_DIR
#define VELMO_DATA_DIR ""
#endif
#ifndef VELMO_DATA_DIR_FROM_BIN
#define VELMO_DATA_DIR_FROM_BIN ""
#endif

namespace skava {

namespace {

// Started first thing in main, so every TIMING line reports seconds since the process began its
// own code.
QElapsedTimer start_mark;

// The screen size assumed for the early decode, because no QScreen can be asked before
// QApplication exists.
constexpr QSize LIKELY_SCREEN_AREA(1920, 1080);

void write_timing(const char* what) {
    // nsecsElapsed divided by 1e9 gives seconds, printed to three decimals; for example,
    // 1234567890 ns prints as 1.235s.
    write_direct_line(QString::asprintf("TIMING: %s at %.3fs", what, start_mark.nsecsElapsed() / 1e9));
}

// Both tests must pass: is_media accepts the name, and the path is an existing regular file, so a
// folder with a media-like name is refused.
bool is_existing_media_file(const QString& path) { return is_media(path) && QFileInfo(path).isFile(); }

// Decodes every argv entry with the file-name encoding, including argv[0], the program path.
QStringList process_arguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    return arguments;
}

int run(int argc, char** argv) {
    const QStringList arguments = process_arguments(argc, argv);
    // The empty line separates this start's entries from earlier starts in the appended log.
    write_direct_line(QString());
    write_direct_line("--- Launch: " + format_path_list(arguments));
    write_timing("imports done");

    // mid(1) drops the program path, which parse_cli_files expects to be absent.
    const QStringList files = parse_cli_files(arguments.mid(1));
    write_direct_line("cli_files: " + format_path_list(files));
    write_timing("cli parse");
    // A handoff is tried only when there is something to send; after a successful one, this
    // process returns 0 without ever creating QApplication.
    if (!files.isEmpty() && _try_send_to_existing(files)) {
        write_direct_line("Handed off to existing instance");
        return 0;
    }

    // Only for exactly one file; a start with several files opens a grid and decodes nothing
    // early.
    if (files.size() == 1) {
        // The screen is not known before the application object: guess the
        // most common one. A larger screen decodes again, at its size.
        start_early_decode(files.first(), initial_viewer_size(LIKELY_SCREEN_AREA));
    }

    // Set before QApplication is constructed, because Qt reads this variable at construction.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velmo Viewer");
    QGuiApplication::setDesktopFileName("velmo-viewer");  // packaging/velmo-viewer.desktop
    app.setStyleSheet(DARK_STYLE);
    // A std::jthread joins when destroyed, so run waits for this warm-up thread when it returns
    // after the event loop.
    const std::jthread font_warm_up = warm_up_symbol_fonts();
    // When no icon is found, Qt's default window icon stays.
    if (const QString icon = find_icon_path(QCoreApplication::applicationDirPath()); !icon.isEmpty())
        QApplication::setWindowIcon(QIcon(icon));

    // Declared outside the branches so that whichever is made lives through the event loop until
    // run returns.
    std::unique_ptr<IPCServer> listener;
    std::unique_ptr<LauncherWindow> launcher;
    if (!files.isEmpty()) {
        write_direct_line("FAST PATH: Opening viewer for: " + format_path_list(files));
        write_timing("pre-viewer");
        // Parented to app, so the host lives as long as the application object and is among its
        // children, where the home button looks for show_launcher.
        auto* host = new QuickHost(&app);
        listener = std::make_unique<IPCServer>(host);
        // One file opens a single viewer with no sibling list; several files open together in one
        // grid.
        if (files.size() == 1)
            host->_open_single(files.first());
        else
            host->_open_as_grid(files);
        write_timing("viewer shown");
    } else {
        write_direct_line("Showing launcher");
        launcher = std::make_unique<LauncherWindow>();
        listener = std::make_unique<IPCServer>(launcher.get());
        launcher->show();
    }
    // listener was set in both branches, so it is never null here.
    const int status = QApplication::exec();
    listener->stop();
    return status;
}

}  // namespace

// Each argument is tested on its own first; the joined form is tried only when none passed.
// Example: {"/tmp/my", "photo.jpg"} both fail, but if "/tmp/my photo.jpg" exists, that single path
// is returned.
QStringList parse_cli_files(const QStringList& arguments) {
    QStringList accepted;
    for (const QString& argument : arguments)
        if (is_existing_media_file(argument))
            accepted.append(argument);
    if (accepted.isEmpty() && !arguments.isEmpty()) {
        // A path with blanks may reach us split into several arguments.
        const QString joined = arguments.join(u' ');
        if (is_existing_media_file(joined))
            accepted.append(joined);
    }
    return accepted;
}

// Example: {"a b", "c"} becomes ['a b', 'c'], and an empty list becomes []; quotes inside a path
// are not escaped.
QString format_path_list(const QStringList& paths) {
    QStringList quoted;
    for (const QString& path : paths)
        quoted.append(u'\'' + path + u'\'');
    return u'[' + quoted.join(QLatin1String(", ")) + u']';
}

QString find_icon_path(const QString& application_dir) {
    // Beside the executable (the build tree), then the installed data folder
    // as seen from the executable (a package installs under its own prefix),
    // then the configured one.
    const QString from_bin = QStringLiteral(VELMO_DATA_DIR_FROM_BIN);
    // A relative folder joined to the executable's folder; when the build defines none it stays
    // empty and is skipped below.
    const QString installed = from_bin.isEmpty() ? QString() : QDir(application_dir).filePath(from_bin);
    // The first folder holding skava.ico wins; empty entries, such as an unset VELMO_DATA_DIR, are
    // skipped.
    for (const QString& folder : {application_dir, installed, QStringLiteral(VELMO_DATA_DIR)}) {
        if (folder.isEmpty())
            continue;
        const QString candidate = QDir(folder).filePath("skava.ico");
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

int main(int argc, char** argv) {
    start_mark.start();
    config();  // the settings load before anything else
    // The crash handler is installed only when the log opened, since crash entries are written
    // there.
    if (setup_log())
        install_crash_handler();
    // Only exceptions escaping run reach these handlers; each writes a CRASH entry and the process
    // returns 1.
    try {
        return run(argc, argv);
    } catch (const std::exception& failure) {
        write_crash(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        write_crash("unknown failure");
    }
    return 1;
}

}  // namespace skava
