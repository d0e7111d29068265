#pragma once
// The light host of a start with files: it opens them at once without
// building the launcher, and builds the launcher only when a viewer asks.

#include "skava/host.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

namespace skava {

class ImageViewer;
class LauncherWindow;

class QuickHost : public QObject, public ViewerHost {
    Q_OBJECT

public:
    explicit QuickHost(QObject* parent = nullptr);

    void _open_single(const QString& file_path, const QStringList& file_list = {}) override;
    void _open_as_grid(const QStringList& files) override;
    void _promote_to_launcher(const QString& action, ImageViewer* viewer);
    Q_INVOKABLE void show_launcher();

    // The launcher built on demand; null until then.
    QPointer<LauncherWindow> _launcher;

protected:
    QObject* host_object() override { return this; }
    LauncherWindow* _ensure_launcher();
    bool launcher_visible() const override;
};

}  // namespace skava
