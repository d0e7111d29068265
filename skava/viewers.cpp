/*
 * Shared helpers for the single viewers: factories for the grid, video player and slideshow, the
 * list a viewer steps through, the opening size and centred position, and swapping a viewer for a
 * grid. The swap hides the viewer and schedules its deletion at once but builds the grid on a 50
 * ms timer, with a QuitHold carried by the timer's callback so the application does not quit in
 * the gap between the two windows.
 */
#include "skava/viewers.h"

#include "skava/button_bar.h"
#include "skava/config.h"
#include "skava/grid_view.h"
#include "skava/log.h"
#include "skava/resizable.h"
#include "skava/slideshow.h"
#include "skava/utils.h"
#include "skava/media.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>

#include <memory>

namespace skava {

const char* const VIEWER_MENU_STYLE =
    "QMenu { background: #1a1a2e; color: #e0e0e0; border: 1px solid #333; padding: 4px; }"
    "QMenu::item:selected { background: #16213e; }";

int grid_max_columns_setting() { return config().get_int("grid_max_columns", 4); }

GridView* _get_grid_view(const QStringList& file_paths, int max_columns) {
    return new GridView(file_paths, max_columns);
}

VideoWindow* _get_video_player(const QString& file_path, const QStringList& file_list, bool loop) {
    return make_video_player(file_path, file_list, loop);
}

SlideshowView* _get_slideshow_view(const QStringList& file_paths, int interval, const QString& order) {
    return new SlideshowView(file_paths, interval, order);
}

QString list_position_text(qsizetype count, int index) {
    // The zero-based index is shown plus one.
    return QStringLiteral("%1 files  |  %2/%1").arg(count).arg(index + 1);
}

ViewerList viewer_list_for(const QString& file_path, const QStringList& given,
                           const std::function<bool(QStringView)>& keep) {
    if (!given.isEmpty())
        return {given, std::max(0, int(given.indexOf(file_path)))};
    ViewerList list;
    for (const QString& path : get_media_files(parent_folder(file_path)))
        if (keep(path))
            list.files.append(path);
    // The listing spells paths as folder + name ("./a.jpg" is listed as "a.jpg").
    const QString listed = join_path(parent_folder(file_path), QFileInfo(file_path).fileName());
    list.index = std::max(0, int(list.files.indexOf(listed)));
    return list;
}

QStringList current_or_first(const QStringList& list, int index) {
    if (list.isEmpty())
        return {};
    return {index >= 0 && index < list.size() ? list[index] : list.first()};
}

QSize initial_viewer_size(QSize available_area) {
    // Each side is truncated: an area of 1920x1040 gives 1344x728.
    return {int(available_area.width() * 0.7), int(available_area.height() * 0.7)};
}

void size_viewer_to_screen(QWidget* window) {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->resize(initial_viewer_size(screen->availableGeometry().size()));
    center_on_primary_screen(window);
}

void center_on_primary_screen(QWidget* window) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // A 1344-wide window in a 1920-wide area at x 0 lands at 288; floor_div rounds down when the
    // window is larger, so a 1001-wide window in 1000 gets -1 rather than 0.
    window->move(floor_div(area.width() - window->width(), 2) + area.x(),
                 floor_div(area.height() - window->height(), 2) + area.y());
}

QuitHold::QuitHold() : _previous(QGuiApplication::quitOnLastWindowClosed()) {
    // Records the current setting before switching quitting off, so the destructor can put it
    // back.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

QuitHold::~QuitHold() {
    QGuiApplication::setQuitOnLastWindowClosed(_previous);
    // When quitting on last close was already off, nothing more is done.
    if (!_previous)
        return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        // Tool windows, popups, tooltips and widgets without WA_QuitOnClose do not keep the
        // program running; any other visible top-level window does.
        const bool counts = type != Qt::Tool && type != Qt::Popup && type != Qt::ToolTip &&
                            widget->testAttribute(Qt::WA_QuitOnClose);
        if (counts && widget->isVisible())
            return;
    }
    QCoreApplication::quit();
}

void replace_viewer_with_grid(QWidget* viewer, ResizeMixin* frame, const QStringList& files,
                              const QString& log_prefix) {
    const QString tag = log_prefix + QStringLiteral("CONVERT_TO_GRID");
    // Read before hiding, so the grid opens where the viewer was.
    const QRect geometry = viewer->geometry();
    // The grid belongs to no host; the viewer registry keeps the application
    // alive once it exists, and the hold until then.
    auto keep_running = std::make_shared<QuitHold>();
    qCInfo(lc).noquote() << tag + ": hiding window";
    if (frame->_btn_bar)
        frame->_btn_bar->hide();
    if (frame->_grab_handle)
        frame->_grab_handle->hide();
    viewer->hide();
    qCInfo(lc).noquote() << tag + ": window hidden, scheduling delete";
    viewer->deleteLater();

    // Scheduled on qApp rather than the viewer, so the callback still runs after the viewer is
    // deleted; the captured hold ends only when the callback itself is destroyed.
    QTimer::singleShot(50, qApp, [files, geometry, tag, keep_running] {
        qCInfo(lc).noquote() << tag + ": creating grid (deferred)";
        try {
            GridView* grid = _get_grid_view(files, grid_max_columns_setting());
            grid->setGeometry(geometry);
            grid->show();
            qCInfo(lc).noquote() << tag + ": grid shown";
        } catch (const std::exception& failure) {
            write_error_with_trace(tag + " CRASH: " + QString::fromLocal8Bit(failure.what()));
        }
    });
}

}  // namespace skava
