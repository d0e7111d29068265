#pragma once
// Where hosts and viewers get the windows that are built on demand (the grid
// now; the video player and the slideshow later), so that how they are
// loaded can change in one place without touching the callers.

#include <QSize>
#include <QStringList>

#include <functional>

class QWidget;

namespace skava {

class GridView;
class ResizeMixin;
class SlideshowView;
class VideoWindow;

// The column limit for a new grid: the setting grid_max_columns (4 when absent).
int grid_max_columns_setting();

// A new, hidden grid over the given files.
GridView* _get_grid_view(const QStringList& file_paths, int max_columns);

// A new, hidden video player (a VideoPlayer, playing muted) for a file and
// its list; null when videos cannot play here (the media library is missing).
VideoWindow* _get_video_player(const QString& file_path, const QStringList& file_list, bool loop = true);

// A new full-screen slideshow over the given files.
SlideshowView* _get_slideshow_view(const QStringList& file_paths, int interval, const QString& order);

// --- What the single viewers (pictures, videos) share -------------------------

// The style of the viewers' context menus.
extern const char* const VIEWER_MENU_STYLE;

// The disabled information item of a viewer's menu: "12 files  |  3/12".
QString list_position_text(qsizetype count, int index);

// The list a viewer steps through and the opened file's place in it: the
// given list unchanged when there is one, else the folder's media files that
// pass the filter.
struct ViewerList {
    QStringList files;
    int index = 0;
};
ViewerList viewer_list_for(const QString& file_path, const QStringList& given,
                           const std::function<bool(QStringView)>& keep);

// A single viewer's contribution to a merge: its current file, or the list's
// first when the index lies outside; nothing for an empty list.
QStringList current_or_first(const QStringList& list, int index);

// Sizes a viewer to 70% of the primary screen's available area and centres it there.
void size_viewer_to_screen(QWidget* window);
// The size a viewer opens at on a screen with this free area.
QSize initial_viewer_size(QSize available_area);
void center_on_primary_screen(QWidget* window);

// Keeps Qt from quitting while a window is replaced by one built a moment
// later (a merge closes both of its windows before the grid exists). When the
// hold ends and no window is open after all, the program ends as it would have.
class QuitHold {
public:
    QuitHold();
    ~QuitHold();
    QuitHold(const QuitHold&) = delete;
    QuitHold& operator=(const QuitHold&) = delete;

private:
    bool _previous;
};

// Replaces a single viewer by a grid of the given files at the viewer's place:
// the viewer is hidden and deleted at once, the grid built 50 ms later. Log
// lines carry the given prefix ("" or "VIDEO ").
void replace_viewer_with_grid(QWidget* viewer, ResizeMixin* frame, const QStringList& files,
                              const QString& log_prefix);

}  // namespace skava
