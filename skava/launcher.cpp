/*
 * Builds the launcher window: a tabbed panel for opening files by drop or dialog, starting folder
 * slideshows and running folder tools, plus a tray icon and an application-wide shortcut that both
 * toggle the boss key. Dropped or picked paths go to _handle_dropped or _open_grid, which open one
 * file in a single viewer and several in a grid. Every viewer, player, grid and slideshow passes
 * through _track_window, so closeEvent can close them along with the launcher. Slideshow interval
 * and order are read from config when the tab is built and written back when a slideshow starts
 * from that tab. The file and folder pickers used below are callable members assigned in the
 * constructor, not direct dialog calls.
 */
#include "skava/launcher.h"

#include "skava/boss_key.h"
#include "skava/config.h"
#include "skava/grid_view.h"
#include "skava/image_viewer.h"
#include "skava/log.h"
#include "skava/main.h"
#include "skava/media.h"
#include "skava/slideshow.h"
#include "skava/utils.h"
#include "skava/viewers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace skava {

const char* const PUBLISHER_ADDRESS = "velmo-viewer.example.org";

namespace {

const char* const HELP_STYLE = "color: #8b949e; font-size: 12px;";
// Inline style for the secondary button on the Open tab; the hover rule brightens both border and
// text.
const char* const DEFAULT_BUTTON_STYLE =
    "QPushButton { background-color: #161b22; color: #8b949e; border: 1px solid #30363d; border-radius: 6px; "
    "padding: 8px 16px; font-size: 12px; }QPushButton:hover { border-color: #58a6ff; color: #c9d1d9; }";

// Every label made here gets the object name "subtitle", so one style rule by name covers them
// all; wrap is turned off for one-line texts such as the right side of the header and the boss key
// hint.
QLabel* subtitle(const QString& text, QWidget* parent, bool wrap = true) {
    auto* label = new QLabel(text, parent);
    label->setObjectName("subtitle");
    label->setWordWrap(wrap);
    return label;
}

// The object name "accent" marks the main action button of each tab or tool group.
QPushButton* accent_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName("accent");
    return button;
}

// Capped at 20 pixels high and hidden from the start; each tool group keeps its bar in a field so
// it can be shown later.
QProgressBar* hidden_progress(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setMaximumHeight(20);
    bar->hide();
    return bar;
}

// A row holding the widgets at its left, then a stretch.
QHBoxLayout* left_row(std::initializer_list<QWidget*> widgets) {
    // The trailing stretch takes the spare width, so the widgets keep their natural sizes at the
    // left instead of spreading across the row.
    auto* row = new QHBoxLayout;
    for (QWidget* widget : widgets)
        row->addWidget(widget);
    row->addStretch();
    return row;
}

}  // namespace

// Each extension gets a leading '*' and the patterns are joined by spaces: if the set held ".png"
// and ".jpg", the result would be "Media Files (*.jpg *.png);;All Files (*)".
QString media_file_filter() {
    QStringList patterns;
    for (const QString& suffix : ALL_MEDIA_EXTENSIONS)  // a std::set: already sorted by code point
        patterns.append(u'*' + suffix);
    // In Qt's file dialog filter syntax ";;" separates entries, so the user can switch to the
    // second entry and pick any file.
    return QStringLiteral("Media Files (%1);;All Files (*)").arg(patterns.join(u' '));
}

// --- DropZone ------------------------------------------------------------------

const QString DropZone::DRAG_HOVER_STYLE =
    QStringLiteral("border-color: #58a6ff; color: #58a6ff; background-color: #0d1f3c;");

// The expanding size policy, together with stretch 1 when the Open tab adds it, lets the drop area
// take all spare height.
DropZone::DropZone(QWidget* parent)
    : QLabel(QStringLiteral("Drop files or folders here\n\nImages \u00b7 Videos \u00b7 ZIP archives"), parent) {
    setObjectName("dropzone");
    setAlignment(Qt::AlignCenter);
    setAcceptDrops(true);
    setMinimumHeight(120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Clearing the inline sheet removes the hover colours that dragEnterEvent appended; the object
// name "dropzone" is set again along with it.
void DropZone::reset_look() {
    setStyleSheet(QString());
    setObjectName("dropzone");
}

// Drags without URLs are left unaccepted, so the drop is refused and dropEvent only ever sees URL
// drags; the hover colours are appended to the current sheet and removed by reset_look on leave or
// drop.
void DropZone::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    setStyleSheet(styleSheet() + DRAG_HOVER_STYLE);
}

void DropZone::dragLeaveEvent(QDragLeaveEvent*) { reset_look(); }

// Only local-file URLs become paths; the callback fires only when at least one path remains and a
// callback has been assigned.
void DropZone::dropEvent(QDropEvent* event) {
    reset_look();
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    if (!paths.isEmpty() && files_dropped)
        files_dropped(paths);
}

// --- LauncherWindow: construction ------------------------------------------------

LauncherWindow::LauncherWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Velmo Viewer");
    setMinimumSize(480, 520);
    resize(520, 580);
    // The icon is looked up next to the executable; when none is found the window keeps the
    // default icon.
    if (const QString icon = find_icon_path(QCoreApplication::applicationDirPath()); !icon.isEmpty())
        setWindowIcon(QIcon(icon));

    // The boss key must exist before _setup_boss_key_triggers runs at the end of the constructor,
    // since both the shortcut and the tray menu connect to it.
    _boss_key = new BossKey(this);
    _boss_key->register_window(this);

    // The dialog lists files through media_file_filter, and an empty list means the user
    // cancelled.
    pick_files = [this] {
        return QFileDialog::getOpenFileNames(this, "Select Files", QString(), media_file_filter());
    };
    pick_folder = [this](const QString& caption) { return QFileDialog::getExistingDirectory(this, caption); };
    message_box = [this](QMessageBox::Icon icon, const QString& title, const QString& text,
                         QMessageBox::StandardButtons buttons) {
        // The box is modal over the launcher; exec's int result is cast back to the button that
        // was pressed.
        QMessageBox box(icon, title, text, buttons, this);
        return QMessageBox::StandardButton(box.exec());
    };

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel("Velmo Viewer", central);
    title->setObjectName("title");
    header->addWidget(title);
    header->addStretch();
    header->addWidget(subtitle(PUBLISHER_ADDRESS, central, false), 0, Qt::AlignBottom);
    layout->addLayout(header);

    // The tab builders also assign the member widgets (spin box, combo, check boxes, progress
    // bars) that later slots read, so they must run here before any of those slots can fire.
    _tabs = new QTabWidget(central);
    _tabs->addTab(_build_open_tab(), "Open");
    _tabs->addTab(_build_slideshow_tab(), "Slideshow");
    _tabs->addTab(_build_tools_tab(), "Tools");
    layout->addWidget(_tabs, 1);
    setCentralWidget(central);

    _setup_boss_key_triggers();
    // Centering runs last, after the size and every widget are in place.
    _center_on_screen();
}

LauncherWindow::~LauncherWindow() = default;

QWidget* LauncherWindow::_build_open_tab() {
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);

    _drop_zone = new DropZone(tab);
    // The drop zone only collects paths; deciding what to open, unzip or remember is left to
    // _handle_dropped.
    _drop_zone->files_dropped = [this](const QStringList& paths) { _handle_dropped(paths); };
    layout->addWidget(_drop_zone, 1);

    QPushButton* browse = accent_button("Browse Files", tab);
    connect(browse, &QPushButton::clicked, this, &LauncherWindow::_open_grid);
    layout->addWidget(browse);

    QLabel* help = subtitle("Select multiple files to view them side by side in a grid. "
                            "Click any panel to open it full size. Videos auto-loop.",
                            tab);
    help->setStyleSheet(HELP_STYLE);
    layout->addWidget(help);

    auto* make_default = new QPushButton("Set Velmo Viewer as Default", tab);
    make_default->setStyleSheet(DEFAULT_BUTTON_STYLE);
    connect(make_default, &QPushButton::clicked, this, &LauncherWindow::_register_file_types);
    layout->addWidget(make_default);
    return tab;
}

QWidget* LauncherWindow::_build_slideshow_tab() {
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(12, 20, 12, 12);
    layout->setSpacing(16);
    layout->addWidget(subtitle("Auto-advance through images and videos in a folder.\n"
                               "Videos play fully before advancing.",
                               tab));

    _interval_spin = new QSpinBox(tab);
    // The range matches the clamp below, so a stored value outside it, such as 300, shows as 120
    // instead of being rejected.
    _interval_spin->setRange(1, 120);
    _interval_spin->setSuffix(" seconds");
    _interval_spin->setMinimumWidth(120);
    _interval_spin->setValue(std::clamp(config().get_int("slideshow_interval", 5), 1, 120));

    _order_combo = new QComboBox(tab);
    _order_combo->addItems({"Sequential", "Random"});
    _order_combo->setMinimumWidth(120);
    // Any stored order other than "random" selects index 0, Sequential.
    _order_combo->setCurrentIndex(config().get_string("slideshow_order", "sequential") == "random" ? 1 : 0);

    auto* form = new QVBoxLayout;
    form->setSpacing(10);
    form->addLayout(left_row({new QLabel("Interval:", tab), _interval_spin}));
    form->addLayout(left_row({new QLabel("Order:", tab), _order_combo}));
    layout->addLayout(form);

    // "&&" shows a literal ampersand, because a single '&' in button text marks a keyboard
    // mnemonic.
    QPushButton* start = accent_button("Pick Folder && Start Slideshow", tab);
    connect(start, &QPushButton::clicked, this, &LauncherWindow::_start_slideshow);
    layout->addWidget(start);
    layout->addStretch();
    layout->addWidget(subtitle("Shortcuts:  Space = pause  |  Arrows = prev/next  |  Esc = close", tab));
    return tab;
}

QWidget* LauncherWindow::_build_tools_tab() {
    auto* tab = new QWidget;
    auto* outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, 0, 0, 0);
    // The three tool groups sit in a resizable scroll area so they stay reachable when the window
    // is shorter than their combined height.
    auto* scroll = new QScrollArea(tab);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(16);
    layout->addWidget(_build_unzip_group());
    layout->addWidget(_build_flatten_group());
    layout->addWidget(_build_dedup_group());
    layout->addStretch();
    layout->addWidget(subtitle("Boss Key:  Ctrl+`  hides all windows instantly", content, false));
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return tab;
}

QGroupBox* LauncherWindow::_build_unzip_group() {
    // Created without a parent; adding it to the tools layout reparents it into the scroll
    // content.
    auto* group = new QGroupBox("Auto-Unzip");
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(8);
    layout->addWidget(subtitle("Extract all ZIP files in a folder into subfolders.", group));
    _recursive_check = new QCheckBox("Search subfolders", group);
    _delete_check = new QCheckBox("Delete ZIPs after", group);
    layout->addLayout(left_row({_recursive_check, _delete_check}));
    _unzip_flatten_check = new QCheckBox("Flatten after (prefix folder names, delete folders && ZIPs)", group);
    _unzip_flatten_check->setToolTip("After extracting, moves all media into the root folder with folder-name "
                                     "prefixes, then deletes the empty subfolders and original ZIP files.");
    layout->addLayout(left_row({_unzip_flatten_check}));
    QPushButton* run = accent_button("Pick Folder && Unzip", group);
    connect(run, &QPushButton::clicked, this, &LauncherWindow::_unzip_folder);
    layout->addLayout(left_row({run}));
    _unzip_progress = hidden_progress(group);
    layout->addWidget(_unzip_progress);
    return group;
}

QGroupBox* LauncherWindow::_build_flatten_group() {
    auto* group = new QGroupBox("Flatten Folder");
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(8);
    layout->addWidget(subtitle("Move all images and videos from subfolders into the selected folder. "
                               "Empty subfolders are removed afterwards.",
                               group));
    _flatten_prefix_check = new QCheckBox("Prefix filenames with folder name", group);
    _flatten_prefix_check->setChecked(true);
    layout->addWidget(_flatten_prefix_check);
    _flatten_delete_check = new QCheckBox("Delete empty subfolders after", group);
    _flatten_delete_check->setChecked(true);
    layout->addWidget(_flatten_delete_check);
    QPushButton* run = accent_button("Pick Folder && Flatten", group);
    connect(run, &QPushButton::clicked, this, &LauncherWindow::_flatten_folder);
    layout->addLayout(left_row({run}));
    _flatten_progress = hidden_progress(group);
    layout->addWidget(_flatten_progress);
    return group;
}

QGroupBox* LauncherWindow::_build_dedup_group() {
    auto* group = new QGroupBox("Delete Duplicates");
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(8);
    layout->addWidget(subtitle("Find and delete duplicate images/videos in a folder by file hash. "
                               "Keeps the first copy found (alphabetical order).",
                               group));
    _dedup_recursive_check = new QCheckBox("Search subfolders", group);
    _dedup_recursive_check->setChecked(true);
    layout->addWidget(_dedup_recursive_check);
    QPushButton* run = accent_button("Pick Folder and Delete Copies", group);
    connect(run, &QPushButton::clicked, this, &LauncherWindow::_find_duplicates);
    layout->addWidget(run);
    _dedup_progress = hidden_progress(group);
    layout->addWidget(_dedup_progress);
    return group;
}

void LauncherWindow::_setup_boss_key_triggers() {
    // With ApplicationShortcut context, Ctrl+` fires while any window of the application has
    // focus, not only the launcher.
    auto* shortcut = new QShortcut(QKeySequence("Ctrl+`"), this);
    shortcut->setContext(Qt::ApplicationShortcut);
    connect(shortcut, &QShortcut::activated, _boss_key, &BossKey::toggle);
    _setup_tray();
}

void LauncherWindow::_setup_tray() {
    // Without a system tray no icon is made, and the shortcut is the only boss key trigger.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    _tray = new QSystemTrayIcon(this);
    // Prefers the application icon and falls back to the window icon set in the constructor, which
    // may itself be the default.
    _tray->setIcon(QApplication::windowIcon().isNull() ? windowIcon() : QApplication::windowIcon());
    _tray->setToolTip("Velmo Viewer");
    auto* menu = new QMenu(this);
    menu->addAction("Show / Hide", _boss_key, &BossKey::toggle);
    menu->addAction("Quit", qApp, &QCoreApplication::quit);
    _tray->setContextMenu(menu);
    connect(_tray, &QSystemTrayIcon::activated, this, &LauncherWindow::_on_tray_activated);
    _tray->show();
}

void LauncherWindow::_on_tray_activated(QSystemTrayIcon::ActivationReason reason) {
    // Only a plain click toggles; other activation reasons do nothing here, and the context menu
    // opens on its own.
    if (reason == QSystemTrayIcon::Trigger)
        _boss_key->toggle();
}

void LauncherWindow::_center_on_screen() { center_on_primary_screen(this); }

// --- Opening -------------------------------------------------------------------

void LauncherWindow::_handle_dropped(const QStringList& paths) {
    // Folders expand to their media files and are remembered as recent; archives are handed to
    // _unzip_single and add nothing to the list; other files count only when they are media.
    // Dropping a folder with three media files plus one image gives four files and a grid, while
    // dropping only a ZIP leaves the list empty and nothing opens here.
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            files += get_media_files(path);
            config().add_recent_folder(path);
        } else if (is_archive(path)) {
            _unzip_single(path);
        } else if (is_media(path)) {
            files.append(path);
        }
    }
    if (files.isEmpty())
        return;
    // One file opens alone with the one-item list passed along; two or more open side by side in a
    // grid.
    if (files.size() == 1)
        _open_single(files.first(), files);
    else
        _open_as_grid(files);
}

void LauncherWindow::_open_single(const QString& file_path, const QStringList& file_list) {
    // Images get an ImageViewer whose grid and slideshow requests come back here with the viewer
    // itself; videos get a looping player, and a null player means nothing opens. Any other type
    // opens nothing.
    if (is_image(file_path)) {
        auto* viewer = new ImageViewer(file_path, file_list);
        connect(viewer, &ImageViewer::request_grid, this, [this, viewer] { _open_grid_from_viewer(viewer); });
        connect(viewer, &ImageViewer::request_slideshow, this,
                [this, viewer] { _start_slideshow_from_viewer(viewer); });
        _track_window(viewer);
        viewer->show();
    } else if (is_video(file_path)) {
        VideoWindow* player = _get_video_player(file_path, file_list, /*loop=*/true);
        if (!player)
            return;
        _track_window(player);
        player->show();
    }
}

void LauncherWindow::_open_as_grid(const QStringList& files) {
    // The column limit comes from the grid setting; clicking a cell opens that file on its own.
    GridView* grid = _get_grid_view(files, grid_max_columns_setting());
    connect(grid, &GridView::cell_clicked, this, &LauncherWindow::_on_grid_cell_clicked);
    _track_window(grid);
    grid->show();
}

// The cell index is ignored; only the path matters, and it is opened without a sibling list.
void LauncherWindow::_on_grid_cell_clicked(int, const QString& file_path) { _open_single(file_path); }

void LauncherWindow::_open_grid_from_viewer(ImageViewer* viewer) {
    // A viewer with no file list has nothing to show in a grid, so the request is dropped.
    if (!viewer || viewer->_file_list.isEmpty())
        return;
    _open_as_grid(viewer->_file_list);
}

void LauncherWindow::_open_grid() {
    const QStringList paths = pick_files();
    if (paths.isEmpty())
        return;
    // Same one-versus-many rule as for drops, but the dialog returns files only, so no folder
    // expansion or unzipping happens.
    if (paths.size() == 1)
        _open_single(paths.first());
    else
        _open_as_grid(paths);
}

// --- Slideshows ------------------------------------------------------------------

void LauncherWindow::_open_slideshow(const QStringList& files, int interval, const QString& order) {
    // Both slideshow entry points end here, so every slideshow window is tracked for closing.
    SlideshowView* show = _get_slideshow_view(files, interval, order);
    _track_window(show);
    show->show();
}

void LauncherWindow::_start_slideshow() {
    const QString folder = pick_folder("Select Folder for Slideshow");
    // An empty string means the folder dialog was cancelled.
    if (folder.isEmpty())
        return;
    const QStringList files = get_media_files(folder);
    // A folder without media does nothing: it is not remembered and the settings are not saved.
    if (files.isEmpty())
        return;
    config().add_recent_folder(folder);
    const int interval = _interval_spin->value();
    const QString order = _order_combo->currentIndex() == 1 ? "random" : "sequential";
    // Saving both values makes the spin box and combo start from them the next time the tab is
    // built.
    config().set("slideshow_interval", interval);
    config().set("slideshow_order", order.toStdString());
    _open_slideshow(files, interval, order);
}

void LauncherWindow::_start_slideshow_from_viewer(ImageViewer* viewer) {
    if (!viewer || viewer->_file_list.isEmpty())
        return;
    // Slideshows started from a viewer use the tab's current values but do not save them to
    // config.
    _open_slideshow(viewer->_file_list, _interval_spin->value(),
                    _order_combo->currentIndex() == 1 ? "random" : "sequential");
}

// --- Closing ---------------------------------------------------------------------

void LauncherWindow::closeEvent(QCloseEvent* event) {
    // The loop runs over a copy, so it is unaffected if _viewers changes while windows close;
    // QPointer entries turn null for windows already deleted, and those are skipped.
    const QList<QPointer<QWidget>> windows = _viewers;
    for (const QPointer<QWidget>& window : windows)
        if (window)
            window->close();
    QMainWindow::closeEvent(event);
}

}  // namespace skava
