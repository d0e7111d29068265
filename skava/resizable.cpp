/*
 * Gives frameless viewer windows their own resizing, moving, window buttons, screen handling and
 * drag-to-merge. A window calls _resize_init with itself, which adds it to s_all_viewers and
 * creates the process-wide MergeHighlight if none exists; after a delay it also connects to the
 * native window's screen changes. _create_fullscreen_btn then adds the grab handle and the
 * ButtonBar. A press near an edge or in the top drag zone asks the platform to resize or move;
 * when the platform refuses, the drag is tracked by hand in _resize_mouse_move. During a manual
 * move _check_merge_overlap picks a target, and a release over it merges both windows into a grid.
 * A live screen change hides the content for TRANSITION_MS, then restores it and refits the
 * window.
 */
#include "skava/resizable.h"

#include "skava/button_bar.h"
#include "skava/grid_view.h"
#include "skava/merge.h"
#include "skava/viewers.h"
#include "skava/log.h"
#include "skava/utils.h"

#include <QApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace skava {

namespace {

// Delays of the button bar's re-shows, in milliseconds.
constexpr int RESHOW_AFTER_CLICK_MS = 50;
// The overlays come back after the bar's re-show, 50 ms later.
constexpr int RESHOW_AFTER_MOVE_MS = 100;
constexpr int RESTORE_OVERLAYS_AFTER_MOVE_MS = 150;
constexpr int RESHOW_AFTER_TRANSITION_MS = 50;
constexpr int RERENDER_AFTER_TRANSITION_MS = 100;
// The retry interval while the window has no native handle, and also the first delay after
// _resize_init.
constexpr int SCREEN_SIGNAL_RETRY_MS = 500;
constexpr int TRANSITION_MS = 600;
constexpr int MERGE_GRID_DELAY_MS = 50;
// In seconds: a screen change arriving this soon after a finished transition is ignored.
constexpr double TRANSITION_COOLDOWN_S = 0.5;

// Wall-clock seconds, compared with _screen_transition_cooldown.
double wall_clock_seconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

// For the log. For example, left plus top gives "LeftEdge|TopEdge", and no edge gives "NoEdge".
QString edges_text(Qt::Edges edges) {
    QStringList names;
    if (edges & Qt::LeftEdge)
        names.append("LeftEdge");
    if (edges & Qt::RightEdge)
        names.append("RightEdge");
    if (edges & Qt::TopEdge)
        names.append("TopEdge");
    if (edges & Qt::BottomEdge)
        names.append("BottomEdge");
    return names.isEmpty() ? QStringLiteral("NoEdge") : names.join(u'|');
}

QString screen_text(const QScreen* screen) { return screen ? screen->name() : QStringLiteral("None"); }

// The window's class as the log names it ("ImageViewer").
QString class_name(const QWidget* window) {
    const QString name = QString::fromLatin1(window->metaObject()->className());
    // With no colon, lastIndexOf returns -1 and mid(0) keeps the whole name; skava::ImageViewer
    // becomes ImageViewer.
    return name.mid(name.lastIndexOf(u':') + 1);
}

QString rect_text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// NoFocus keeps a click on a bar button from taking keyboard focus from the window.
QPushButton* make_control(QWidget* bar, const QString& text, const QString& style) {
    auto* button = new QPushButton(text, bar);
    button->setFixedSize(ButtonBar::BUTTON_SIZE, ButtonBar::BUTTON_SIZE);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(style);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

// Holds every window between _resize_init and _unregister_viewer, in registration order; the merge
// search walks this list.
QList<QWidget*> ResizeMixin::s_all_viewers;
// A QPointer, so it turns null if the overlay is destroyed, and the next _resize_init makes a new
// one.
QPointer<MergeHighlight> ResizeMixin::s_merge_overlay;

MergeHighlight* ResizeMixin::_merge_overlay() { return s_merge_overlay; }

// Left is tested before right and top before bottom, so in a window narrower than twice EDGE_SIZE,
// a point in both bands counts as left (or top). Corners combine two bits, for example EDGE_LEFT |
// EDGE_TOP.
int _detect_edge(const QWidget* widget, QPoint pos) {
    const int w = widget->width(), h = widget->height();
    int edge = EDGE_NONE;
    if (pos.x() <= EDGE_SIZE)
        edge |= EDGE_LEFT;
    else if (pos.x() >= w - EDGE_SIZE)
        edge |= EDGE_RIGHT;
    if (pos.y() <= EDGE_SIZE)
        edge |= EDGE_TOP;
    else if (pos.y() >= h - EDGE_SIZE)
        edge |= EDGE_BOTTOM;
    return edge;
}

// Only the four edges and four corners have a resize cursor; any other value gets the arrow.
Qt::CursorShape _cursor_for_edge(int edge) {
    switch (edge) {
    case EDGE_LEFT:
    case EDGE_RIGHT:
        return Qt::SizeHorCursor;
    case EDGE_TOP:
    case EDGE_BOTTOM:
        return Qt::SizeVerCursor;
    case EDGE_LEFT | EDGE_TOP:
    case EDGE_RIGHT | EDGE_BOTTOM:
        return Qt::SizeFDiagCursor;
    case EDGE_RIGHT | EDGE_TOP:
    case EDGE_LEFT | EDGE_BOTTOM:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

// Caps each side at 92% of the available area and centres the window; a smaller window is only
// centred. Example: 2000x1200 on 1920x1040 available at 0,0 gives a maximum of 1766x956, placed at
// 77,42.
QRect screen_refit_geometry(const QRect& window, const QRect& available) {
    const int max_width = int(available.width() * 0.92);
    const int max_height = int(available.height() * 0.92);
    const int width = std::min(window.width(), max_width);
    const int height = std::min(window.height(), max_height);
    return {available.x() + floor_div(available.width() - width, 2),
            available.y() + floor_div(available.height() - height, 2), width, height};
}

// Converts the edge bits to Qt::Edges for startSystemResize.
Qt::Edges ResizeMixin::_edge_to_qt_edges(int edge) {
    Qt::Edges edges;
    if (edge & EDGE_LEFT)
        edges |= Qt::LeftEdge;
    if (edge & EDGE_RIGHT)
        edges |= Qt::RightEdge;
    if (edge & EDGE_TOP)
        edges |= Qt::TopEdge;
    if (edge & EDGE_BOTTOM)
        edges |= Qt::BottomEdge;
    return edges;
}

// Unregistering first stops the merge search from seeing a window that is being destroyed.
ResizeMixin::~ResizeMixin() {
    _unregister_viewer();
    delete _btn_bar.data();  // the bar is a top-level window of its own; it goes with its window
}

// Resets the drag state and registers the window; until this runs, _window is null and the mouse
// handlers return early.
void ResizeMixin::_resize_init(QWidget* window) {
    _window = window;
    _clear_drag();
    _wc_buttons.clear();
    _no_button_count = 0;
    // Mouse tracking delivers move events without a held button, so the edge cursor follows
    // hovering.
    window->setMouseTracking(true);
    s_all_viewers.append(window);
    _registered = window;
    if (!s_merge_overlay)
        s_merge_overlay = new MergeHighlight;  // one for the process, hidden until a drag needs it
    // Falls back to the primary screen when the window has none yet.
    _current_screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    _screen_transitioning = false;
    _screen_transition_cooldown = 0.0;
    // The window is the timer's context object, so the call is dropped if the window is destroyed
    // first.
    QTimer::singleShot(SCREEN_SIGNAL_RETRY_MS, window, [this] { _connect_screen_signal(); });
}

void ResizeMixin::_unregister_viewer() {
    // Also reached from the destructor: compares the pointer value only.
    if (_registered) {
        s_all_viewers.removeOne(_registered);
        _registered = nullptr;
    }
}

// --- Window controls ---------------------------------------------------------

void ResizeMixin::_create_fullscreen_btn() {
    // Without a window, no controls are created.
    QWidget* window = _window;
    if (!window)
        return;
    // Placed near the top left and raised above the window's other children.
    _grab_handle = new GrabHandle(window);
    _grab_handle->move(12, 6);
    _grab_handle->raise();
    qCDebug(lc) << "INIT: grab handle created";

    qCDebug(lc) << "INIT: creating button bar";
    _btn_bar = new ButtonBar(window, this);
    qCDebug(lc) << "INIT: button bar created";
    // With the bar installed as the window's event filter, the window's events reach the bar
    // first.
    window->installEventFilter(_btn_bar);

    window->setMaximumSize(7680, 4320);
    _wc_buttons.clear();
    _mute_btn = nullptr;

    // Five buttons are made in bar order. The mute button starts with WC_MUTE_STYLE and is kept in
    // _mute_btn so its style can change.
    QPushButton* home = make_control(_btn_bar, QStringLiteral("\u2302"), WC_BTN_STYLE);
    QObject::connect(home, &QPushButton::clicked, window, [this] { _on_home_clicked(); });
    QPushButton* mute = make_control(_btn_bar, QStringLiteral("\u266A"), WC_MUTE_STYLE);
    QObject::connect(mute, &QPushButton::clicked, window, [this] { _on_mute_clicked(); });
    _mute_btn = mute;
    QPushButton* minimize = make_control(_btn_bar, QStringLiteral("\u2014"), WC_BTN_STYLE);
    QObject::connect(minimize, &QPushButton::clicked, window, [this] { _on_minimize_clicked(); });
    QPushButton* fullscreen = make_control(_btn_bar, QStringLiteral("\u26F6"), WC_BTN_STYLE);
    QObject::connect(fullscreen, &QPushButton::clicked, window, [this] { _toggle_fullscreen(); });
    QPushButton* close = make_control(_btn_bar, QStringLiteral("\u2715"), WC_CLOSE_STYLE);
    // Close goes straight to QWidget::close on the window.
    QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);
    _wc_buttons = {home, mute, minimize, fullscreen, close};

    // Positioned before it is shown, so it never appears at a default place first.
    _btn_bar->reposition();
    _btn_bar->show();
}

void ResizeMixin::_reposition_fs_btn() {
    if (_btn_bar)
        _btn_bar->reposition();
}

void ResizeMixin::_raise_grab_handle() {
    if (_grab_handle)
        _grab_handle->raise();
}

void ResizeMixin::_keep_grab_handle_above_video() {
    if (!_grab_handle)
        return;
    if (!_grab_handle->testAttribute(Qt::WA_NativeWindow)) {
        // Only before the window exists: made native later, the handle takes
        // Qt's re-creation of the window's children with it, and video
        // surfaces stay blank.
        if (_window && _window->testAttribute(Qt::WA_WState_Created))
            return;
        _grab_handle->setAttribute(Qt::WA_NativeWindow);
    }
    // QWidget::raise() does nothing for a widget already last among its
    // siblings, but the video's surface is made later and stacks above it.
    if (QWindow* handle = _grab_handle->windowHandle())
        handle->raise();
}

// Guards both pointers because it runs from a timer, when the bar or the window may already be
// gone; a hidden or minimized window leaves the bar hidden.
void ResizeMixin::_safe_reshow_btn_bar() {
    if (!_btn_bar)
        return;
    if (!_window) {
        qCWarning(lc) << "RESHOW BTN_BAR: window object has already been deleted";
        return;
    }
    qCDebug(lc) << "RESHOW BTN_BAR: reshowing";
    if (_window->isVisible() && !_window->isMinimized()) {
        _btn_bar->reposition();
        _btn_bar->show();
        _btn_bar->raise();
    }
}

// The window is the timer's context object, so destroying the window cancels the re-show.
void ResizeMixin::_schedule_bar_reshow(int delay_ms) {
    if (_btn_bar && _window)
        QTimer::singleShot(delay_ms, _window, [this] { _safe_reshow_btn_bar(); });
}

void ResizeMixin::_on_home_clicked() {
    // First an existing launcher among the top-level widgets; failing that, an application child
    // with show_launcher(), such as QuickHost, which builds one.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("skava::LauncherWindow")) {
            widget->show();
            widget->raise();
            widget->activateWindow();
            return;
        }
    }
    for (QObject* child : QCoreApplication::instance()->children()) {
        // indexOfMethod needs the normalized signature with parentheses; when nothing matches, the
        // click does nothing.
        if (child->metaObject()->indexOfMethod("show_launcher()") >= 0) {
            QMetaObject::invokeMethod(child, "show_launcher");
            return;
        }
    }
}

void ResizeMixin::_on_mute_clicked() {
    QObject* audio = _audio_output();
    if (!audio)
        return;
    // Flips the audio object's muted property by name; afterwards the button takes WC_MUTE_STYLE
    // when muted and WC_BTN_STYLE otherwise.
    const bool muted = !audio->property("muted").toBool();
    audio->setProperty("muted", muted);
    if (_mute_btn)
        _mute_btn->setStyleSheet(muted ? WC_MUTE_STYLE : WC_BTN_STYLE);
}

void ResizeMixin::_on_minimize_clicked() {
    // The bar is a separate top-level window, so it is hidden by hand before minimizing.
    if (_btn_bar)
        _btn_bar->hide();
    if (_window)
        _window->showMinimized();
}

// --- Mouse -------------------------------------------------------------------

PressResult ResizeMixin::_resize_mouse_press(QMouseEvent* event) {
    // Only left presses count. Edges are tested before the drag zone, so a press in the top-left
    // corner resizes rather than moves.
    if (!_window || event->button() != Qt::LeftButton)
        return PressResult::None;
    const QPoint pos = event->position().toPoint();
    if (const int edge = _detect_edge(_window, pos); edge != EDGE_NONE)
        return _start_resize(event, edge);
    if (pos.y() <= DRAG_ZONE_HEIGHT)
        return _start_move(event);
    return PressResult::None;
}

PressResult ResizeMixin::_start_resize(QMouseEvent* event, int edge) {
    // The platform's resize is tried first; PressResult::System means the platform runs the drag,
    // and no manual state is set.
    if (QWindow* handle = _window->windowHandle()) {
        const Qt::Edges edges = _edge_to_qt_edges(edge);
        qCInfo(lc).noquote() << QStringLiteral("SYSTEM RESIZE: edge=%1 qt_edges=%2").arg(edge).arg(edges_text(edges));
        if (handle->startSystemResize(edges))
            return PressResult::System;
        // Without window-manager support the platform cannot run the drag.
        qCInfo(lc) << "SYSTEM RESIZE: refused by the platform, resizing manually";
    }
    // For a manual resize, records the press point and geometry that every _do_resize step
    // measures from.
    _resize_edge = edge;
    _resize_start_pos = event->globalPosition().toPoint();
    _resize_start_geo = _window->geometry();
    return PressResult::Manual;
}

PressResult ResizeMixin::_start_move(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (QWindow* handle = _window->windowHandle()) {
        qCInfo(lc).noquote() << QStringLiteral("SYSTEM MOVE: pos=%1,%2").arg(pos.x()).arg(pos.y());
        if (handle->startSystemMove())
            return PressResult::System;
        qCInfo(lc) << "SYSTEM MOVE: refused by the platform, moving manually";
    }
    // For a manual move, records the start point and geometry that every move event offsets from.
    _move_drag_start = event->globalPosition().toPoint();
    _resize_start_geo = _window->geometry();
    qCInfo(lc).noquote() << QStringLiteral("DRAG START: pos=%1,%2").arg(pos.x()).arg(pos.y());
    return PressResult::Manual;
}

bool ResizeMixin::_is_left_button_held(QMouseEvent* event) {
    // Either the event's buttons or the global button state counts as held, and either resets the
    // miss counter.
    if ((event->buttons() & Qt::LeftButton) || (QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        _no_button_count = 0;
        return true;
    }
    ++_no_button_count;
    // Up to NO_BUTTON_TOLERANCE consecutive events without the button are tolerated; with a
    // tolerance of 2, for example, the third such event ends the drag.
    return _no_button_count <= NO_BUTTON_TOLERANCE;
}

// Ending a drag also drops any merge target and hides the shared overlay.
void ResizeMixin::_clear_drag() {
    _resize_edge = EDGE_NONE;
    _resize_start_pos.reset();
    _resize_start_geo.reset();
    _move_drag_start.reset();
    _clear_merge_target();
}

void ResizeMixin::_clear_merge_target() {
    _merge_target = nullptr;
    if (s_merge_overlay)
        s_merge_overlay->hide();
}

// Returns true when a manual drag used the event, and false when it only updated the hover cursor.
bool ResizeMixin::_resize_mouse_move(QMouseEvent* event) {
    if (!_window)
        return false;
    // A manual resize is tested before a manual move.
    if (manual_resize_running()) {
        if (!_is_left_button_held(event)) {
            qCWarning(lc) << "DRAG SAFETY: resize cancelled - no left button in move event";
            _clear_drag();
            _no_button_count = 0;
            return true;
        }
        _do_resize(event->globalPosition().toPoint());
        return true;
    }
    if (manual_move_running()) {
        if (!_is_left_button_held(event)) {
            qCWarning(lc) << "DRAG SAFETY: move_drag cancelled - no left button in move event";
            _clear_drag();
            _no_button_count = 0;
            _schedule_bar_reshow(RESHOW_AFTER_CLICK_MS);
            return true;
        }
        // New position = the press geometry's top-left plus the cursor's travel since the press.
        _window->move(_resize_start_geo->topLeft() + (event->globalPosition().toPoint() - *_move_drag_start));
        if (_btn_bar && _btn_bar->isVisible()) {
            qCDebug(lc) << "DRAG: hiding btn_bar and floating overlays";
            _btn_bar->hide();
        }
        // On every move event the floating overlays are hidden and the merge target is computed
        // again.
        _hide_floating_overlays();
        _check_merge_overlap();
        return true;
    }
    // With no drag, only the hover cursor changes.
    if (const int edge = _detect_edge(_window, event->position().toPoint()); edge != EDGE_NONE)
        _window->setCursor(_cursor_for_edge(edge));
    else
        _window->unsetCursor();
    return false;
}

void ResizeMixin::_do_resize(QPoint global_pos) {
    if (!_window || !_resize_start_pos || !_resize_start_geo)
        return;
    // Every step starts from the press geometry (inclusive edges): an edge
    // dragged past the minimum goes back to where it was at the press.
    const QPoint delta = global_pos - *_resize_start_pos;
    QRect geo = *_resize_start_geo;
    const int min_width = _window->minimumWidth(), min_height = _window->minimumHeight();
    if (_resize_edge & EDGE_LEFT) {
        const int left = geo.left() + delta.x();
        // Example: press geometry left 100, right 499, minimum width 300, delta +250; 499 - 350 =
        // 149 < 300, so the left edge stays at 100 for this event.
        if (geo.right() - left >= min_width)
            geo.setLeft(left);
    }
    if (_resize_edge & EDGE_RIGHT) {
        const int right = geo.right() + delta.x();
        if (right - geo.left() >= min_width)
            geo.setRight(right);
    }
    if (_resize_edge & EDGE_TOP) {
        const int top = geo.top() + delta.y();
        if (geo.bottom() - top >= min_height)
            geo.setTop(top);
    }
    if (_resize_edge & EDGE_BOTTOM) {
        const int bottom = geo.bottom() + delta.y();
        if (bottom - geo.top() >= min_height)
            geo.setBottom(bottom);
    }
    _window->setGeometry(geo);
}

bool ResizeMixin::_resize_mouse_release(QMouseEvent* event) {
    if (!_window || event->button() != Qt::LeftButton)
        return false;
    // Read before _clear_drag erases the state they depend on.
    const bool was_moving = manual_move_running();
    const bool was_active = was_moving || manual_resize_running();
    if (was_active)
        qCInfo(lc).noquote() << "DRAG END: was_moving=" + QString(was_moving ? "True" : "False");
    // Copied before _clear_drag nulls _merge_target; the copy is also null if the target was
    // destroyed meanwhile.
    const QPointer<QWidget> target = _merge_target;
    _clear_drag();
    if (was_moving && target) {
        // A merge replaces the screen check and the bar re-show, since _do_merge closes both
        // windows.
        _do_merge(target);
        return true;
    }
    if (was_moving)
        _handle_screen_change_after_drag();
    else
        _schedule_bar_reshow(RESHOW_AFTER_CLICK_MS);  // after every release that ends no move, a click too
    // True only when a manual drag was running; a platform-run drag or a plain click returns
    // false.
    return was_active;
}

// --- Screens -----------------------------------------------------------------

void ResizeMixin::_handle_screen_change_after_drag() {
    if (!_window)
        return;
    qCInfo(lc) << "SCREEN CHECK: detecting screen after drag";
    // After a manual move the screen is read once, and only a different screen refits the window.
    QScreen* screen = _window->screen();
    if (screen && screen != _current_screen) {
        const QRect available = screen->availableGeometry();
        qCInfo(lc).noquote() << QStringLiteral("SCREEN CHANGE: %1 -> %2 geo=%3")
                                    .arg(screen_text(_current_screen), screen->name(), rect_text(available));
        _current_screen = screen;
        _refit_to_screen(screen);
    } else if (screen) {
        _current_screen = screen;
    }
    // The bar comes back first, then the floating overlays 50 ms later.
    _schedule_bar_reshow(RESHOW_AFTER_MOVE_MS);
    QTimer::singleShot(RESTORE_OVERLAYS_AFTER_MOVE_MS, _window, [this] { _restore_floating_overlays(); });
}

void ResizeMixin::_refit_to_screen(QScreen* screen) {
    if (_window && screen)
        _window->setGeometry(screen_refit_geometry(_window->geometry(), screen->availableGeometry()));
}

void ResizeMixin::_connect_screen_signal() {
    if (!_window)
        return;
    QWindow* handle = _window->windowHandle();
    if (!handle) {
        // No native window yet: try again until there is one.
        QTimer::singleShot(SCREEN_SIGNAL_RETRY_MS, _window, [this] { _connect_screen_signal(); });
        return;
    }
    // The connection is kept so that _on_screen_changed_live can disconnect it during a
    // transition.
    _screen_connection = QObject::connect(handle, &QWindow::screenChanged, _window,
                                          [this](QScreen* screen) { _on_screen_changed_live(screen); });
    if (_screen_connection)
        qCInfo(lc) << "SCREEN TRANSITION: signal connected";
    else
        qCWarning(lc) << "SCREEN TRANSITION: failed to connect signal: connection refused";
}

void ResizeMixin::_on_screen_changed_live(QScreen* new_screen) {
    if (!_window)
        return;
    // A change within TRANSITION_COOLDOWN_S of the last finished transition is ignored; the
    // initial cooldown of 0 lets the first one through.
    if (wall_clock_seconds() - _screen_transition_cooldown < TRANSITION_COOLDOWN_S) {
        qCInfo(lc) << "SCREEN TRANSITION: BLOCKED by cooldown";
        return;
    }
    // A second change while the content is hidden is ignored, and the pending finish still uses
    // the first screen.
    if (_screen_transitioning) {
        qCInfo(lc) << "SCREEN TRANSITION: BLOCKED - already transitioning";
        return;
    }
    qCInfo(lc).noquote() << "SCREEN TRANSITION: detected move to " + (new_screen ? new_screen->name() : "?");
    _screen_transitioning = true;
    // Whatever drag the frame tracked ends here, without a merge or a screen check.
    _clear_drag();
    // Disconnected so that no change is delivered during the transition; _finish_screen_transition
    // connects again.
    QObject::disconnect(_screen_connection);

    // Only the background and the grab handle show until the platform has
    // settled the window on its new screen.
    _hidden_for_transition.clear();
    // findChildren is recursive, so nested widgets are hidden too; widgets already hidden are
    // skipped so the restore will not show them.
    for (QWidget* child : _window->findChildren<QWidget*>()) {
        if (child == _grab_handle.data() || child->isHidden())
            continue;
        _hidden_for_transition.append(child);
        child->hide();
    }
    if (_btn_bar)
        _btn_bar->hide();
    // A QPointer, so a screen removed in the meantime arrives as null and no refit happens.
    QPointer<QScreen> screen = new_screen;
    // The window is the timer's context object; if it is destroyed first, the finish never runs.
    QTimer::singleShot(TRANSITION_MS, _window, [this, screen] { _finish_screen_transition(screen); });
}

void ResizeMixin::_finish_screen_transition(QScreen* new_screen) {
    if (!_window)
        return;
    // The cooldown is counted from the finish, not from the detection.
    _screen_transition_cooldown = wall_clock_seconds();
    _screen_transitioning = false;
    _current_screen = new_screen;
    // Entries deleted while hidden are null and are skipped.
    for (const QPointer<QWidget>& child : std::as_const(_hidden_for_transition))
        if (child)
            child->show();
    _hidden_for_transition.clear();
    if (new_screen)
        _refit_to_screen(new_screen);
    _schedule_bar_reshow(RESHOW_AFTER_TRANSITION_MS);
    QTimer::singleShot(RERENDER_AFTER_TRANSITION_MS, _window, [this] { _force_rerender_after_transition(); });
    // Reconnected only when a native window still exists.
    if (QWindow* handle = _window->windowHandle())
        _screen_connection = QObject::connect(handle, &QWindow::screenChanged, _window,
                                              [this](QScreen* screen) { _on_screen_changed_live(screen); });
    qCInfo(lc) << "SCREEN TRANSITION: finished, content restored";
}

void ResizeMixin::_force_rerender_after_transition() {
    if (!_window)
        return;
    // A resize event with equal old and new sizes, sent synchronously, so the window's resize
    // handling redraws at the current size.
    QResizeEvent event(_window->size(), _window->size());
    QCoreApplication::sendEvent(_window, &event);
    qCInfo(lc).noquote() << QStringLiteral("SCREEN TRANSITION: forced re-render at %1x%2")
                                .arg(_window->width())
                                .arg(_window->height());
}

// --- Merging -------------------------------------------------------------------

void ResizeMixin::_check_merge_overlap() {
    if (!_window)
        return;
    QList<QWidget*> windows;
    QList<QRect> rects;
    // Candidates keep registry order and leave out this window and hidden ones; windows and rects
    // stay index-aligned for pick_merge_target.
    for (QWidget* other : std::as_const(s_all_viewers)) {
        if (other == _window.data() || !other->isVisible())
            continue;
        windows.append(other);
        rects.append(other->geometry());
    }
    const int best = pick_merge_target(_window->geometry(), rects);
    _merge_target = best >= 0 ? windows[best] : nullptr;
    if (!s_merge_overlay)
        return;
    if (_merge_target)
        s_merge_overlay->cover_window(_merge_target);
    else
        s_merge_overlay->hide();
}

void ResizeMixin::_do_merge(QWidget* target) {
    // Only a target that is itself a ResizeMixin can merge; any other target does nothing.
    auto* target_frame = dynamic_cast<ResizeMixin*>(target);
    if (!_window || !target_frame)
        return;
    qCInfo(lc).noquote() << QStringLiteral("MERGE: starting merge, self=%1, target=%2")
                                .arg(class_name(_window), class_name(target));
    // The target's files come first, followed by the dragged window's.
    const QStringList combined = target_frame->_get_file_paths() + _get_file_paths();
    if (combined.isEmpty()) {
        qCWarning(lc) << "MERGE: no files to combine";
        return;
    }
    // The grid takes the target's geometry, read before the target closes.
    const QRect geometry = target->geometry();
    // The grid belongs to no host; the viewer registry keeps the application
    // alive once it exists. Until then no window is open at all, and Qt would
    // quit as the last one closes: the hold keeps the program for the grid's 50 ms.
    auto keep_running = std::make_shared<QuitHold>();
    qCInfo(lc).noquote() << QStringLiteral("MERGE: closing windows, combined=%1 files").arg(combined.size());
    // Both windows close before the grid exists.
    _window->close();
    target->close();

    // The lambda holds copies, not the closed windows; keep_running is released when the lambda is
    // destroyed after it has run.
    QTimer::singleShot(MERGE_GRID_DELAY_MS, qApp, [combined, geometry, keep_running] {
        qCInfo(lc) << "MERGE: creating grid (deferred)";
        try {
            GridView* grid = _get_grid_view(combined, grid_max_columns_setting());
            grid->setGeometry(geometry);
            grid->show();
            qCInfo(lc) << "MERGE: grid shown successfully";
        } catch (const std::exception& failure) {
            // Only std::exception is caught; the failure is logged with a stack trace and no grid
            // appears.
            write_error_with_trace(QStringLiteral("MERGE CRASH: ") + QString::fromLocal8Bit(failure.what()));
        }
    });
}

}  // namespace skava
