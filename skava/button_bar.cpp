/*
 * Implements the floating control bar and the grab handle declared beside it. ButtonBar, installed
 * as an event filter on its window, keeps itself at that window's top-right corner and follows the
 * window's showing, hiding, closing and minimizing; it lays out the buttons held in the frame's
 * _wc_buttons from right to left. GrabHandle moves its top-level window by the pointer's travel
 * since the press, asks the frame for a merge target while moving, and on a left release merges
 * into the target found.
 */
#include "skava/button_bar.h"

#include "skava/resizable.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPushButton>

namespace skava {

const QString WC_BTN_STYLE = QStringLiteral(
    "QPushButton { background: rgba(0, 0, 0, 0.45); color: rgba(255, 255, 255, 0.7);"
    " border: 1px solid rgba(255, 255, 255, 0.25); border-radius: 4px; font-size: 14px; padding: 0; }"
    "QPushButton:hover { background: rgba(0, 0, 0, 0.65); color: white;"
    " border-color: rgba(255, 255, 255, 0.5); }");

const QString WC_MUTE_STYLE = QStringLiteral(
    "QPushButton { background: rgba(255, 255, 255, 0.06); color: rgba(255, 255, 255, 0.12);"
    " border: 1px solid rgba(255, 255, 255, 0.08); border-radius: 4px; font-size: 14px; padding: 0;"
    " text-decoration: line-through; }"
    "QPushButton:hover { background: rgba(255, 255, 255, 0.15); color: rgba(255, 255, 255, 0.5);"
    " border-color: rgba(255, 255, 255, 0.25); text-decoration: line-through; }");

const QString WC_CLOSE_STYLE = QStringLiteral(
    "QPushButton { background: rgba(255, 255, 255, 0.06); color: rgba(255, 255, 255, 0.25);"
    " border: 1px solid rgba(255, 255, 255, 0.08); border-radius: 4px; font-size: 14px; padding: 0; }"
    "QPushButton:hover { background: rgba(220, 50, 50, 0.6); color: rgba(255, 255, 255, 0.9);"
    " border-color: rgba(220, 50, 50, 0.5); }");

const QString GRAB_HANDLE_STYLE = QStringLiteral(
    "QLabel { color: rgba(255,255,255,0.25); font-size: 14px; background: rgba(255,255,255,0.06);"
    " border: 1px solid rgba(255,255,255,0.08); border-radius: 4px; }"
    "QLabel:hover { color: rgba(255,255,255,0.7); background: rgba(255,255,255,0.15);"
    " border-color: rgba(255,255,255,0.25); }");

// A null parent makes the bar top-level; the flags keep it frameless, on top and out of the focus
// chain, so clicking it leaves the frame window active.
ButtonBar::ButtonBar(QWidget* window, ResizeMixin* frame) : QWidget(nullptr), _pw(window), _frame(frame) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setStyleSheet("background: transparent;");
}

void ButtonBar::reposition() {
    // Without a live window or any buttons there is nothing to place.
    if (!_pw || _frame->_wc_buttons.isEmpty())
        return;
    const int count = int(_frame->_wc_buttons.size());
    const int bar_width = width_for(count);
    setFixedSize(bar_width, HEIGHT);
    const QRect window = _pw->geometry();
    move(window.x() + window.width() - bar_width, window.y());
    // Buttons go right to left from the right margin. With five 28-pixel buttons the bar is 176
    // wide and the x positions are 138, 106, 74, 42 and 10, so the first button sits at MARGIN.
    int x = bar_width - MARGIN;
    for (auto it = _frame->_wc_buttons.crbegin(); it != _frame->_wc_buttons.crend(); ++it) {
        x -= (*it)->width();
        (*it)->move(x, MARGIN);
        x -= SPACING;
    }
}

void ButtonBar::show_on_top() {
    reposition();
    show();
    raise();
}

bool ButtonBar::eventFilter(QObject* watched, QEvent* event) {
    // Only the watched window's events matter; false is always returned so the window still gets
    // every event.
    if (!_pw || watched != _pw.data())
        return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        // During a manual move the bar stays hidden and is placed once, afterwards.
        if (!_frame->manual_move_running() && !_pw->isMinimized())
            reposition();
        break;
    case QEvent::Close:
        close();
        break;
    case QEvent::Show:
    case QEvent::WindowActivate:
        show_on_top();
        break;
    case QEvent::Hide:
        hide();
        break;
    case QEvent::WindowDeactivate:
        // Platforms that activate the bar itself despite its hints would
        // otherwise hide it under the pointer.
        if (QApplication::activeWindow() != this)
            hide();
        break;
    case QEvent::WindowStateChange:
        if (_pw->isMinimized())
            hide();
        else if (_pw->isVisible())
            show_on_top();
        break;
    default:
        break;
    }
    return false;
}

GrabHandle::GrabHandle(QWidget* window) : QLabel(QStringLiteral("\u2630"), window) {
    setFixedSize(28, 28);
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::OpenHandCursor);
    setStyleSheet(GRAB_HANDLE_STYLE);
}

void GrabHandle::end_drag() {
    setCursor(Qt::OpenHandCursor);
    _drag_start.reset();
    _win_start.reset();
}

void GrabHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    setCursor(Qt::ClosedHandCursor);
    _drag_start = event->globalPosition().toPoint();
    _win_start = window()->pos();
    event->accept();
}

void GrabHandle::mouseMoveEvent(QMouseEvent* event) {
    // Moves count only after a left press on the handle has set both starting points.
    if (!_drag_start || !_win_start)
        return;
    if (!(event->buttons() & Qt::LeftButton)) {
        end_drag();  // no tolerance here: the first move without the button ends it
        if (auto* frame = dynamic_cast<ResizeMixin*>(window()))
            frame->_clear_merge_target();
        event->accept();
        return;
    }
    // The new position is the window's start plus the pointer's travel: window at (100, 50),
    // pressed at (120, 60), pointer now at (150, 90) gives (130, 80).
    window()->move(*_win_start + (event->globalPosition().toPoint() - *_drag_start));
    // The handle's drag is always the program's own, so it can merge wherever
    // the platform runs the frame's moves itself.
    if (auto* frame = dynamic_cast<ResizeMixin*>(window()))
        frame->_check_merge_overlap();
    event->accept();
}

void GrabHandle::mouseReleaseEvent(QMouseEvent* event) {
    // Read before end_drag resets the starting points.
    const bool dragging = _drag_start.has_value();
    end_drag();
    event->accept();
    auto* frame = dynamic_cast<ResizeMixin*>(window());
    if (!dragging || !frame)
        return;
    // The target is read before the frame's merge state is cleared, and held as a QPointer so a
    // target destroyed meanwhile is skipped; only a left release merges.
    const QPointer<QWidget> target = frame->_merge_target;
    frame->_clear_merge_target();
    if (target && event->button() == Qt::LeftButton)
        frame->_do_merge(target);
}

void GrabHandle::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();  // keeps a double-click from toggling the window's full screen
}

}  // namespace skava
