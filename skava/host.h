#pragma once
// What both hosts (the quick host and the launcher) do with the viewer
// windows they open: track them, and quit the application once the last one
// has closed and nothing else is open.

#include "skava/boss_key.h"

#include <QList>
#include <QStringList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace skava {

class ViewerHost {
public:
    virtual ~ViewerHost() = default;

    // The tracked windows, oldest first.
    QList<QPointer<QWidget>> _viewers;
    // The host's boss key; every tracked window is registered with it.
    BossKey* _boss_key = nullptr;

    // Tracks a window that has a `closed` signal. A window destroyed without
    // emitting it (a viewer that turned into a grid) just leaves the list.
    template <class Window>
    void _track_window(Window* window) {
        _viewers.append(window);
        if (_boss_key)
            _boss_key->register_window(window);
        QObject::connect(window, &Window::closed, host_object(), [this, window] { _remove_viewer(window); });
        QObject::connect(window, &QObject::destroyed, host_object(),
                         [this](QObject* gone) { _forget_destroyed(gone); });
    }

    // Tracks a window without listening to its `closed` (the launcher's copy
    // of the quick host's windows): it leaves the list when it is destroyed.
    void _adopt_window(QWidget* window);

    void _remove_viewer(QWidget* window);
    void _maybe_quit();

    // Opening files on the host's behalf (the single-instance channel uses these).
    virtual void _open_single(const QString& file_path, const QStringList& file_list = {}) = 0;
    virtual void _open_as_grid(const QStringList& files) = 0;

    // Delay between the last tracked window closing and the quit check.
    static constexpr int QUIT_CHECK_DELAY_MS = 500;

protected:
    virtual QObject* host_object() = 0;
    virtual bool launcher_visible() const = 0;

private:
    void _forget_destroyed(QObject* gone);
};

}  // namespace skava
