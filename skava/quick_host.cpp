/*
 * Opens command-line files without the launcher and creates the launcher only when it is needed.
 * _open_single makes an ImageViewer or a video player, and _open_as_grid makes a GridView; every
 * window goes through _track_window. An image viewer's slideshow or grid request reaches
 * _promote_to_launcher, which builds the launcher through _ensure_launcher and passes the viewer
 * on. show_launcher makes the same build and brings the launcher forward.
 */
#include "skava/quick_host.h"

#include "skava/grid_view.h"
#include "skava/image_viewer.h"
#include "skava/launcher.h"
#include "skava/log.h"
#include "skava/media.h"
#include "skava/utils.h"
#include "skava/viewers.h"

#include <QTimer>

namespace skava {

// The BossKey is a child of the host and lives as long as it does.
QuickHost::QuickHost(QObject* parent) : QObject(parent) { _boss_key = new BossKey(this); }

bool QuickHost::launcher_visible() const { return _launcher && _launcher->isVisible(); }

void QuickHost::_open_single(const QString& file_path, const QStringList& file_list) {
    // A path that is neither an image nor a video opens nothing.
    if (is_image(file_path)) {
        auto* viewer = new ImageViewer(file_path, file_list);
        // The host is the context object, so these connections end if the host is destroyed; the
        // captured viewer tells the launcher which window asked.
        connect(viewer, &ImageViewer::request_slideshow, this,
                [this, viewer] { _promote_to_launcher("slideshow", viewer); });
        connect(viewer, &ImageViewer::request_grid, this, [this, viewer] { _promote_to_launcher("grid", viewer); });
        _track_window(viewer);
        viewer->show();
    } else if (is_video(file_path)) {
        VideoWindow* player = _get_video_player(file_path, file_list, /*loop=*/true);
        if (!player) {
            // No video playback here (logged): a start-up with nothing to show ends.
            QTimer::singleShot(QUIT_CHECK_DELAY_MS, this, [this] { _maybe_quit(); });
            return;
        }
        _track_window(player);
        player->show();
    }
}

void QuickHost::_open_as_grid(const QStringList& files) {
    // The column limit comes from the settings.
    GridView* grid = _get_grid_view(files, grid_max_columns_setting());
    _track_window(grid);
    grid->show();
}

LauncherWindow* QuickHost::_ensure_launcher() {
    if (!_launcher) {
        // Built hidden. The windows tracked so far are handed over once, so the
        // launcher's boss key hides them too; they keep reporting to this host.
        _launcher = new LauncherWindow;
        // Entries of windows already destroyed are null QPointers and are skipped.
        for (const QPointer<QWidget>& window : _viewers)
            if (window)
                _launcher->_adopt_window(window);
    }
    return _launcher;
}

void QuickHost::_promote_to_launcher(const QString& action, ImageViewer* viewer) {
    LauncherWindow* launcher = _ensure_launcher();
    // Any other action string does nothing, although the launcher has already been built.
    if (action == QLatin1String("grid"))
        launcher->_open_grid_from_viewer(viewer);
    else if (action == QLatin1String("slideshow"))
        launcher->_start_slideshow_from_viewer(viewer);
}

void QuickHost::show_launcher() {
    LauncherWindow* launcher = _ensure_launcher();
    launcher->show();
    launcher->raise();
    launcher->activateWindow();
}

}  // namespace skava
