#pragma once
// The frame shared by the borderless viewer windows (image viewer, video
// player, grid): resizing at the edges, moving by the top strip, the floating
// button bar and grab handle, refitting after a move to another screen, and
// the registry of open viewer windows.
//
// A frame window derives from QWidget and ResizeMixin and takes part through
// the frame protocol: _resize_init() in its constructor before it loads its
// media, _create_fullscreen_btn() once it has its first size, the three
// _resize_mouse_* operations first in its mouse handlers,
// _reposition_fs_btn() and _raise_grab_handle() in its resize handler, and
// _unregister_viewer() when it closes.

#include <QList>
#include <QMetaObject>
#include <QStringList>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <optional>

class QMouseEvent;
class QPushButton;
class QScreen;
class QWidget;

namespace skava {

class ButtonBar;
class GrabHandle;
class MergeHighlight;

// Edge values: a side bit from left/right and one from top/bottom at most.
enum Edge : int {
    EDGE_NONE = 0,
    EDGE_LEFT = 1,
    EDGE_RIGHT = 2,
    EDGE_TOP = 4,
    EDGE_BOTTOM = 8,
};

// Depth in pixels of the edge zone along each side.
inline constexpr int EDGE_SIZE = 20;

// The edge value of a position in the widget's coordinates (left and top win
// when a window is so small that both tests hold).
int _detect_edge(const QWidget* widget, QPoint pos);

Qt::CursorShape _cursor_for_edge(int edge);

// What the frame made of a mouse press.
enum class PressResult {
    None,    // not the frame's: the window handles the press itself
    System,  // the platform runs the move or resize; no release follows
    Manual,  // the frame tracks the drag through the following events
};

inline bool taken(PressResult result) { return result != PressResult::None; }

// The refit of a window that arrived on another screen: at most 92% of the
// available area in each dimension, centred in it.
QRect screen_refit_geometry(const QRect& window, const QRect& available);

class ResizeMixin {
public:
    virtual ~ResizeMixin();

    // Every live frame window, in construction order; not owning.
    static const QList<QWidget*>& _all_viewers() { return s_all_viewers; }

    // Depth in pixels of the move zone along the top.
    static constexpr int DRAG_ZONE_HEIGHT = 50;
    // Move events in a row without the left button that a drag survives.
    static constexpr int NO_BUTTON_TOLERANCE = 3;

    void _resize_init(QWidget* window);
    void _create_fullscreen_btn();
    PressResult _resize_mouse_press(QMouseEvent* event);
    bool _resize_mouse_move(QMouseEvent* event);
    bool _resize_mouse_release(QMouseEvent* event);
    void _unregister_viewer();
    void _reposition_fs_btn();
    void _raise_grab_handle();
    // A video surface is a native window of its own and covers the ordinary
    // widgets beside it: the handle becomes native too, so raising it works.
    void _keep_grab_handle_above_video();
    void _safe_reshow_btn_bar();
    void _do_resize(QPoint global_pos);
    bool _is_left_button_held(QMouseEvent* event);
    void _handle_screen_change_after_drag();

    // Merging (dragging one viewer onto another).
    void _check_merge_overlap();
    void _do_merge(QWidget* target);
    // What the window contributes to a merge: a grid all its files, a single
    // viewer its current file.
    virtual QStringList _get_file_paths() const { return {}; }
    static MergeHighlight* _merge_overlay();
    // Ends a merge search: no target, overlay hidden.
    void _clear_merge_target();

    // Screen transitions.
    void _connect_screen_signal();
    void _on_screen_changed_live(QScreen* new_screen);
    void _finish_screen_transition(QScreen* new_screen);
    void _force_rerender_after_transition();
    void _refit_to_screen(QScreen* screen);

    static Qt::Edges _edge_to_qt_edges(int edge);

    // The window's own full-screen switch; the bar's full-screen button calls it.
    virtual void _toggle_fullscreen() = 0;

    // The window's audio output (a QAudioOutput), where it has one of its own;
    // the mute button flips its "muted" property.
    virtual QObject* _audio_output() const { return nullptr; }

    // Floating overlays of the window (a grid's remove buttons) that a manual
    // move hides; nothing by default.
    virtual void _hide_floating_overlays() {}
    // Brings those overlays back next to their cells after a manual move.
    virtual void _restore_floating_overlays() {}

    void _on_home_clicked();
    void _on_mute_clicked();
    void _on_minimize_clicked();

    bool manual_resize_running() const { return _resize_edge != EDGE_NONE && _resize_start_pos.has_value(); }
    bool manual_move_running() const { return _move_drag_start.has_value(); }
    QWidget* frame_window() const { return _window; }

    // Per-window frame state.
    int _resize_edge = EDGE_NONE;
    std::optional<QPoint> _resize_start_pos;
    std::optional<QRect> _resize_start_geo;
    std::optional<QPoint> _move_drag_start;
    QPointer<QWidget> _merge_target;
    QList<QPushButton*> _wc_buttons;
    QPointer<ButtonBar> _btn_bar;
    QPointer<GrabHandle> _grab_handle;
    QPointer<QPushButton> _mute_btn;
    QPointer<QScreen> _current_screen;
    bool _screen_transitioning = false;
    double _screen_transition_cooldown = 0.0;
    int _no_button_count = 0;

private:
    PressResult _start_resize(QMouseEvent* event, int edge);
    PressResult _start_move(QMouseEvent* event);
    void _clear_drag();
    void _schedule_bar_reshow(int delay_ms);

    static QList<QWidget*> s_all_viewers;
    static QPointer<MergeHighlight> s_merge_overlay;
    QMetaObject::Connection _screen_connection;
    QList<QPointer<QWidget>> _hidden_for_transition;
    QPointer<QWidget> _window;
    QWidget* _registered = nullptr;  // our entry in the registry, until unregistered
};

}  // namespace skava
