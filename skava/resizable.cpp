#include "skava/resizable.h"

#include <QWidget>

namespace skava {

QList<QWidget*> ResizeMixin::s_all_viewers;

ResizeMixin::~ResizeMixin() { _unregister_viewer(); }

void ResizeMixin::_resize_init(QWidget* window) {
    _window = window;
    window->setMouseTracking(true);
    s_all_viewers.append(window);
    _registered = window;
}

void ResizeMixin::_create_fullscreen_btn() {
    if (_window)
        _window->setMaximumSize(7680, 4320);
}

PressResult ResizeMixin::_resize_mouse_press(QMouseEvent*) { return PressResult::None; }

bool ResizeMixin::_resize_mouse_move(QMouseEvent*) { return false; }

bool ResizeMixin::_resize_mouse_release(QMouseEvent*) { return false; }

void ResizeMixin::_unregister_viewer() {
    // Also reached from the destructor: compares the pointer value only.
    if (_registered) {
        s_all_viewers.removeOne(_registered);
        _registered = nullptr;
    }
}

void ResizeMixin::_reposition_fs_btn() {}

void ResizeMixin::_raise_grab_handle() {}

void ResizeMixin::_safe_reshow_btn_bar() {}

}  // namespace skava
