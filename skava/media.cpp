/*
 * Loads the video playback code on first demand and hands out its two factories. media_library
 * builds one MediaLibrary on its first call, through load_media_library. On Unix that first looks
 * both entry points up in the running process; otherwise it tries each path from library_paths
 * with QLibrary and keeps the first that provides both. make_media_playback and make_video_player
 * call through the stored pointers, and they return null when loading failed. A failed load is
 * never retried, so every later call also returns null.
 */
#include "skava/media.h"

#include "skava/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#ifdef Q_OS_UNIX
#include <dlfcn.h>
#endif

#ifndef VELMO_MEDIA_LIBRARY
#define VELMO_MEDIA_LIBRARY ""
#endif
#ifndef VELMO_MEDIA_DIR_FROM_BIN
#define VELMO_MEDIA_DIR_FROM_BIN ""
#endif

namespace skava {

namespace {

using MakePlayback = MediaPlayback* (*)(QWidget*);
using MakePlayer = VideoWindow* (*)(const QString&, const QStringList&, bool);

// The exported names looked up; both must resolve for a library to count.
constexpr const char* MAKE_PLAYBACK = "velmo_media_make_playback";
constexpr const char* MAKE_PLAYER = "velmo_media_make_video_player";

struct MediaLibrary {
    MakePlayback make_playback = nullptr;
    MakePlayer make_player = nullptr;

    // A library that provides only one of the two entry points counts as not loaded.
    bool complete() const { return make_playback && make_player; }
};

// Beside the executable (the build tree), then the installed library folder
// as seen from the executable.
QStringList library_paths() {
    const QString name = QStringLiteral(VELMO_MEDIA_LIBRARY);
    const QDir executable_dir(QCoreApplication::applicationDirPath());
    QStringList paths{executable_dir.filePath(name)};
    // Added only when the build set a relative install folder. cleanPath folds the ../ parts: for
    // example, /opt/x/bin with ../lib and the name gives /opt/x/lib/name.
    if (const QString installed = QStringLiteral(VELMO_MEDIA_DIR_FROM_BIN); !installed.isEmpty())
        paths.append(QDir::cleanPath(executable_dir.filePath(installed) + u'/' + name));
    return paths;
}

MediaLibrary load_media_library() {
    MediaLibrary library;
#ifdef Q_OS_UNIX
    // A program linked with the library already (the test suites) uses that copy.
    library.make_playback = reinterpret_cast<MakePlayback>(dlsym(RTLD_DEFAULT, MAKE_PLAYBACK));
    // RTLD_DEFAULT searches what the process has already loaded, so no file is opened here.
    library.make_player = reinterpret_cast<MakePlayer>(dlsym(RTLD_DEFAULT, MAKE_PLAYER));
    if (library.complete())
        return library;
#endif
    // Each failed path's reason is collected for the single warning below.
    QStringList failures;
    for (const QString& path : library_paths()) {
        QLibrary candidate(path);
        // Every symbol resolved now: a library that does not fit fails here, not at a call.
        candidate.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        // A load failure, such as a missing file or an unresolvable symbol, moves on to the next
        // path.
        if (!candidate.load()) {
            failures.append(candidate.errorString());
            continue;
        }
        // The QLibrary object goes out of scope after this, but QLibrary does not unload a library
        // when destroyed, so the resolved pointers stay usable.
        library.make_playback = reinterpret_cast<MakePlayback>(candidate.resolve(MAKE_PLAYBACK));
        library.make_player = reinterpret_cast<MakePlayer>(candidate.resolve(MAKE_PLAYER));
        if (library.complete()) {
            qCDebug(lc).noquote() << "MEDIA: loaded " + path;
            return library;
        }
        // The file loaded but lacks an entry point; the next path overwrites both pointers, or the
        // empty return below clears them.
        failures.append(path + QStringLiteral(": not the media library"));
    }
    qCWarning(lc).noquote() << "MEDIA: videos cannot play, the media library did not load: " + failures.join("; ");
    // An empty MediaLibrary has both pointers null, so complete() is false for good.
    return {};
}

const MediaLibrary& media_library() {
    // A function-local static, initialised once and thread-safely on the first call; its result,
    // success or failure, is kept.
    static const MediaLibrary library = load_media_library();
    return library;
}

}  // namespace

MediaPlayback* make_media_playback(QWidget* parent) {
    const MediaLibrary& library = media_library();
    // Null when the library is missing; every caller must check.
    return library.complete() ? library.make_playback(parent) : nullptr;
}

VideoWindow* make_video_player(const QString& file_path, const QStringList& file_list, bool loop) {
    const MediaLibrary& library = media_library();
    return library.complete() ? library.make_player(file_path, file_list, loop) : nullptr;
}

}  // namespace skava
