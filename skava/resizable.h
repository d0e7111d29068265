#pragma once
// The frame shared by the borderless viewer windows (image viewer, video
// player, grid): edge resize, moving by the top strip, the floating button
// bar and grab handle, and the registry of open viewer windows.
//
// A frame window derives from QWidget and ResizeMixin, calls _resize_init()
// in its constructor, routes its mouse events through the _resize_mouse_*
// operations first, and calls _unregister_viewer() when it closes.

#include <QList>
#include <QPoint>
#include <QPointer>

class QMouseEvent;
class QWidget;

namespace skava {

// What the frame made of a mouse press.
enum class PressResult {
    None,    // not the frame's: the window handles the press itself
    System,  // the platform runs the move or resize; no release follows
    Manual,  // the frame tracks the drag through the following events
};

inline bool taken(PressResult result) { return result != PressResult::None; }

class ResizeMixin {
public:
    virtual ~ResizeMixin();

    // Every live frame window, in construction order; not owning.
    static const QList<QWidget*>& _all_viewers() { return s_all_viewers; }

    void _resize_init(QWidget* window);
    void _create_fullscreen_btn();
    PressResult _resize_mouse_press(QMouseEvent* event);
    bool _resize_mouse_move(QMouseEvent* event);
    bool _resize_mouse_release(QMouseEvent* event);
    void _unregister_viewer();
    void _reposition_fs_btn();
    void _raise_grab_handle();
    void _safe_reshow_btn_bar();

    // Called by the frame's full-screen button.
    virtual void _toggle_fullscreen() = 0;

protected:
    QWidget* frame_window() const { return _window; }

private:
    static QList<QWidget*> s_all_viewers;
    QPointer<QWidget> _window;
    QWidget* _registered = nullptr;  // our entry in the registry, until unregistered
};

}  // namespace skava
