// The launcher window: its tabs and texts, the drop zone and what a drop
// opens, the "Browse Files" button, tracking and the quit rules, closing,
// the viewers' grid requests, and the quick host building a launcher.

#include "skava/config.h"
#include "skava/grid_view.h"
#include "skava/image_viewer.h"
#include "skava/launcher.h"
#include "skava/quick_host.h"
#include "skava/utils.h"
#include "skava/video_player.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace skava;

namespace {

// What a button or check box shows: "&&" is a visible "&", a single "&"
// marks the shortcut letter and is not shown.
QString rendered(const QString& text) {
    // Walks the text once. An "&" followed by another "&" yields one "&", an "&" followed by any
    // other character yields just that character, and a lone "&" at the end is kept. Example:
    // "Pick Folder && Start" becomes "Pick Folder & Start", and "&Open" becomes "Open".
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != u'&') {
                shown.append(text[i]);
                continue;
            }
        }
        shown.append(text[i]);
    }
    return shown;
}

// Reads the "recent_folders" array from the config, defaulting to an empty array, and returns its
// entries as strings in stored order.
QStringList recent_folders() {
    QStringList folders;
    for (const auto& entry : config().get("recent_folders", Json::array()))
        folders.append(QString::fromStdString(entry.get<std::string>()));
    return folders;
}

// The widgets of a layout, in order (nested layouts and stretches left out).
QList<QWidget*> layout_widgets(const QLayout* layout) {
    // Indices in the returned list count widgets only, which is what the position checks in the
    // tab tests rely on.
    QList<QWidget*> widgets;
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* widget = layout->itemAt(i)->widget())
            widgets.append(widget);
    return widgets;
}

// Compares the text as rendered() shows it, so callers can search by the visible words. The first
// match in findChildren order wins, and nullptr means no match.
QPushButton* button_shown_as(const QWidget* root, const QString& text) {
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (rendered(button->text()) == text)
            return button;
    return nullptr;
}

// Needs an exact match on the raw label text, line breaks and spacing included. Returns the first
// match, or nullptr.
QLabel* label_with(const QWidget* root, const QString& text) {
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

// Also true when widget is the ancestor itself. The walk follows parent widgets up to the top.
bool lies_inside(const QWidget* widget, const QWidget* ancestor) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

// Gives one entry per tracked window, in tracking order: the class name without its "skava::"
// prefix, or "gone" for a pointer whose window has been destroyed.
QStringList viewer_kinds(const LauncherWindow& launcher) {
    QStringList kinds;
    for (const QPointer<QWidget>& window : launcher._viewers)
        kinds.append(window ? QString::fromLatin1(window->metaObject()->className()).remove("skava::") : "gone");
    return kinds;
}

// Counts top-level LauncherWindows, hidden ones included, so a test can tell whether a launcher
// was built.
int live_launchers() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += qobject_cast<LauncherWindow*>(widget) ? 1 : 0;
    return count;
}

// A fallback for the event loop of the quit cases: exits with 7 unless the
// application quit first. Tied to the test, so it never fires in a later one.
struct Fallback {
    QTimer timer;
    // The connection uses qApp as its context. exit(7) makes the running exec() return 7, which
    // quit_rule reads as "did not quit", since a real quit returns 0.
    explicit Fallback(int ms) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
        timer.start(ms);
    }
};

// A drag that enters the widget and drops there (a drop arrives only after
// an accepted drag enter).
void drag_and_drop(QWidget* widget, const QList<QUrl>& urls) {
    // The mime data must outlive both events because they refer to it by pointer. Both events go
    // through sendEvent, so the drop has been handled when this returns.
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
}

// Makes a one-second 160x90 test-pattern video with ffmpeg's lavfi source. It needs ffmpeg on the
// PATH and returns false on a 30 s timeout or a non-zero exit, which fails initTestCase.
bool make_video(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=10", "-t", "1",
                            "-pix_fmt", "yuv420p", path});
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0;
}

}  // namespace

// Each case builds its own LauncherWindow. init empties the recent folders and cleanup deletes
// every window a case left open, so no case sees another's windows or records.
class TestLauncher : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString& relative) const { return dir.filePath(relative); }
    // Maps relative names to paths inside the temporary directory, keeping their order.
    QStringList paths(const QStringList& relative) const {
        QStringList result;
        for (const QString& name : relative)
            result.append(path(name));
        return result;
    }

private slots:
    // Quitting on last window closed is switched off so that closing windows in one case cannot
    // end the run. "two" holds a.png, b2.png and b10.png for natural order, and "x.zip" is a
    // folder named like an archive. "empty" and "empty2" hold no media, and "loose" mixes two
    // images with a text file.
    void initTestCase() {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        for (const char* folder : {"loose", "empty", "empty2", "one", "two", "x.zip", "videos"})
            QVERIFY(QDir().mkpath(path(folder)));
        for (const char* name : {"loose/loose.png", "loose/other.jpg", "one/only.png", "two/b10.png", "two/b2.png",
                                 "two/a.png", "x.zip/c.png"})
            QVERIFY(fixtures::save_image(fixtures::ramp_image(48, 32), path(name)));
        for (const char* name : {"loose/notes.txt", "empty/readme.txt", "one/readme.txt"})
            QVERIFY(fixtures::write_bytes(path(name), "text"));
        QVERIFY(make_video(path("videos/clip.mp4")));
    }

    // Clears the stored recent folders, so recent_folders() shows only what the current case
    // recorded.
    void init() { config().set("recent_folders", Json::array()); }

    // Every window a case opened (and launchers built on the heap) goes.
    void cleanup() {
        // Windows are first collected as QPointers and deleted afterwards. A window already
        // destroyed by an earlier delete then reads as null, and deleting null does nothing.
        QList<QPointer<QWidget>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<ImageViewer*>(widget) || qobject_cast<GridView*>(widget) ||
                qobject_cast<VideoPlayer*>(widget) || qobject_cast<LauncherWindow*>(widget))
                windows.append(widget);
        for (const QPointer<QWidget>& window : windows)
            delete window.data();
        // Flushing deferred deletes makes windows closed with deleteLater go away before the next
        // case starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // --- Construction -------------------------------------------------------------

    void window_tabs_and_header() {
        // The launcher is 520x580 and centred. For example, an area 1920 wide gives floor_div(1920
        // - 520, 2) = 700, plus area.x.
        LauncherWindow launcher;
        QCOMPARE(launcher.windowTitle(), QString("Velmo Viewer"));
        QCOMPARE(launcher.minimumSize(), QSize(480, 520));
        QCOMPARE(launcher.size(), QSize(520, 580));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(launcher.pos(), QPoint(floor_div(area.width() - 520, 2) + area.x(),
                                        floor_div(area.height() - 580, 2) + area.y()));
        QVERIFY(!launcher.isVisible());  // built hidden

        QStringList tabs;
        for (int i = 0; i < launcher._tabs->count(); ++i)
            tabs.append(launcher._tabs->tabText(i));
        QCOMPARE(tabs, QStringList({"Open", "Slideshow", "Tools"}));

        // Only direct children of the central widget count, so labels inside the tabs do not add
        // to the two header labels.
        const QList<QLabel*> header =
            launcher.centralWidget()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(header.size(), 2);
        QCOMPARE(header[0]->text(), QString("Velmo Viewer"));
        QCOMPARE(header[0]->objectName(), QString("title"));
        QCOMPARE(header[1]->objectName(), QString("subtitle"));
        QVERIFY(!header[1]->text().isEmpty());
    }

    // The Open tab's layout holds exactly four widgets, in this order: the drop zone, Browse
    // Files, the help text and the default-app button.
    void open_tab_holds_zone_button_help_and_default_button() {
        LauncherWindow launcher;
        const QList<QWidget*> widgets = layout_widgets(launcher._tabs->widget(0)->layout());
        QCOMPARE(widgets.size(), 4);
        QCOMPARE(widgets[0], launcher._drop_zone);
        QCOMPARE(launcher._drop_zone->text(),
                 QString("Drop files or folders here\n\nImages \u00b7 Videos \u00b7 ZIP archives"));
        QCOMPARE(launcher._drop_zone->objectName(), QString("dropzone"));
        QVERIFY(launcher._drop_zone->acceptDrops());
        QCOMPARE(launcher._drop_zone->minimumHeight(), 120);

        auto* browse = qobject_cast<QPushButton*>(widgets[1]);
        QVERIFY(browse);
        QCOMPARE(browse->text(), QString("Browse Files"));
        QCOMPARE(browse->objectName(), QString("accent"));

        auto* help = qobject_cast<QLabel*>(widgets[2]);
        QVERIFY(help);
        QCOMPARE(help->text(), QString("Select multiple files to view them side by side in a grid. Click any panel "
                                       "to open it full size. Videos auto-loop."));
        QCOMPARE(help->objectName(), QString("subtitle"));
        QVERIFY(help->wordWrap());

        auto* make_default = qobject_cast<QPushButton*>(widgets[3]);
        QVERIFY(make_default);
        QCOMPARE(make_default->text(), QString("Set Velmo Viewer as Default"));
        QVERIFY(!make_default->styleSheet().isEmpty());  // its own grey look
    }

    // Rows give each text as the user sees it. A visible "&" must be stored as "&&", otherwise it
    // would be taken as a shortcut mark and not drawn.
    void visible_texts_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("object_name");
        QTest::newRow("slideshow start") << 1 << "Pick Folder & Start Slideshow" << "accent";
        QTest::newRow("unzip") << 2 << "Pick Folder & Unzip" << "accent";
        QTest::newRow("flatten") << 2 << "Pick Folder & Flatten" << "accent";
        QTest::newRow("dedup") << 2 << "Pick Folder and Delete Copies" << "accent";
        QTest::newRow("browse") << 0 << "Browse Files" << "accent";
    }
    void visible_texts() {
        QFETCH(int, tab);
        QFETCH(QString, shown);
        QFETCH(QString, object_name);
        LauncherWindow launcher;
        QPushButton* button = button_shown_as(launcher._tabs->widget(tab), shown);
        QVERIFY2(button, qPrintable("no button shows: " + shown));
        QCOMPARE(button->objectName(), object_name);
        if (shown.contains(u'&'))
            QVERIFY(button->text().contains("&&"));
    }

    // label_with needs exact text, so the intro's line break and the spacing of the shortcut line
    // are part of the check. The interval runs from 1 to 120 seconds, and there are two order
    // choices.
    void slideshow_tab_texts_and_controls() {
        LauncherWindow launcher;
        QWidget* tab = launcher._tabs->widget(1);
        QLabel* intro = label_with(tab, "Auto-advance through images and videos in a folder.\n"
                                        "Videos play fully before advancing.");
        QVERIFY(intro);
        QCOMPARE(intro->objectName(), QString("subtitle"));
        QLabel* keys = label_with(tab, "Shortcuts:  Space = pause  |  Arrows = prev/next  |  Esc = close");
        QVERIFY(keys);
        QCOMPARE(keys->objectName(), QString("subtitle"));
        QVERIFY(label_with(tab, "Interval:"));
        QVERIFY(label_with(tab, "Order:"));
        QCOMPARE(launcher._interval_spin->minimum(), 1);
        QCOMPARE(launcher._interval_spin->maximum(), 120);
        QCOMPARE(launcher._interval_spin->suffix(), QString(" seconds"));
        QCOMPARE(launcher._order_combo->count(), 2);
        QCOMPARE(launcher._order_combo->itemText(0), QString("Sequential"));
        QCOMPARE(launcher._order_combo->itemText(1), QString("Random"));
        QVERIFY(lies_inside(launcher._interval_spin, tab));
        QVERIFY(lies_inside(launcher._order_combo, tab));
    }

    // checked has one character per check box, in order, with '1' meaning checked at start.
    // Unzip's three boxes start unchecked, flatten's two start checked, and dedup's one starts
    // checked.
    void tools_tab_groups_data() {
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("checks");
        QTest::addColumn<QString>("checked");  // one '1' or '0' per check box
        QTest::addColumn<QString>("button");
        QTest::newRow("unzip") << 0 << "Auto-Unzip" << "Extract all ZIP files in a folder into subfolders."
                               << QStringList{"Search subfolders", "Delete ZIPs after",
                                              "Flatten after (prefix folder names, delete folders & ZIPs)"}
                               << "000" << "Pick Folder & Unzip";
        QTest::newRow("flatten") << 1 << "Flatten Folder"
                                 << "Move all images and videos from subfolders into the selected folder. Empty "
                                    "subfolders are removed afterwards."
                                 << QStringList{"Prefix filenames with folder name", "Delete empty subfolders after"}
                                 << "11" << "Pick Folder & Flatten";
        QTest::newRow("dedup") << 2 << "Delete Duplicates"
                               << "Find and delete duplicate images/videos in a folder by file hash. Keeps the first "
                                  "copy found (alphabetical order)."
                               << QStringList{"Search subfolders"} << "1" << "Pick Folder and Delete Copies";
    }
    void tools_tab_groups() {
        QFETCH(int, group);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QStringList, checks);
        QFETCH(QString, checked);
        QFETCH(QString, button);
        LauncherWindow launcher;
        // The members the group's boxes must be, group by group. The QCOMPARE below therefore also
        // fixes the order in which findChildren returns them.
        const QList<QList<QCheckBox*>> check_members = {
            {launcher._recursive_check, launcher._delete_check, launcher._unzip_flatten_check},
            {launcher._flatten_prefix_check, launcher._flatten_delete_check},
            {launcher._dedup_recursive_check}};
        const QList<QProgressBar*> bars = {launcher._unzip_progress, launcher._flatten_progress,
                                           launcher._dedup_progress};

        // The Tools tab wraps its content in a scroll area. The layout of the area's widget holds
        // three group boxes and then the hint, and group picks one of the boxes.
        auto* scroll = launcher._tabs->widget(2)->findChild<QScrollArea*>();
        QVERIFY(scroll);
        const QList<QWidget*> content = layout_widgets(scroll->widget()->layout());
        QCOMPARE(content.size(), 4);  // three groups, then the hint
        auto* box = qobject_cast<QGroupBox*>(content[group]);
        QVERIFY(box);
        QCOMPARE(box->title(), title);

        const QList<QWidget*> rows = layout_widgets(box->layout());
        auto* intro = qobject_cast<QLabel*>(rows.first());
        QVERIFY(intro);
        QCOMPARE(intro->text(), description);
        QCOMPARE(intro->objectName(), QString("subtitle"));
        QVERIFY(intro->wordWrap());
        // Each group starts with its description label and ends with its own progress bar.
        QCOMPARE(rows.last(), bars[group]);  // the group ends with its bar

        // The group's check boxes, in order, with their starting states.
        const QList<QCheckBox*> boxes = box->findChildren<QCheckBox*>();
        QCOMPARE(boxes, check_members[group]);
        QCOMPARE(boxes.size(), checks.size());
        for (int i = 0; i < boxes.size(); ++i) {
            QCOMPARE(rendered(boxes[i]->text()), checks[i]);
            QCOMPARE(boxes[i]->isChecked(), checked[i] == u'1');
        }
        QPushButton* run = button_shown_as(box, button);
        QVERIFY(run);
        QCOMPARE(run->objectName(), QString("accent"));

        // Hidden until its tool runs, also with the tab on show.
        launcher.show();
        // Showing the window and switching to this tab makes the group visible, so the bar's
        // hidden state belongs to the bar, not to the tab. Bars are capped at 20 pixels high.
        launcher._tabs->setCurrentIndex(2);
        QVERIFY(box->isVisible());
        QVERIFY(!bars[group]->isVisible());
        QCOMPARE(bars[group]->maximumHeight(), 20);
    }

    void tools_tab_ends_with_the_boss_key_hint() {
        LauncherWindow launcher;
        auto* scroll = launcher._tabs->widget(2)->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QVERIFY(scroll->widgetResizable());
        auto* hint = qobject_cast<QLabel*>(layout_widgets(scroll->widget()->layout()).last());
        QVERIFY(hint);
        QCOMPARE(hint->text(), QString("Boss Key:  Ctrl+`  hides all windows instantly"));
        QCOMPARE(hint->objectName(), QString("subtitle"));
        QCOMPARE(launcher._unzip_flatten_check->toolTip(),
                 QString("After extracting, moves all media into the root folder with folder-name prefixes, then "
                         "deletes the empty subfolders and original ZIP files."));
    }

    // The suffixes appear in alphabetical order, each written as "*.ext", followed by a catch-all
    // "All Files (*)" filter.
    void file_dialog_filter_lists_every_media_suffix() {
        QCOMPARE(media_file_filter(), QString("Media Files (*.avi *.bmp *.gif *.jpeg *.jpg *.mkv *.mov *.mp4 *.png "
                                              "*.tif *.tiff *.webm *.webp);;All Files (*)"));
    }

    // --- Drops ----------------------------------------------------------------------

    void drop_opens_data() {
        // An empty kind means nothing opens. recorded holds only dropped folders, newest first,
        // including folders with no media: dropping "empty" and then "empty2" records "empty2"
        // first. One dropped file opens alone, and so does a folder with one media file. Several
        // media files open a grid in drop order, with each folder's files in natural order and
        // unsupported files left out.
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QString>("kind");  // "", ImageViewer, VideoPlayer or GridView
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QStringList>("recorded");  // folders, most recent first
        QTest::newRow("only unsupported files") << QStringList{"loose/notes.txt", "one/readme.txt"} << ""
                                                << QStringList{} << QStringList{};
        QTest::newRow("folder without media") << QStringList{"empty"} << "" << QStringList{}
                                              << QStringList{"empty"};
        QTest::newRow("two folders without media and a text")
            << QStringList{"empty", "loose/notes.txt", "empty2"} << "" << QStringList{}
            << QStringList{"empty2", "empty"};
        QTest::newRow("one image") << QStringList{"loose/loose.png"} << "ImageViewer"
                                   << QStringList{"loose/loose.png"} << QStringList{};
        QTest::newRow("one video") << QStringList{"videos/clip.mp4"} << "VideoPlayer"
                                   << QStringList{"videos/clip.mp4"} << QStringList{};
        QTest::newRow("folder with one media file")
            << QStringList{"one"} << "ImageViewer" << QStringList{"one/only.png"} << QStringList{"one"};
        QTest::newRow("one image and a folder without media")
            << QStringList{"empty", "loose/other.jpg"} << "ImageViewer" << QStringList{"loose/other.jpg"}
            << QStringList{"empty"};
        QTest::newRow("folder with several") << QStringList{"two"} << "GridView"
                                             << QStringList{"two/a.png", "two/b2.png", "two/b10.png"}
                                             << QStringList{"two"};
        QTest::newRow("two folders") << QStringList{"two", "one"} << "GridView"
                                     << QStringList{"two/a.png", "two/b2.png", "two/b10.png", "one/only.png"}
                                     << QStringList{"one", "two"};
        QTest::newRow("folder named like an archive")
            << QStringList{"x.zip"} << "ImageViewer" << QStringList{"x.zip/c.png"} << QStringList{"x.zip"};
        QTest::newRow("files and folders keep their order")
            << QStringList{"loose/other.jpg", "two", "loose/notes.txt", "one", "loose/loose.png"} << "GridView"
            << QStringList{"loose/other.jpg", "two/a.png", "two/b2.png", "two/b10.png", "one/only.png",
                           "loose/loose.png"}
            << QStringList{"one", "two"};
    }
    void drop_opens() {
        QFETCH(QStringList, dropped);
        QFETCH(QString, kind);
        QFETCH(QStringList, opened);
        QFETCH(QStringList, recorded);
        LauncherWindow launcher;
        launcher._handle_dropped(paths(dropped));
        QCOMPARE(recent_folders(), paths(recorded));
        if (kind.isEmpty()) {
            QVERIFY(launcher._viewers.isEmpty());
            return;
        }
        QCOMPARE(viewer_kinds(launcher), QStringList{kind});
        QWidget* window = launcher._viewers.first();
        QVERIFY(window->isVisible());
        // The boss key must manage exactly the launcher and the newly opened window.
        QCOMPARE(launcher._boss_key->managed_windows(), QList<QWidget*>({&launcher, window}));
        if (auto* viewer = qobject_cast<ImageViewer*>(window)) {
            QCOMPARE(viewer->_file_list, paths(opened));
            QTest::keyClick(viewer, Qt::Key_Right);  // a one-file list keeps it on that file
            QCOMPARE(viewer->current_file(), paths(opened).first());
        } else if (auto* player = qobject_cast<VideoPlayer*>(window)) {
            QCOMPARE(player->_file_list, paths(opened));
        } else {
            QCOMPARE(qobject_cast<GridView*>(window)->file_paths, paths(opened));
        }
    }

    // A drag that carries only text is refused and changes no style, while one with URLs is
    // accepted and gets the hover style. A leave or a drop clears the style and also sets the
    // object name back to "dropzone", as the rename to "elsewhere" shows.
    void drop_zone_feedback() {
        DropZone zone;
        QMimeData with_urls;
        with_urls.setUrls({QUrl::fromLocalFile(path("loose/loose.png"))});
        QMimeData text_only;
        text_only.setText("hello");
        const QString hover = "border-color: #58a6ff; color: #58a6ff; background-color: #0d1f3c;";

        QDragEnterEvent plain(QPoint(5, 5), Qt::CopyAction, &text_only, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &plain);
        QVERIFY(!plain.isAccepted());
        QCOMPARE(zone.styleSheet(), QString());

        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &with_urls, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(zone.styleSheet(), hover);

        zone.setObjectName("elsewhere");
        QDragLeaveEvent leave;
        QApplication::sendEvent(&zone, &leave);
        QCOMPARE(zone.styleSheet(), QString());
        QCOMPARE(zone.objectName(), QString("dropzone"));

        // A drop resets the look too; without a callback it does nothing more.
        QDragEnterEvent again(QPoint(5, 5), Qt::CopyAction, &with_urls, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &again);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &with_urls, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &drop);
        QCOMPARE(zone.styleSheet(), QString());
        QCOMPARE(zone.objectName(), QString("dropzone"));
    }

    // Only local file URLs are passed on, in URL order. When none remain, the callback is not
    // called at all, rather than called with an empty list.
    void drop_hands_on_local_paths_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QStringList>("handed");  // empty: not called
        const QUrl image = QUrl::fromLocalFile(path("loose/loose.png"));
        const QUrl folder = QUrl::fromLocalFile(path("two"));
        const QUrl remote("https://example.org/picture.png");
        QTest::newRow("files and folders in order") << QList<QUrl>{folder, image} << paths({"two", "loose/loose.png"});
        QTest::newRow("remote skipped") << QList<QUrl>{remote, image} << paths({"loose/loose.png"});
        QTest::newRow("only remote") << QList<QUrl>{remote} << QStringList{};
    }
    void drop_hands_on_local_paths() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QStringList, handed);
        DropZone zone;
        QList<QStringList> calls;
        // files_dropped is the zone's callback, and this one records each call so that the test
        // can count them.
        zone.files_dropped = [&calls](const QStringList& dropped) { calls.append(dropped); };
        drag_and_drop(&zone, urls);
        QCOMPARE(calls, handed.isEmpty() ? QList<QStringList>{} : QList<QStringList>{handed});
    }

    // A real drag onto the launcher's own zone gives the same result as the direct call in
    // drop_opens: a grid for "two", with the folder recorded.
    void launcher_drop_zone_opens_what_was_dropped() {
        LauncherWindow launcher;
        drag_and_drop(launcher._drop_zone, {QUrl::fromLocalFile(path("two"))});
        QCOMPARE(viewer_kinds(launcher), QStringList{"GridView"});
        QCOMPARE(recent_folders(), paths({"two"}));
    }

    // --- Browse Files -------------------------------------------------------------------

    void browse_files_opens_data() {
        // An empty pick stands for a cancelled dialog. One image opens a viewer over its whole
        // folder, without notes.txt, starting at the picked file. Several picks open a grid
        // exactly as picked, text file included, which is unlike a drop.
        QTest::addColumn<QStringList>("picked");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("cancelled") << QStringList{} << "" << QStringList{};
        QTest::newRow("one file that is no media") << QStringList{"loose/notes.txt"} << "" << QStringList{};
        QTest::newRow("one image lists its folder")
            << QStringList{"loose/other.jpg"} << "ImageViewer" << QStringList{"loose/loose.png", "loose/other.jpg"};
        QTest::newRow("several in the dialog's order, unfiltered")
            << QStringList{"two/b10.png", "loose/notes.txt", "one/only.png"} << "GridView"
            << QStringList{"two/b10.png", "loose/notes.txt", "one/only.png"};
    }
    void browse_files_opens() {
        QFETCH(QStringList, picked);
        QFETCH(QString, kind);
        QFETCH(QStringList, listed);
        LauncherWindow launcher;
        int asked = 0;
        // pick_files stands in for the file dialog. asked checks that one click asks for files
        // exactly once.
        launcher.pick_files = [&] {
            ++asked;
            return paths(picked);
        };
        QPushButton* browse = button_shown_as(launcher._tabs->widget(0), "Browse Files");
        QVERIFY(browse);
        browse->click();
        QCOMPARE(asked, 1);
        QCOMPARE(viewer_kinds(launcher), kind.isEmpty() ? QStringList{} : QStringList{kind});
        if (auto* viewer = launcher._viewers.isEmpty() ? nullptr : qobject_cast<ImageViewer*>(launcher._viewers[0])) {
            QCOMPARE(viewer->_file_list, paths(listed));
            QCOMPARE(viewer->current_file(), paths(picked).first());
        } else if (auto* grid = launcher._viewers.isEmpty() ? nullptr : qobject_cast<GridView*>(launcher._viewers[0])) {
            QCOMPARE(grid->file_paths, paths(listed));
        }
    }

    // --- Tracking, quitting and closing ---------------------------------------------------

    void quit_rule_data() {
        // launcher_shown_at is when the launcher reappears after the close. The app must quit only
        // when the launcher is hidden, no tracked viewer is left and no untracked frame window is
        // open.
        QTest::addColumn<bool>("launcher_shown");
        QTest::addColumn<int>("viewers");
        QTest::addColumn<int>("closed");
        QTest::addColumn<bool>("untracked_open");
        QTest::addColumn<int>("launcher_shown_at");  // ms after the close; -1: never
        QTest::addColumn<bool>("quits");
        QTest::newRow("launcher shown: its only viewer closes") << true << 1 << 1 << false << -1 << false;
        QTest::newRow("launcher hidden: the last viewer closes") << false << 1 << 1 << false << -1 << true;
        QTest::newRow("launcher hidden: one of two closes") << false << 2 << 1 << false << -1 << false;
        QTest::newRow("launcher hidden: both close") << false << 2 << 2 << false << -1 << true;
        QTest::newRow("launcher hidden: an untracked frame window stays")
            << false << 1 << 1 << true << -1 << false;
        QTest::newRow("launcher shown again within the delay") << false << 1 << 1 << false << 200 << false;
    }
    void quit_rule() {
        QFETCH(bool, launcher_shown);
        QFETCH(int, viewers);
        QFETCH(int, closed);
        QFETCH(bool, untracked_open);
        QFETCH(int, launcher_shown_at);
        QFETCH(bool, quits);
        LauncherWindow launcher;
        if (launcher_shown)
            launcher.show();
        for (int i = 0; i < viewers; ++i)
            launcher._open_single(path("two/a.png"));
        std::unique_ptr<ImageViewer> untracked(untracked_open ? new ImageViewer(path("two/b2.png")) : nullptr);

        // The closes run from a zero-delay timer, so they happen inside exec(), where the
        // launcher's quit handling can act. tracked is a copy of the list because closing a viewer
        // removes it from _viewers.
        QTimer::singleShot(0, &launcher, [&] {
            const QList<QPointer<QWidget>> tracked = launcher._viewers;
            for (int i = 0; i < closed; ++i)
                tracked[i]->close();
        });
        if (launcher_shown_at >= 0)
            QTimer::singleShot(launcher_shown_at, &launcher, [&] { launcher.show(); });
        // The fallback gives 1 s to cases that must not quit and 3 s to cases that must. A real
        // quit returns 0 at least 450 ms after the loop starts. That delay is what lets the
        // launcher, shown again at 200 ms, cancel the quit.
        Fallback fallback(quits ? 3000 : 1000);
        QElapsedTimer timer;
        timer.start();
        const int code = QCoreApplication::exec();
        // Closed viewers must be gone from the tracking list. For example, two opened and one
        // closed leaves one.
        QCOMPARE(launcher._viewers.size(), viewers - closed);
        if (quits) {
            QCOMPARE(code, 0);
            QVERIFY2(timer.elapsed() >= 450, qPrintable(QString::number(timer.elapsed())));
        } else {
            QCOMPARE(code, 7);
        }
    }

    void closing_the_launcher_closes_its_windows() {
        LauncherWindow launcher;
        launcher.show();
        launcher._open_single(path("two/a.png"));
        launcher._open_as_grid(paths({"two/a.png", "two/b2.png"}));
        launcher._open_single(path("one/only.png"));
        QList<QPointer<QWidget>> tracked = launcher._viewers;
        QCOMPARE(tracked.size(), 3);
        // Deleting a tracked window directly removes it from _viewers at once, so the list drops
        // from three to two.
        delete tracked[2].data();  // gone before: skipped
        QCOMPARE(launcher._viewers.size(), 2);
        ImageViewer untracked(path("two/b2.png"));
        untracked.show();

        // Closing the launcher hides it, empties its list and closes the two remaining tracked
        // windows, which are then destroyed. The untracked viewer stays visible.
        QVERIFY(launcher.close());
        QVERIFY(!launcher.isVisible());
        QVERIFY(launcher._viewers.isEmpty());
        QTRY_VERIFY(tracked[0].isNull() && tracked[1].isNull());
        QVERIFY(untracked.isVisible());
    }

    void g_key_opens_a_grid_of_the_viewers_list_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("grid");  // empty: nothing opens
        QTest::newRow("the folder's images") << "two/b2.png" << QStringList{"two/a.png", "two/b2.png", "two/b10.png"};
        // ghost.png does not exist, and "empty" holds no images, so the viewer's list is empty and
        // G opens nothing.
        QTest::newRow("an empty list") << "empty/ghost.png" << QStringList{};
    }
    void g_key_opens_a_grid_of_the_viewers_list() {
        QFETCH(QString, file);
        QFETCH(QStringList, grid);
        LauncherWindow launcher;
        launcher._open_single(path(file));
        auto* viewer = qobject_cast<ImageViewer*>(launcher._viewers.value(0));
        QVERIFY(viewer);
        QTest::keyClick(viewer, Qt::Key_G);
        if (grid.isEmpty()) {
            QCOMPARE(viewer_kinds(launcher), QStringList{"ImageViewer"});
            return;
        }
        QCOMPARE(viewer_kinds(launcher), QStringList({"ImageViewer", "GridView"}));
        auto* opened = qobject_cast<GridView*>(launcher._viewers[1]);
        QCOMPARE(opened->file_paths, paths(grid));
        QVERIFY(opened->isVisible());
        QVERIFY(viewer->isVisible());  // the viewer stays open
    }

    void grid_cell_click_opens_the_file_alone_data() {
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QStringList>("listed");  // empty: nothing opens
        QTest::newRow("image: a viewer over its folder")
            << "two/b10.png" << QStringList{"two/a.png", "two/b2.png", "two/b10.png"};
        QTest::newRow("no media: nothing") << "loose/notes.txt" << QStringList{};
    }
    void grid_cell_click_opens_the_file_alone() {
        QFETCH(QString, clicked);
        QFETCH(QStringList, listed);
        LauncherWindow launcher;
        launcher._open_as_grid(paths({"two/a.png", clicked}));
        auto* grid = qobject_cast<GridView*>(launcher._viewers.value(0));
        QVERIFY(grid);
        // cell_clicked carries the cell's index and path. An image opens a viewer over its folder,
        // starting at that file, while a non-media file opens nothing.
        emit grid->cell_clicked(1, path(clicked));
        if (listed.isEmpty()) {
            QCOMPARE(viewer_kinds(launcher), QStringList{"GridView"});
            return;
        }
        QCOMPARE(viewer_kinds(launcher), QStringList({"GridView", "ImageViewer"}));
        auto* viewer = qobject_cast<ImageViewer*>(launcher._viewers[1]);
        QCOMPARE(viewer->_file_list, paths(listed));
        QCOMPARE(viewer->current_file(), path(clicked));
    }

    // --- The quick host builds a launcher on demand -------------------------------------

    void quick_host_builds_one_hidden_launcher_and_reuses_it() {
        // Windows opened through the quick host build no launcher by themselves. The first G press
        // builds one, hidden, and copies the host's two viewers into its list in order. It then
        // adds a grid of the first viewer's list, which stays out of the host's own list.
        QuickHost host;
        host._open_single(path("two/b2.png"));
        host._open_single(path("one/only.png"));
        QPointer<ImageViewer> first = qobject_cast<ImageViewer*>(host._viewers.value(0));
        auto* second = qobject_cast<ImageViewer*>(host._viewers.value(1));
        QVERIFY(first && second);
        QVERIFY(!host._launcher);

        QTest::keyClick(first, Qt::Key_G);  // the grid request promotes
        QPointer<LauncherWindow> launcher = host._launcher;
        QVERIFY(launcher);
        QVERIFY(!launcher->isVisible());
        QCOMPARE(live_launchers(), 1);
        QCOMPARE(viewer_kinds(*launcher), QStringList({"ImageViewer", "ImageViewer", "GridView"}));
        QCOMPARE(launcher->_viewers[0].data(), first.data());
        QCOMPARE(launcher->_viewers[1].data(), second);
        QWidget* grid = launcher->_viewers[2];
        QCOMPARE(qobject_cast<GridView*>(grid)->file_paths, first->_file_list);
        QCOMPARE(host._viewers.size(), 2);  // the grid belongs to the launcher
        QCOMPARE(launcher->_boss_key->managed_windows(), QList<QWidget*>({launcher.data(), first.data(), second, grid}));

        // Later windows of the quick host are not copied; later requests reuse the launcher.
        host._open_single(path("loose/loose.png"));
        QWidget* later = host._viewers.value(2);
        QVERIFY(later);
        QTest::keyClick(second, Qt::Key_G);
        // A second G press and a direct promotion call with another argument together add one more
        // GridView, and both use the same launcher. The window opened later stays managed only by
        // the host's boss key.
        host._promote_to_launcher("something else", first);
        QCOMPARE(host._launcher.data(), launcher.data());
        QCOMPARE(live_launchers(), 1);
        QCOMPARE(viewer_kinds(*launcher), QStringList({"ImageViewer", "ImageViewer", "GridView", "GridView"}));
        QVERIFY(!launcher->_boss_key->managed_windows().contains(later));
        QVERIFY(host._boss_key->managed_windows().contains(later));
        QVERIFY(!launcher->isVisible());

        // The launcher's boss key hides the copied windows, not the later one.
        launcher->_boss_key->hide_all();
        // hide_all hides only the windows this boss key manages. show_all brings them back but
        // leaves the launcher hidden, as it was before.
        QVERIFY(!first->isVisible());
        QVERIFY(later->isVisible());
        launcher->_boss_key->show_all();
        QVERIFY(first->isVisible());
        QVERIFY(!launcher->isVisible());  // it was hidden, and stays so

        // show_launcher reuses the launcher that already exists and makes it visible.
        host.show_launcher();
        QCOMPARE(host._launcher.data(), launcher.data());
        QVERIFY(launcher->isVisible());

        // A copied window reports closing to the quick host; the launcher drops it when it is gone.
        first->close();
        // Closing first destroys it. The host's list falls from three to two, and the launcher's
        // tracking drops its entry.
        QTRY_VERIFY(first.isNull());
        QCOMPARE(host._viewers.size(), 2);
        QCOMPARE(viewer_kinds(*launcher), QStringList({"ImageViewer", "GridView", "GridView"}));
    }

    void home_button_shows_a_launcher_data() {
        QTest::addColumn<bool>("launcher_exists");
        QTest::addColumn<bool>("quick_host_exists");
        QTest::newRow("a launcher among the windows") << true << true;
        QTest::newRow("only the quick host") << false << true;
        QTest::newRow("neither") << false << false;
    }
    // An existing launcher is simply shown, and the quick host builds none. With only a quick
    // host, the host builds one and shows it. With neither, no launcher appears.
    void home_button_shows_a_launcher() {
        QFETCH(bool, launcher_exists);
        QFETCH(bool, quick_host_exists);
        std::unique_ptr<LauncherWindow> existing(launcher_exists ? new LauncherWindow : nullptr);
        std::unique_ptr<QuickHost> host(quick_host_exists ? new QuickHost(qApp) : nullptr);
        QCOMPARE(live_launchers(), launcher_exists ? 1 : 0);
        ImageViewer viewer(path("two/a.png"));
        viewer._on_home_clicked();
        if (launcher_exists) {
            QVERIFY(existing->isVisible());
            QVERIFY(!host->_launcher);  // none built
        } else if (quick_host_exists) {
            QVERIFY(host->_launcher);
            QVERIFY(host->_launcher->isVisible());
        }
        // Each setup that should have a launcher ends with exactly one, so the quick host never
        // builds a second one next to an existing launcher.
        QCOMPARE(live_launchers(), launcher_exists || quick_host_exists ? 1 : 0);
    }
};

QTEST_MAIN(TestLauncher)
#include "tst_launcher.moc"
