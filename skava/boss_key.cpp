/*
 * Keeps BossKey's list of guarded window pointers and the visibility each window had at the last
 * hide_all. hide_all records and hides, show_all restores from that record and then clears it, and
 * toggle chooses between them by _hidden. Windows leave the list when destroyed, through _forget,
 * or lazily when a null pointer is met during hide_all or show_all.
 */
#include "skava/boss_key.h"

namespace skava {

BossKey::BossKey(QObject* parent) : QObject(parent) {}

QList<QWidget*> BossKey::managed_windows() const {
    QList<QWidget*> windows;
    for (const QPointer<QWidget>& window : _managed_windows)
        if (window)
            windows.append(window);
    return windows;
}

void BossKey::register_window(QWidget* window) {
    // Null and already registered windows are ignored, so a window is never listed twice.
    if (!window || managed_windows().contains(window))
        return;
    _managed_windows.append(window);
    connect(window, &QObject::destroyed, this, &BossKey::_forget);
}

void BossKey::unregister_window(QWidget* window) {
    // Matched by address, so this also works for a window that is no longer in the list.
    _managed_windows.removeIf([window](const QPointer<QWidget>& entry) { return entry.data() == window; });
    _window_states.remove(window);
}

void BossKey::_forget(QObject* window) {
    // Compared by address only: the window is already half destroyed.
    _managed_windows.removeIf([window](const QPointer<QWidget>& entry) {
        return entry.isNull() || static_cast<QObject*>(entry.data()) == window;
    });
    _window_states.remove(window);
}

void BossKey::toggle() {
    if (_hidden)
        show_all();
    else
        hide_all();
}

void BossKey::hide_all() {
    _hidden = true;
    _window_states.clear();
    // Loops over a copy because null entries are removed from the list during the loop.
    const QList<QPointer<QWidget>> snapshot = _managed_windows;
    for (const QPointer<QWidget>& window : snapshot) {
        if (!window) {
            _managed_windows.removeAll(window);
            continue;
        }
        // Keyed by the raw pointer, the same key that _forget and unregister_window remove.
        _window_states.insert(window.data(), window->isVisible());
        window->hide();
    }
    emit toggled(true);
}

void BossKey::show_all() {
    _hidden = false;
    const QList<QPointer<QWidget>> snapshot = _managed_windows;
    for (const QPointer<QWidget>& window : snapshot) {
        if (!window) {
            _managed_windows.removeAll(window);
            continue;
        }
        // A window opened while everything was hidden has no saved state: shown.
        if (_window_states.value(window.data(), true)) {
            window->show();
            window->raise();
            window->activateWindow();
        }
    }
    _window_states.clear();
    emit toggled(false);
}

}  // namespace skava
