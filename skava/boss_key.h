#pragma once
// The boss key: hides every registered window at once and brings back
// exactly those that were showing. Each host owns one and registers every
// window it tracks; the launcher adds the triggers (the Ctrl+` shortcut and
// the tray icon).

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace skava {

class BossKey : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool is_hidden READ is_hidden)

public:
    explicit BossKey(QObject* parent = nullptr);

    void register_window(QWidget* window);
    void unregister_window(QWidget* window);
    void toggle();
    void hide_all();
    void show_all();
    bool is_hidden() const { return _hidden; }

    // The registered windows in registration order (destroyed ones leave it).
    QList<QWidget*> managed_windows() const;

signals:
    void toggled(bool hidden);

private:
    void _forget(QObject* window);

    bool _hidden = false;
    QList<QPointer<QWidget>> _managed_windows;
    QHash<const QObject*, bool> _window_states;  // visible when everything was hidden
};

}  // namespace skava
