#include "skava/resizable.h"

#include "skava/button_bar.h"
#include "skava/log.h"
#include "skava/utils.h"

#include <QApplication>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace skava {

namespace {

// Delays of the button bar's re-shows, in milliseconds.
constexpr int RESHOW_AFTER_CLICK_MS = 50;
constexpr int RESHOW_AFTER_MOVE_MS = 100;
constexpr int RESTORE_OVERLAYS_AFTER_MOVE_MS = 150;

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

QString rect_text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QPushButton* make_control(QWidget* bar, const QString& text, const QString& style) {
    auto* button = new QPushButton(text, bar);
    button->setFixedSize(ButtonBar::BUTTON_SIZE, ButtonBar::BUTTON_SIZE);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(style);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

QList<QWidget*> ResizeMixin::s_all_viewers;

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

QRect screen_refit_geometry(const QRect& window, const QRect& available) {
    const int max_width = int(available.width() * 0.92);
    const int max_height = int(available.height() * 0.92);
    const int width = std::min(window.width(), max_width);
    const int height = std::min(window.height(), max_height);
    return {available.x() + floor_div(available.width() - width, 2),
            available.y() + floor_div(available.height() - height, 2), width, height};
}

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

ResizeMixin::~ResizeMixin() {
    _unregister_viewer();
    delete _btn_bar.data();  // the bar is a top-level window of its own; it goes with its window
}

void ResizeMixin::_resize_init(QWidget* window) {
    _window = window;
    _clear_drag();
    _wc_buttons.clear();
    _no_button_count = 0;
    window->setMouseTracking(true);
    s_all_viewers.append(window);
    _registered = window;
    _current_screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    _screen_transitioning = false;
    _screen_transition_cooldown = 0.0;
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
    QWidget* window = _window;
    if (!window)
        return;
    _grab_handle = new GrabHandle(window);
    _grab_handle->move(12, 6);
    _grab_handle->raise();
    qCDebug(lc) << "INIT: grab handle created";

    qCDebug(lc) << "INIT: creating button bar";
    _btn_bar = new ButtonBar(window, this);
    qCDebug(lc) << "INIT: button bar created";
    window->installEventFilter(_btn_bar);

    window->setMaximumSize(7680, 4320);
    _wc_buttons.clear();
    _mute_btn = nullptr;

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
    QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);
    _wc_buttons = {home, mute, minimize, fullscreen, close};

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

void ResizeMixin::_schedule_bar_reshow(int delay_ms) {
    if (_btn_bar && _window)
        QTimer::singleShot(delay_ms, _window, [this] { _safe_reshow_btn_bar(); });
}

void ResizeMixin::_on_home_clicked() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("skava::LauncherWindow")) {
            widget->show();
            widget->raise();
            widget->activateWindow();
            return;
        }
    }
    for (QObject* child : QCoreApplication::instance()->children()) {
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
    const bool muted = !audio->property("muted").toBool();
    audio->setProperty("muted", muted);
    if (_mute_btn)
        _mute_btn->setStyleSheet(muted ? WC_MUTE_STYLE : WC_BTN_STYLE);
}

void ResizeMixin::_on_minimize_clicked() {
    if (_btn_bar)
        _btn_bar->hide();
    if (_window)
        _window->showMinimized();
}

// --- Mouse -------------------------------------------------------------------

PressResult ResizeMixin::_resize_mouse_press(QMouseEvent* event) {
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
    if (QWindow* handle = _window->windowHandle()) {
        const Qt::Edges edges = _edge_to_qt_edges(edge);
        qCInfo(lc).noquote() << QStringLiteral("SYSTEM RESIZE: edge=%1 qt_edges=%2").arg(edge).arg(edges_text(edges));
        if (handle->startSystemResize(edges))
            return PressResult::System;
        // Without window-manager support the platform cannot run the drag.
        qCInfo(lc) << "SYSTEM RESIZE: refused by the platform, resizing manually";
    }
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
    _move_drag_start = event->globalPosition().toPoint();
    _resize_start_geo = _window->geometry();
    qCInfo(lc).noquote() << QStringLiteral("DRAG START: pos=%1,%2").arg(pos.x()).arg(pos.y());
    return PressResult::Manual;
}

bool ResizeMixin::_is_left_button_held(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) || (QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        _no_button_count = 0;
        return true;
    }
    ++_no_button_count;
    return _no_button_count <= NO_BUTTON_TOLERANCE;
}

void ResizeMixin::_clear_drag() {
    _resize_edge = EDGE_NONE;
    _resize_start_pos.reset();
    _resize_start_geo.reset();
    _move_drag_start.reset();
    _merge_target = nullptr;
}

bool ResizeMixin::_resize_mouse_move(QMouseEvent* event) {
    if (!_window)
        return false;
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
        _window->move(_resize_start_geo->topLeft() + (event->globalPosition().toPoint() - *_move_drag_start));
        if (_btn_bar && _btn_bar->isVisible()) {
            qCDebug(lc) << "DRAG: hiding btn_bar and floating overlays";
            _btn_bar->hide();
        }
        _hide_floating_overlays();
        return true;
    }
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
    const bool was_moving = manual_move_running();
    const bool was_active = was_moving || manual_resize_running();
    if (was_active)
        qCInfo(lc).noquote() << "DRAG END: was_moving=" + QString(was_moving ? "True" : "False");
    _clear_drag();
    if (was_moving)
        _handle_screen_change_after_drag();
    else
        _schedule_bar_reshow(RESHOW_AFTER_CLICK_MS);  // after every release that ends no move, a click too
    return was_active;
}

// --- Screens -----------------------------------------------------------------

void ResizeMixin::_handle_screen_change_after_drag() {
    if (!_window)
        return;
    qCInfo(lc) << "SCREEN CHECK: detecting screen after drag";
    QScreen* screen = _window->screen();
    if (screen && screen != _current_screen) {
        const QRect available = screen->availableGeometry();
        qCInfo(lc).noquote() << QStringLiteral("SCREEN CHANGE: %1 -> %2 geo=%3")
                                    .arg(screen_text(_current_screen), screen->name(), rect_text(available));
        _current_screen = screen;
        _window->setGeometry(screen_refit_geometry(_window->geometry(), available));
    } else if (screen) {
        _current_screen = screen;
    }
    _schedule_bar_reshow(RESHOW_AFTER_MOVE_MS);
    QTimer::singleShot(RESTORE_OVERLAYS_AFTER_MOVE_MS, _window, [this] { _restore_floating_overlays(); });
}

}  // namespace skava
