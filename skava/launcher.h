#pragma once
// The launcher: the program's main window when it starts without files. Its
// Open tab takes drops and picks files, its Slideshow tab starts slideshows,
// its Tools tab holds the folder tools. It hosts every viewer opened from it.

#include "skava/host.h"

#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QProgressBar;
class QSpinBox;
class QTabWidget;

namespace skava {

class BossKey;
class ImageViewer;

// The address shown in the launcher's header.
extern const char* const PUBLISHER_ADDRESS;

// The file dialog's filter: every media suffix, sorted, as "*.suffix".
QString media_file_filter();

// A label that takes drops of files and folders and hands their local paths on.
class DropZone : public QLabel {
    Q_OBJECT

public:
    explicit DropZone(QWidget* parent = nullptr);

    std::function<void(const QStringList&)> files_dropped;

    static const QString DRAG_HOVER_STYLE;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void reset_look();
};

class LauncherWindow : public QMainWindow, public ViewerHost {
    Q_OBJECT

public:
    explicit LauncherWindow(QWidget* parent = nullptr);
    ~LauncherWindow() override;

    void _handle_dropped(const QStringList& paths);
    void _open_single(const QString& file_path, const QStringList& file_list = {}) override;
    void _open_as_grid(const QStringList& files) override;
    void _open_grid();
    void _on_grid_cell_clicked(int index, const QString& file_path);
    void _open_grid_from_viewer(ImageViewer* viewer);
    void _start_slideshow();
    void _start_slideshow_from_viewer(ImageViewer* viewer);
    void _on_tray_activated(QSystemTrayIcon::ActivationReason reason);

    // The folder tools and the file-type registration.
    void _unzip_folder();
    void _unzip_single(const QString& archive_path);
    void _flatten_folder();
    void _find_duplicates();
    void _register_file_types();

    // Seams for the dialogs and message boxes, so tests can answer them.
    std::function<QStringList()> pick_files;
    std::function<QString(const QString& caption)> pick_folder;
    std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons)>
        message_box;

    QTabWidget* _tabs = nullptr;
    DropZone* _drop_zone = nullptr;
    QSpinBox* _interval_spin = nullptr;
    QComboBox* _order_combo = nullptr;
    QCheckBox* _recursive_check = nullptr;
    QCheckBox* _delete_check = nullptr;
    QCheckBox* _unzip_flatten_check = nullptr;
    QProgressBar* _unzip_progress = nullptr;
    QCheckBox* _flatten_prefix_check = nullptr;
    QCheckBox* _flatten_delete_check = nullptr;
    QProgressBar* _flatten_progress = nullptr;
    QCheckBox* _dedup_recursive_check = nullptr;
    QProgressBar* _dedup_progress = nullptr;
    QPointer<QSystemTrayIcon> _tray;

protected:
    void closeEvent(QCloseEvent* event) override;
    QObject* host_object() override { return this; }
    bool launcher_visible() const override { return isVisible(); }

private:
    void _inform(const QString& title, const QString& text);
    void _warn(const QString& title, const QString& text);
    bool _ask(const QString& title, const QString& text);
    // Shows a progress bar's step and lets the window repaint.
    static void _show_progress(QProgressBar* bar, int value, const QString& format);

    // A tool lets the window process events while it runs; this keeps a
    // second click from starting a tool inside the running one.
    bool _tool_running = false;

    QWidget* _build_open_tab();
    QWidget* _build_slideshow_tab();
    QWidget* _build_tools_tab();
    QGroupBox* _build_unzip_group();
    QGroupBox* _build_flatten_group();
    QGroupBox* _build_dedup_group();
    void _setup_boss_key_triggers();
    void _setup_tray();
    void _center_on_screen();
    void _open_slideshow(const QStringList& files, int interval, const QString& order);
};

}  // namespace skava
