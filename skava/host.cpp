#include "skava/host.h"

#include "skava/resizable.h"

#include <QApplication>
#include <QTimer>

namespace skava {

void ViewerHost::_adopt_window(QWidget* window) {
    _viewers.append(window);
    if (_boss_key)
        _boss_key->register_window(window);
    QObject::connect(window, &QObject::destroyed, host_object(), [this](QObject* gone) { _forget_destroyed(gone); });
}

void ViewerHost::_remove_viewer(QWidget* window) {
    _viewers.removeOne(window);
    if (_viewers.isEmpty() && !launcher_visible())
        QTimer::singleShot(QUIT_CHECK_DELAY_MS, host_object(), [this] { _maybe_quit(); });
}

void ViewerHost::_maybe_quit() {
    // Untracked frame windows (a merged grid, a viewer turned into a grid)
    // keep the application alive through the viewer registry.
    if (_viewers.isEmpty() && ResizeMixin::_all_viewers().isEmpty() && !launcher_visible())
        QApplication::quit();
}

void ViewerHost::_forget_destroyed(QObject* gone) {
    // Compared by address only: the window is already half destroyed.
    _viewers.removeIf([gone](const QPointer<QWidget>& window) {
        return window.isNull() || static_cast<QObject*>(window.data()) == gone;
    });
}

}  // namespace skava
