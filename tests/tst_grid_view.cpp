// The grid window and its cells, in-process on the offscreen platform (one
// 800 x 800 screen): construction and the button bar, keys and layout modes,
// reordering by drag, removing, focusing, stepping a cell through its folder,
// dropping files, turning an image viewer into a grid, and the cells' media
// (pictures, GIFs, errors, silent looping videos with floating buttons).

#include "skava/button_bar.h"
#include "skava/config.h"
#include "skava/grid_cell.h"
#include "skava/grid_view.h"
#include "skava/image_viewer.h"
#include "skava/quick_host.h"
#include "skava/resizable.h"
#include "skava/utils.h"
#include "support/media_parts.h"
#include "support/fixtures.h"
#include "support/log_capture.h"

#include <QApplication>
#include <QAudioOutput>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVideoWidget>
#include <QtTest>

using namespace skava;

namespace {

// Delivers a mouse event synchronously with an explicit held-buttons mask, so a move can carry
// Qt::NoButton as the changing button while Qt::LeftButton is still held, the way a real drag
// reports it; the handlers have run by the time this returns.
void send_mouse(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButton button,
                Qt::MouseButtons buttons) {
    // The local position is derived from the same global point through mapFromGlobal, so the two
    // coordinates always agree for the target widget; no keyboard modifiers are ever set.
    QMouseEvent event(type, target->mapFromGlobal(QPointF(global)), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A drag of these URLs entering the window and dropped on it, as the
// platform delivers them; returns whether the window accepted the entry.
bool drag_and_drop(QWidget* window, const QList<QUrl>& urls) {
    // The mime data lives on this function's stack and both events only point at it, so it stays
    // valid across both sendEvent calls and is gone afterwards.
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint pos = window->rect().center();
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The flag is cleared before sending, so an accepted entry can only come from the window's own
    // drag-enter handler setting it.
    enter.setAccepted(false);
    QApplication::sendEvent(window, &enter);
    // A refused entry returns at once and no drop event is sent, just as no drop follows a refused
    // entry on a real platform.
    if (!enter.isAccepted())
        return false;
    // The drop reuses the same mime data and the same centre point as the accepted entry.
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return true;
}

// Turns paths into their complete base names joined by single spaces, so an order reads as a short
// string such as "b c d a e"; completeBaseName drops only the last suffix, so "x.tar.gz" would
// read as "x.tar".
QString names(const QStringList& paths) {
    QStringList out;
    for (const QString& path : paths)
        out.append(QFileInfo(path).completeBaseName());
    return out.join(u' ');
}

// Reads the pixmap the cell's label currently shows as an image for pixel-exact comparison; the
// cell must have a label, which cells for unknown file types do not.
QImage shown_image(const GridCell* cell) { return cell->_label->pixmap().toImage(); }

// The cell's still picture scaled into the cell the way the given quality does it.
QImage expected_still(const GridCell* cell, Qt::TransformationMode mode) {
    // Fits the cell's decoded pixmap, not the file on disk, into the cell's current size and
    // scales it with the chosen quality; comparing against this pins down both the fitted size and
    // whether fast or smooth scaling was used.
    const QSize fitted = fit_size(cell->_pixmap.width(), cell->_pixmap.height(), cell->width(), cell->height());
    return cell->_pixmap.scaled(fitted, Qt::KeepAspectRatio, mode).toImage();
}

// The focused position, -1 for none.
int focus(const GridView* grid) { return grid->_focused_cell_idx.value_or(-1); }

// Returns the first cell whose geometry, in the grid's coordinates, contains the point, or nullptr
// for the gaps; QRect::contains includes the right and bottom edge pixels, since right() is x +
// width - 1.
GridCell* cell_at(const GridView* grid, QPoint pos) {
    for (GridCell* cell : grid->_cells)
        if (cell->geometry().contains(pos))
            return cell;
    return nullptr;
}

// Counts distinct top edges, so it relies on every cell of one row sharing the same y.
int row_count(const GridView* grid) {
    QSet<int> tops;
    for (const GridCell* cell : grid->_cells)
        tops.insert(cell->y());
    return int(tops.size());
}

// Finds a top-level GridView that is absent from a snapshot taken before some action, so a grid
// that the action created is found; it keeps returning nullptr until that grid exists, which is
// what the QTRY loops wait on.
GridView* find_new_grid(const QList<QPointer<GridView>>& known) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* grid = qobject_cast<GridView*>(widget); grid && !known.contains(grid))
            return grid;
    return nullptr;
}

// The snapshot holds QPointers, so an entry turns null if its grid is destroyed later rather than
// dangling.
QList<QPointer<GridView>> live_grids() {
    QList<QPointer<GridView>> grids;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* grid = qobject_cast<GridView*>(widget))
            grids.append(grid);
    return grids;
}

// The grid's parallel sequences agree, the cells are numbered by position and
// stand where the layout rules put them for the grid's size, mode and limit.
void check_grid(const GridView* grid) {
    // The cell count is the reference length; file_paths and _aspects must each hold exactly one
    // entry per cell.
    const int n = int(grid->_cells.size());
    QCOMPARE(int(grid->file_paths.size()), n);
    QCOMPARE(int(grid->_aspects.size()), n);
    // The expected rectangles are recomputed from the same aspects, size, mode and limit the grid
    // uses, so any layout pass that was skipped or stale shows up as a geometry mismatch.
    const std::vector<QRect> rects = layout_cells(grid->_aspects, grid->size(), grid->_layout_mode, grid->_max_columns);
    for (int i = 0; i < n; ++i) {
        const GridCell* cell = grid->_cells[size_t(i)];
        // Indexes must equal positions, which means every removal and move has to renumber the
        // cells that follow.
        QCOMPARE(cell->index, i);
        QCOMPARE(cell->file_path, grid->file_paths[i]);
        QCOMPARE(cell->aspect, grid->_aspects[size_t(i)]);
        // The aspect is recomputed from the file itself, so a cell that stepped to another file
        // must also carry that file's aspect.
        QCOMPARE(cell->aspect, _get_aspect(cell->file_path));
        QCOMPARE(cell->parentWidget(), static_cast<const QWidget*>(grid));
        // When the layout gives no rectangles, only the bookkeeping is checked and the geometries
        // are not.
        if (!rects.empty())
            QCOMPARE(cell->geometry(), rects[size_t(i)]);
    }
}

// A failing QCOMPARE inside check_grid returns only from the helper; this macro checks the failure
// flag and returns from the test itself, so the test stops at the first mismatch. The
// do-while(false) wrapper makes it act as a single statement after an if.
#define CHECK_GRID(grid)                      \
    do {                                      \
        check_grid(grid);                     \
        if (QTest::currentTestFailed())       \
            return;                           \
    } while (false)

}  // namespace

// Each slot opens its own windows, and cleanup removes them after every test; the temporary folder
// and the video are made once in initTestCase and shared by all tests.
class TestGridView : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The path of the generated clip; it is filled in initTestCase and stays empty if ffmpeg
    // fails, in which case initTestCase fails and no test runs.
    QString video;

    // Both helpers build paths inside the temporary folder: pic for the "pics" folder, in for any
    // named subfolder.
    QString pic(const QString& name) const { return dir.filePath("pics/" + name); }
    QString in(const QString& folder, const QString& name) const { return dir.filePath(folder + "/" + name); }

    // A new grid, shown, with its first layout done.
    static GridView* open_grid(const QStringList& files, int max_columns = 4) {
        // The grid is created without a parent, so it lives until it closes itself or cleanup
        // deletes it; the default limit of 4 matches the value cleanup writes back into the
        // config.
        auto* grid = new GridView(files, max_columns);
        grid->show();
        return grid;
    }

    // Five pictures with five different aspect ratios in a known order, so names() of an untouched
    // grid reads "a b c d e".
    QStringList five() const { return {pic("a.png"), pic("b.png"), pic("c.png"), pic("d.png"), pic("e.png")}; }

private slots:
    // Runs once before all tests; a failed QVERIFY here aborts the whole run, so every later test
    // can count on these files existing.
    void initTestCase() {
        QVERIFY(dir.isValid());
        // Several tests close grids on purpose, by Escape or by removing the last cell, and the
        // application must not quit when its last window goes.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // "drops/album.png" is created as a folder, so a drop test can check that a directory
        // whose name carries a picture suffix is not taken as a picture.
        for (const char* folder : {"pics", "step", "gone", "single", "drops/album.png"})
            QVERIFY(QDir().mkpath(dir.filePath(folder)));
        // Five pictures of different shapes: 4:3, 1:1, 2:1, 3:2, 2:3.
        const struct {
            const char* name;
            int w, h;
        } pictures[] = {{"a.png", 64, 48}, {"b.png", 48, 48}, {"c.png", 80, 40}, {"d.png", 60, 40}, {"e.png", 40, 60}};
        for (const auto& p : pictures)
            QVERIFY(fixtures::save_image(fixtures::ramp_image(p.w, p.h), pic(p.name)));
        QVERIFY(fixtures::make_animated_gif(pic("anim.gif"), 40, 20));
        // The rename to an upper-case suffix lets the GIF test check that the suffix is matched
        // regardless of case.
        QVERIFY(QFile::rename(pic("anim.gif"), pic("ANIM.GIF")));
        // 300 bytes of plain letters carry the right suffixes but cannot be decoded as either
        // format, which drives the error cells.
        QVERIFY(fixtures::write_bytes(pic("broken.png"), QByteArray(300, 'x')));
        QVERIFY(fixtures::write_bytes(pic("broken.gif"), QByteArray(300, 'x')));
        QVERIFY(fixtures::write_bytes(pic("notes.txt"), "text"));
        // Adjacent pixels alternate between black and white, so fast and smooth scaling of this
        // picture give visibly different results; the smoothing test depends on that difference.
        QImage checker(640, 480, QImage::Format_RGB32);
        for (int y = 0; y < checker.height(); ++y)
            for (int x = 0; x < checker.width(); ++x)
                checker.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        QVERIFY(checker.save(pic("checker.png")));

        // A folder to step through, in natural order s1, s2, s10 (the text file is no media).
        QVERIFY(fixtures::save_image(fixtures::ramp_image(200, 100), in("step", "s1.png")));
        QVERIFY(fixtures::make_animated_gif(in("step", "s2.gif"), 40, 20));
        QVERIFY(fixtures::save_image(fixtures::ramp_image(64, 48), in("step", "s10.png")));
        QVERIFY(fixtures::write_bytes(in("step", "readme.txt"), "text"));
        for (const char* name : {"g1.png", "g2.png", "g3.png"})
            QVERIFY(fixtures::save_image(fixtures::ramp_image(30, 20), in("gone", name)));
        QVERIFY(fixtures::save_image(fixtures::ramp_image(50, 50), in("single", "only.png")));
        QVERIFY(fixtures::write_bytes(in("single", "notes.txt"), "text"));
        QVERIFY(fixtures::write_bytes(in("drops", "photos.zip"), "PK"));

        // The clip comes from ffmpeg's lavfi test source at 160 x 90, 10 frames a second for one
        // second; 160 : 90 is 16 : 9, and the video cell test expects exactly that aspect.
        video = dir.filePath("clip.mp4");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=10", "-t", "1",
                                "-pix_fmt", "yuv420p", video});
        // ffmpeg has to be on the PATH: the setup fails unless the process finishes within 60 s,
        // exits with code 0 and leaves the file behind.
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 && QFile::exists(video));
    }

    // Every grid or viewer a test leaves behind goes, and no floating button
    // outlives its grid.
    void cleanup() {
        // Windows are first collected into QPointers, because deleting one window can destroy
        // another; a pointer that has already turned null is deleted as nullptr, which does
        // nothing.
        QList<QPointer<QWidget>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<GridView*>(widget) || qobject_cast<ImageViewer*>(widget))
                windows.append(widget);
        for (const QPointer<QWidget>& window : windows)
            delete window.data();
        // Flushing deferred deletes here means windows closed with deleteLater or WA_DeleteOnClose
        // are really gone before the next test counts top-level widgets.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Some tests lower grid_max_columns in the shared config; writing 4 back keeps the later
        // tests independent of the order they run in.
        config().set("grid_max_columns", 4);
        // After a failure the test may have stopped halfway, so the leftover-button check is
        // skipped to avoid reporting a second, unrelated failure.
        if (QTest::currentTestFailed())
            return;
        // Floating remove buttons are parentless top-level windows, so any QPushButton still
        // listed as top-level after its grids were deleted has outlived them.
        for (QWidget* widget : QApplication::topLevelWidgets())
            QVERIFY2(!qobject_cast<QPushButton*>(widget), "a remove button outlived its grid");
    }

    // --- Construction ----------------------------------------------------------------

    void construction_builds_cells_and_the_bar() {
        // The capture starts before the grid is built, so the construction and first-layout
        // messages are caught.
        LogCapture log;
        GridView* grid = open_grid({pic("a.png"), pic("b.png"), pic("c.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        QVERIFY(log.messages().contains("GRID: creating 3 cells"));
        // The layout message must name the grid's final width and height, which proves a layout
        // ran at the size the window actually has.
        QVERIFY(log.messages().contains(
            QStringLiteral("_do_layout: w=%1 h=%2 cells=3").arg(grid->width()).arg(grid->height())));
        QVERIFY(log.messages().contains("GRID INIT: 3 cells created"));
        QCOMPARE(int(grid->_cells.size()), 3);
        QCOMPARE(grid->file_paths, (QStringList{pic("a.png"), pic("b.png"), pic("c.png")}));
        // Aspects are width divided by height: 64/48, 48/48 and 80/40.
        QCOMPARE(grid->_aspects, (std::vector<double>{64.0 / 48, 1.0, 2.0}));
        CHECK_GRID(grid);
        QVERIFY(ResizeMixin::_all_viewers().contains(grid));
        QVERIFY(grid->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(grid->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(grid->acceptDrops());
        QCOMPARE(grid->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(grid->_layout_mode, GridLayoutMode::Auto);
        QCOMPARE(grid->_max_columns, 4);

        // Opened at the size the layout rules give for the screen, centred on it.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The expected size comes from grid_initial_size with the limit of 4 and the screen's
        // available area, so this checks that the grid sizes itself through the same rule.
        const QSize size = grid_initial_size(grid->_aspects, 4, area.size());
        QCOMPARE(grid->size(), size);
        // Centred within the available area: for example, a 600-wide grid on an 800-wide area sits
        // at x = (800 - 600) / 2 = 100.
        QCOMPARE(grid->pos(), QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2));

        // There are eight bar buttons; the glyph list pins their order, and only the first three,
        // the layout-mode buttons, have their tooltips checked.
        QCOMPARE(grid->_wc_buttons.size(), 8);
        QStringList glyphs, tooltips;
        for (QPushButton* button : grid->_wc_buttons) {
            glyphs.append(button->text());
            tooltips.append(button->toolTip());
        }
        QCOMPARE(glyphs, (QStringList{"\u2261", "\u2501", "\u2550", "\u2302", "\u266A", "\u2014", "\u26F6", "\u2715"}));
        QCOMPARE(tooltips.mid(0, 3), (QStringList{"Auto grid layout", "Single row layout", "Two row layout"}));
        // Parent, size, style and cursor are checked for the three layout buttons only.
        for (int i = 0; i < 3; ++i) {
            QPushButton* button = grid->_wc_buttons[i];
            QCOMPARE(button->parentWidget(), static_cast<QWidget*>(grid->_btn_bar.data()));
            QCOMPARE(button->size(), QSize(28, 28));
            QCOMPARE(button->styleSheet(), WC_BTN_STYLE);
            QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        }
        // The bar's width is fixed at 272 regardless of the grid's size.
        QCOMPARE(grid->_btn_bar->width(), 272);

        // Focus sits on the last position, without an outline.
        QCOMPARE(focus(grid), 2);
        for (GridCell* cell : grid->_cells) {
            QCOMPARE(cell->styleSheet(), GridView::PLAIN_STYLE);
            // Cells never take keyboard focus, so key presses reach the grid's own handler.
            QCOMPARE(cell->focusPolicy(), Qt::NoFocus);
            QVERIFY(cell->hasMouseTracking());
            // Picture cells keep their remove button as an ordinary child of the cell rather than
            // as a floating window.
            QVERIFY(!cell->_remove_btn_floating);
            QCOMPARE(cell->_remove_btn->parentWidget(), static_cast<QWidget*>(cell));
            QCOMPARE(cell->_remove_btn->text(), QString("\u2715"));
            QCOMPARE(cell->_remove_btn->size(), QSize(28, 28));
            QCOMPARE(cell->_remove_btn->styleSheet(), REMOVE_BTN_STYLE);
            // The button's offset inside the cell depends only on the cell's width.
            QCOMPARE(cell->_remove_btn->pos(), remove_button_offset(cell->width()));
            // Visible unless it would reach under the bar at the top right.
            QCOMPARE(cell->_remove_btn->isVisible(),
                     !remove_button_under_bar(cell->geometry(), grid->width(), 8));
        }
    }

    void one_file_fills_the_grid_without_a_remove_button() {
        GridView* grid = open_grid({pic("a.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        QTest::qWait(150);  // the floating pass and the smooth pass have run
        QCOMPARE(int(grid->_cells.size()), 1);
        GridCell* cell = grid->_cells[0];
        QVERIFY(cell->_remove_btn->isHidden());
        QCOMPARE(focus(grid), 0);
        // A lone cell is inset 2 px on every side: its position is (2, 2) and its width is the
        // grid's width minus 4.
        QCOMPARE(cell->pos(), QPoint(2, 2));
        QCOMPARE(cell->width(), grid->width() - 4);
        // Either height is accepted, so the layout's rounding may cost the lone cell one extra
        // pixel at the bottom.
        QVERIFY(cell->height() == grid->height() - 4 || cell->height() == grid->height() - 5);
        // A resize lays the grid out again; the lone cell must still track the width and keep its
        // button hidden.
        grid->resize(grid->width() + 50, grid->height() + 30);
        QVERIFY(cell->_remove_btn->isHidden());
        QCOMPARE(cell->width(), grid->width() - 4);
    }

    void empty_grid_opens_and_ignores_everything() {
        GridView* grid = open_grid({});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // An empty grid opens at max(400, 92 % of the available width) by 300; on the 800-wide
        // screen that is 736 x 300.
        QCOMPARE(grid->size(), QSize(std::max(400, int(area.width() * 0.92)), 300));
        QVERIFY(grid->_cells.empty());
        QCOMPARE(focus(grid), -1);
        // Arrow keys, removing index 0, focusing index 0 and a forced layout all have to be no-ops
        // on an empty grid; none of them may close it or set a focus.
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClick(grid, Qt::Key_Left);
        grid->_remove_cell(0);
        grid->_set_focused_cell(0);
        grid->_do_layout();
        QVERIFY(grid->isVisible());
        QCOMPARE(focus(grid), -1);

        // Files dropped on it become its cells.
        grid->_add_files({pic("a.png"), pic("b.png")});
        QCOMPARE(int(grid->_cells.size()), 2);
        // Adding files moves the focus to the last position, index 1 of two.
        QCOMPARE(focus(grid), 1);
        CHECK_GRID(grid);
        // Added cells are shown at once and do not wait for any later batch.
        QVERIFY(grid->_cells[0]->isVisible() && grid->_cells[1]->isVisible());
    }

    // --- Keys and layout modes ----------------------------------------------------------

    void every_key_is_logged_data() {
        // Six keys, handled and unhandled ones alike, each with their modifiers; every one must
        // produce exactly one log line.
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("a letter that does nothing") << int(Qt::Key_A) << Qt::KeyboardModifiers();
        QTest::newRow("space") << int(Qt::Key_Space) << Qt::KeyboardModifiers();
        QTest::newRow("F5") << int(Qt::Key_F5) << Qt::KeyboardModifiers();
        QTest::newRow("Left") << int(Qt::Key_Left) << Qt::KeyboardModifiers();
        QTest::newRow("Ctrl+Right") << int(Qt::Key_Right) << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("F") << int(Qt::Key_F) << Qt::KeyboardModifiers();
    }
    void every_key_is_logged() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        GridView* grid = open_grid({pic("a.png"), pic("b.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        // The capture starts after the grid is open, so only the key's own messages are counted.
        LogCapture log;
        QTest::keyClick(grid, Qt::Key(key), modifiers);
        // Exactly one line per key, including keys that trigger no action.
        QCOMPARE(log.count(QStringLiteral("GRID KEY: %1").arg(key)), 1);
        QVERIFY(log.messages().contains(QStringLiteral("GRID KEY: %1").arg(key)));
    }

    void ctrl_arrows_change_the_column_limit() {
        GridView* grid = open_grid({pic("a.png"), pic("b.png"), pic("c.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        LogCapture log;

        // Ctrl+Right lowers a limit above the cell count to it and stops there.
        QTest::keyClick(grid, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(grid->_max_columns, 3);
        QVERIFY(log.messages().contains("GRID KEY CTRL+RIGHT: max_columns now 3"));
        // With Shift added the key still counts as Ctrl+Right; the limit stays 3, but the line is
        // logged again, so every press logs even when nothing changes.
        QTest::keyClick(grid, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(grid->_max_columns, 3);
        QCOMPARE(log.count("GRID KEY CTRL+RIGHT: max_columns now 3"), 2);

        // Ctrl+Left stops at 1; each cell then has a row of its own.
        for (int expected : {2, 1, 1}) {
            // The loop presses three times and expects 2, 1 and 1: the third press shows the limit
            // does not drop below one.
            QTest::keyClick(grid, Qt::Key_Left, Qt::ControlModifier);
            QCOMPARE(grid->_max_columns, expected);
            QVERIFY(log.messages().contains(QStringLiteral("GRID KEY CTRL+LEFT: max_columns now %1").arg(expected)));
            CHECK_GRID(grid);
        }
        // With one column the three cells make three rows, each at the left inset of 2.
        QCOMPARE(row_count(grid), 3);
        for (GridCell* cell : grid->_cells)
            QCOMPARE(cell->x(), 2);
        // The files stay where they were: Ctrl+arrows do not step cells.
        QCOMPARE(grid->file_paths, (QStringList{pic("a.png"), pic("b.png"), pic("c.png")}));

        // "≡" puts the limit back to 4.
        grid->_wc_buttons[0]->click();
        // The Auto button both restores the limit of 4 and switches back to the automatic mode.
        QCOMPARE(grid->_max_columns, 4);
        QCOMPARE(grid->_layout_mode, GridLayoutMode::Auto);
        CHECK_GRID(grid);
        // Back in the automatic mode with the limit of 4, the three files fit on a single row at
        // this window shape.
        QCOMPARE(row_count(grid), 1);
    }

    void layout_buttons_switch_the_mode() {
        GridView* grid = open_grid({pic("a.png"), pic("b.png"), pic("c.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        grid->resize(400, 700);  // tall: the automatic mode stacks the files
        // CHECK_GRID runs immediately after the resize, without waiting, so the layout has to
        // happen synchronously on resize.
        CHECK_GRID(grid);
        QCOMPARE(row_count(grid), 3);

        grid->_wc_buttons[1]->click();  // "━"
        // Switching to one row raises the limit to the cell count, 3.
        QCOMPARE(grid->_layout_mode, GridLayoutMode::OneRow);
        QCOMPARE(grid->_max_columns, 3);
        CHECK_GRID(grid);
        QCOMPARE(row_count(grid), 1);

        // The limit keys change the limit only; the single row stays.
        QTest::keyClick(grid, Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(grid->_max_columns, 2);
        QCOMPARE(row_count(grid), 1);
        // Even a tall window shape keeps one row in this mode.
        grid->resize(450, 650);
        QCOMPARE(row_count(grid), 1);

        grid->_wc_buttons[2]->click();  // "═"
        // The two-row button keeps the limit of 2 set by the key press, and the first two cells
        // share a top edge.
        QCOMPARE(grid->_layout_mode, GridLayoutMode::TwoRow);
        QCOMPARE(grid->_max_columns, 2);
        CHECK_GRID(grid);
        QCOMPARE(row_count(grid), 2);
        QCOMPARE(grid->_cells[0]->y(), grid->_cells[1]->y());

        // The mode holds through a removal: two files, two rows of one.
        grid->_remove_cell(0);
        CHECK_GRID(grid);
        QCOMPARE(row_count(grid), 2);

        grid->_wc_buttons[0]->click();  // "≡"
        // The Auto button also resets a limit that was changed while another mode was active.
        QCOMPARE(grid->_layout_mode, GridLayoutMode::Auto);
        QCOMPARE(grid->_max_columns, 4);
        CHECK_GRID(grid);
    }

    void escape_and_f_handle_full_screen_and_closing() {
        // The GIF comes first so that the test can check that its movie stops when the grid
        // closes.
        GridView* grid = open_grid({pic("ANIM.GIF"), pic("b.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        // A QPointer turns null once WA_DeleteOnClose has destroyed the grid.
        QPointer<GridView> alive = grid;
        QSignalSpy closed(grid, &GridView::closed);
        // The normal geometry is remembered so that leaving full screen can be checked against it.
        const QRect normal = grid->geometry();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();

        QTest::keyClick(grid, Qt::Key_F);
        QVERIFY(grid->_is_fullscreen);
        // Full screen covers the whole screen geometry, not only the available area; QTRY allows
        // the geometry to settle after the call.
        QTRY_COMPARE(grid->geometry(), screen);
        CHECK_GRID(grid);

        QTest::keyClick(grid, Qt::Key_Escape);  // only leaves full screen
        QVERIFY(!grid->_is_fullscreen);
        QTRY_COMPARE(grid->geometry(), normal);
        QVERIFY(grid->isVisible());
        QCOMPARE(closed.count(), 0);
        CHECK_GRID(grid);

        // A double-click on a cell or on the gaps toggles full screen too.
        GridCell* cell = grid->_cells[1];
        const QPoint centre = cell->mapToGlobal(cell->rect().center());
        send_mouse(cell, QEvent::MouseButtonDblClick, centre, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(grid->_is_fullscreen);
        QTRY_COMPARE(grid->geometry(), screen);
        // Point (1, 300) lies left of the 2-px inset, in the gap outside every cell; the right
        // button toggles full screen there too.
        send_mouse(grid, QEvent::MouseButtonDblClick, grid->mapToGlobal(QPoint(1, 300)), Qt::RightButton,
                   Qt::RightButton);
        QVERIFY(!grid->_is_fullscreen);
        QTRY_COMPARE(grid->geometry(), normal);

        // A QPointer to the movie lets the test accept either a stopped movie or one that has
        // already been deleted.
        QPointer<QMovie> movie = grid->_cells[0]->_movie;
        QVERIFY(movie && movie->state() == QMovie::Running);
        QTest::keyClick(grid, Qt::Key_Escape);  // closes
        QCOMPARE(closed.count(), 1);
        // The grid leaves the viewer registry at once on Escape, before the deferred deletion
        // happens.
        QVERIFY(!ResizeMixin::_all_viewers().contains(grid));
        QVERIFY(!movie || movie->state() == QMovie::NotRunning);
        QTRY_VERIFY(alive.isNull());
    }

    // --- Reordering and focus --------------------------------------------------------------

    void dragging_a_cell_onto_another_moves_it_data() {
        // The new order is the dragged file taken out and re-inserted at the target index: from 0
        // to 3, removing a gives b c d e and inserting a at 3 gives b c d a e.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("order");
        QTest::newRow("first onto fourth") << 0 << 3 << "b c d a e";
        QTest::newRow("last onto second") << 4 << 1 << "a e b c d";
        QTest::newRow("neighbours forward") << 1 << 2 << "a c b d e";
        QTest::newRow("across rows backward") << 3 << 0 << "d a b c e";
    }
    void dragging_a_cell_onto_another_moves_it() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, order);
        GridView* grid = open_grid(five());
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        const std::vector<GridCell*> before = grid->_cells;
        GridCell* dragged = before[size_t(from)];
        const QPoint start = dragged->mapToGlobal(dragged->rect().center());
        const QPoint target = before[size_t(to)]->mapToGlobal(before[size_t(to)]->rect().center());

        // Starting a drag only records the cell and the press point; dragging stays false until
        // the first move.
        grid->_start_cell_drag(dragged, start);
        QCOMPARE(grid->_drag_cell.data(), dragged);
        QVERIFY(!grid->_dragging);
        // A single move onto the target's centre both switches to dragging and performs the
        // reorder.
        grid->_continue_cell_drag(target);
        QVERIFY(grid->_dragging);
        QCOMPARE(names(grid->file_paths), order);
        CHECK_GRID(grid);
        // The same cell objects, moved rather than rebuilt.
        std::vector<GridCell*> moved = before;
        moved.erase(moved.begin() + from);
        moved.insert(moved.begin() + to, dragged);
        QVERIFY(grid->_cells == moved);

        // Ending the drag clears the cell, the start point and the dragging flag.
        grid->_end_cell_drag();
        QVERIFY(grid->_drag_cell.isNull());
        QCOMPARE(grid->_drag_start_pos, std::nullopt);
        QVERIFY(!grid->_dragging);
        // Without a drag cell, moves do nothing.
        grid->_continue_cell_drag(start);
        QCOMPARE(names(grid->file_paths), order);
    }

    void drag_stops_in_the_gaps_and_on_itself() {
        GridView* grid = open_grid(five());
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        GridCell* a = grid->_cells[0];
        const QPoint start = a->mapToGlobal(a->rect().center());
        // The drag starts from the centre of a, which holds position 0.
        grid->_start_cell_drag(a, start);
        // The gap right of the first cell belongs to no cell.
        const QPoint gap = grid->mapToGlobal(QPoint(a->geometry().right() + 1, a->geometry().center().y()));
        // A move that lands in a gap keeps the drag alive without reordering.
        grid->_continue_cell_drag(gap);
        QVERIFY(grid->_dragging);
        QCOMPARE(names(grid->file_paths), QString("a b c d e"));
        // Its own right-most pixel: still itself.
        grid->_continue_cell_drag(grid->mapToGlobal(QPoint(a->geometry().right(), a->geometry().center().y())));
        QCOMPARE(names(grid->file_paths), QString("a b c d e"));
        // The first pixel of the next cell counts.
        GridCell* b = grid->_cells[1];
        // Moving onto b's top-left pixel takes a out of position 0 and inserts it at 1, giving b a
        // c d e.
        grid->_continue_cell_drag(grid->mapToGlobal(b->geometry().topLeft()));
        QCOMPARE(names(grid->file_paths), QString("b a c d e"));
        grid->_end_cell_drag();
    }

    void real_mouse_drag_reorders_without_focusing() {
        GridView* grid = open_grid(five());
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        GridCell* a = grid->_cells[0];
        GridCell* d = grid->_cells[3];
        const QPoint target = d->mapToGlobal(d->rect().center());
        // Real QTest events go through the cell's own mouse handlers instead of calling the grid's
        // drag methods.
        QTest::mousePress(a, Qt::LeftButton, {}, a->rect().center());
        QCOMPARE(grid->_drag_cell.data(), a);
        QTest::mouseMove(a, a->mapFromGlobal(target));
        QVERIFY(grid->_dragging);
        QCOMPARE(names(grid->file_paths), QString("b c d a e"));
        QTest::mouseRelease(a, Qt::LeftButton, {}, a->mapFromGlobal(target));
        QVERIFY(grid->_drag_cell.isNull() && !grid->_dragging);
        // A drag ends without focusing anything: the focus stays at the initial last position, 4,
        // and no cell gets the outline.
        QCOMPARE(focus(grid), 4);
        for (GridCell* cell : grid->_cells)
            QCOMPARE(cell->styleSheet(), GridView::PLAIN_STYLE);
        CHECK_GRID(grid);
    }

    void short_travel_focuses_the_cell_data() {
        QTest::addColumn<QList<QPoint>>("moves");
        QTest::addColumn<bool>("focuses");
        // Travel is measured as the Manhattan length from the press: (5, 6) gives 11 and still
        // counts as a click, (6, 6) gives 12 and starts a drag. Each wiggle is 11 from the start,
        // and once a drag has begun, returning to the start does not undo it.
        QTest::newRow("still click") << QList<QPoint>{} << true;
        QTest::newRow("11 px away") << QList<QPoint>{{5, 6}} << true;
        QTest::newRow("wiggling under 12 px") << QList<QPoint>{{11, 0}, {-11, 0}, {0, -11}, {-6, 5}} << true;
        QTest::newRow("12 px away is a drag") << QList<QPoint>{{6, 6}} << false;
        QTest::newRow("a drag that comes back is still a drag") << QList<QPoint>{{0, 12}, {0, 0}} << false;
    }
    void short_travel_focuses_the_cell() {
        QFETCH(QList<QPoint>, moves);
        QFETCH(bool, focuses);
        GridView* grid = open_grid(five());
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        // Focusing 0 first makes visible whether the click moves the outline over to b.
        grid->_set_focused_cell(0);
        QCOMPARE(grid->_cells[0]->styleSheet(), GridView::FOCUSED_STYLE);
        // Clearing keyboard focus first means hasFocus at the end shows that the click itself gave
        // the grid keyboard focus.
        grid->clearFocus();

        GridCell* b = grid->_cells[1];
        const QPoint start = b->mapToGlobal(b->rect().center());
        send_mouse(b, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(grid->_drag_cell.data(), b);
        // The start point is stored in global coordinates, exactly as given in the press.
        QCOMPARE(grid->_drag_start_pos, std::optional<QPoint>(start));
        for (QPoint offset : moves)
            send_mouse(b, QEvent::MouseMove, start + offset, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(grid->_dragging, !focuses);
        // The release happens at the last move's point, or at the start when there were no moves.
        const QPoint end = start + (moves.isEmpty() ? QPoint() : moves.last());
        send_mouse(b, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);

        QVERIFY(grid->_drag_cell.isNull() && !grid->_dragging);
        QCOMPARE(names(grid->file_paths), QString("a b c d e"));  // no other cell was reached
        // A click moves the focus to 1 and the outline to b; a drag leaves both on position 0.
        QCOMPARE(focus(grid), focuses ? 1 : 0);
        QCOMPARE(b->styleSheet(), focuses ? GridView::FOCUSED_STYLE : GridView::PLAIN_STYLE);
        QCOMPARE(grid->_cells[0]->styleSheet(), focuses ? GridView::PLAIN_STYLE : GridView::FOCUSED_STYLE);
        QCOMPARE(grid->hasFocus(), focuses);
    }

    void other_buttons_do_not_start_a_drag() {
        GridView* grid = open_grid(five());
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        GridCell* b = grid->_cells[1];
        const QPoint start = b->mapToGlobal(b->rect().center());
        // A right-button press records no drag cell, so the large move and the release that follow
        // change neither the order nor the focus, which stays at 4.
        send_mouse(b, QEvent::MouseButtonPress, start, Qt::RightButton, Qt::RightButton);
        QVERIFY(grid->_drag_cell.isNull());
        send_mouse(b, QEvent::MouseMove, start + QPoint(200, 200), Qt::NoButton, Qt::RightButton);
        send_mouse(b, QEvent::MouseButtonRelease, start, Qt::RightButton, Qt::NoButton);
        QCOMPARE(names(grid->file_paths), QString("a b c d e"));
        QCOMPARE(focus(grid), 4);
        QCOMPARE(b->styleSheet(), GridView::PLAIN_STYLE);
    }

    // Presses are given in grid coordinates. The rows at y 40 and 50 lie in the top strip and move
    // the window by the whole delta. The left edge at x = 10 drags the left side, so a delta of
    // (-25, 7) shifts it left by 25, widens it by 25 and ignores y. The right and bottom edges
    // only grow the window along their own axis.
    void presses_near_the_frame_move_or_resize_the_window_data() {
        QTest::addColumn<QPoint>("press");  // in the grid's coordinates, on a cell
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QPoint>("moved");
        QTest::addColumn<QSize>("grown");
        QTest::newRow("top strip moves") << QPoint(60, 40) << QPoint(30, 20) << QPoint(30, 20) << QSize(0, 0);
        QTest::newRow("y 50 still moves") << QPoint(60, 50) << QPoint(-25, 15) << QPoint(-25, 15) << QSize(0, 0);
        QTest::newRow("left edge resizes") << QPoint(10, 120) << QPoint(-25, 7) << QPoint(-25, 0) << QSize(25, 0);
        QTest::newRow("right edge resizes") << QPoint(-10, 300) << QPoint(30, 0) << QPoint(0, 0) << QSize(30, 0);
        QTest::newRow("bottom edge resizes") << QPoint(124, -10) << QPoint(5, 30) << QPoint(0, 0) << QSize(0, 30);
    }
    void presses_near_the_frame_move_or_resize_the_window() {
        QFETCH(QPoint, press);
        QFETCH(QPoint, delta);
        QFETCH(QPoint, moved);
        QFETCH(QSize, grown);
        GridView* grid = open_grid(five());
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        // Negative coordinates count from the right or bottom edge.
        if (press.x() < 0)
            press.setX(grid->width() + press.x());
        if (press.y() < 0)
            press.setY(grid->height() + press.y());
        GridCell* cell = cell_at(grid, press);
        // The press has to land on a cell, not in a gap, so it is the cell's press handler that
        // must choose between a frame action and a drag.
        QVERIFY2(cell, "the press must land on a cell");
        // The press must also miss the remove button, whose click would remove the cell instead.
        QVERIFY(!cell->_remove_btn->geometry().contains(cell->mapFrom(grid, press)));
        const QRect before = grid->geometry();
        const QPoint global = grid->mapToGlobal(press);

        QTest::mousePress(cell, Qt::LeftButton, {}, cell->mapFromGlobal(global));
        // A press that starts a frame action records no drag cell, so the cells keep their order.
        QVERIFY(grid->_drag_cell.isNull());
        QVERIFY(grid->manual_move_running() || grid->manual_resize_running());
        // _resize_active is set for the whole frame action, move or resize, and cleared again on
        // release.
        QVERIFY(grid->_resize_active);
        QTest::mouseMove(cell, cell->mapFromGlobal(global + delta));
        // Position and size follow the move synchronously; no waiting is needed.
        QCOMPARE(grid->pos(), before.topLeft() + moved);
        QCOMPARE(grid->size(), before.size() + grown);
        QTest::mouseRelease(cell, Qt::LeftButton, {}, cell->mapFromGlobal(global + delta));
        QVERIFY(!grid->manual_move_running() && !grid->manual_resize_running());
        QVERIFY(!grid->_resize_active);
        QCOMPARE(names(grid->file_paths), QString("a b c d e"));
        CHECK_GRID(grid);
    }

    void focus_is_a_position_not_a_cell() {
        GridView* grid = open_grid(five());
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        grid->_set_focused_cell(1);
        GridCell* b = grid->_cells[1];
        GridCell* a = grid->_cells[0];
        grid->_start_cell_drag(a, a->mapToGlobal(a->rect().center()));
        grid->_continue_cell_drag(grid->_cells[3]->mapToGlobal(grid->_cells[3]->rect().center()));
        grid->_end_cell_drag();
        // Dragging a onto d while b holds the focus at position 1 leaves the order b c d a e.
        QCOMPARE(names(grid->file_paths), QString("b c d a e"));
        // The position stays; the outline stays on the cell that carried it.
        QCOMPARE(focus(grid), 1);
        QCOMPARE(b->styleSheet(), GridView::FOCUSED_STYLE);
        QCOMPARE(grid->_cells[1]->styleSheet(), GridView::PLAIN_STYLE);

        // Right acts on the cell now at the stored position.
        QTest::keyClick(grid, Qt::Key_Right);
        // Position 1 now holds c, so Right steps c's cell to another file in pics, while b's cell
        // at position 0 keeps its file.
        QCOMPARE(grid->_cells[0]->file_path, pic("b.png"));
        QVERIFY(grid->_cells[1]->file_path != pic("c.png"));

        // A later focus change gives the plain style back to the stored position only.
        grid->_set_focused_cell(4);
        QCOMPARE(grid->_cells[4]->styleSheet(), GridView::FOCUSED_STYLE);
        // Only the stored position 1, now holding c, gets the plain style back, so b at position 0
        // keeps its outline.
        QCOMPARE(b->styleSheet(), GridView::FOCUSED_STYLE);
    }

    void cell_clicked_reports_valid_positions_only() {
        GridView* grid = open_grid({pic("a.png"), pic("b.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        // Positions 2 and -1 are out of range for two cells and emit nothing; a valid click emits
        // the position together with that cell's path.
        QSignalSpy clicked(grid, &GridView::cell_clicked);
        grid->_on_cell_clicked(2);
        grid->_on_cell_clicked(-1);
        QCOMPARE(clicked.count(), 0);
        grid->_on_cell_clicked(0);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().at(0).toInt(), 0);
        QCOMPARE(clicked.first().at(1).toString(), pic("a.png"));
    }

    // --- Removing -------------------------------------------------------------------------

    void remove_button_takes_the_cell_out() {
        GridView* grid = open_grid(five());
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        // The capture starts after the grid is open, so only messages about the removal are seen.
        LogCapture log;
        QPointer<GridCell> b = grid->_cells[1];
        QVERIFY(b->_remove_btn->isVisible());
        // A real click on b's remove button logs the request under b's position and removes b from
        // the paths and the cells.
        QTest::mouseClick(b->_remove_btn, Qt::LeftButton);
        QVERIFY(log.messages().contains("CELL 1: remove requested"));
        QCOMPARE(names(grid->file_paths), QString("a c d e"));
        QVERIFY(std::find(grid->_cells.begin(), grid->_cells.end(), b.data()) == grid->_cells.end());
        // The removed cell is hidden at once and destroyed later, which the QTRY on the QPointer
        // waits for.
        QVERIFY(b->isHidden());
        CHECK_GRID(grid);
        QTRY_VERIFY(b.isNull());

        // The renumbered cells report their new positions.
        QSignalSpy requests(grid->_cells[2], &GridCell::remove_requested);
        grid->_cells[2]->_remove_btn->click();
        QCOMPARE(requests.count(), 1);
        // After the first removal the order is a c d e; d now sits at position 2, and its button
        // reports 2 rather than its old index 3.
        QCOMPARE(requests.first().first().toInt(), 2);
        QCOMPARE(names(grid->file_paths), QString("a c e"));

        // Index 3 is past the end of three cells and -1 is negative; both are ignored.
        grid->_remove_cell(3);
        grid->_remove_cell(-1);
        QCOMPARE(int(grid->_cells.size()), 3);
        CHECK_GRID(grid);
    }

    void removing_down_to_one_then_none() {
        GridView* grid = open_grid({pic("a.png"), pic("b.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        QPointer<GridView> alive = grid;
        QSignalSpy closed(grid, &GridView::closed);
        // Removing down to one cell hides the last cell's button and keeps the grid open without
        // emitting closed.
        grid->_cells[1]->_remove_btn->click();
        QCOMPARE(int(grid->_cells.size()), 1);
        GridCell* last = grid->_cells[0];
        QVERIFY(last->_remove_btn->isHidden());
        QVERIFY(grid->isVisible());
        QCOMPARE(closed.count(), 0);
        CHECK_GRID(grid);
        // The lone cell fills the width minus the 2-px inset on each side, and a later resize
        // still keeps its button hidden.
        QCOMPARE(last->width(), grid->width() - 4);
        grid->resize(grid->width() + 40, grid->height());
        QVERIFY(last->_remove_btn->isHidden());

        grid->_remove_cell(0);  // the last cell: the grid closes
        QCOMPARE(closed.count(), 1);
        QTRY_VERIFY(alive.isNull());
    }

    // --- Stepping a cell through its folder ------------------------------------------------------

    void left_and_right_step_the_focused_cell_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Right on the last shows the first") << "s10.png" << int(Qt::Key_Right) << "s1.png";
        QTest::newRow("Left on the first shows the last") << "s1.png" << int(Qt::Key_Left) << "s10.png";
        QTest::newRow("Right steps in natural order") << "s2.gif" << int(Qt::Key_Right) << "s10.png";
        QTest::newRow("a still picture can become a GIF") << "s1.png" << int(Qt::Key_Right) << "s2.gif";
    }
    void left_and_right_step_the_focused_cell() {
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(QString, shown);
        // The stepped file sits in the middle, so the cells on either side can be checked as
        // untouched.
        GridView* grid = open_grid({pic("a.png"), in("step", start), pic("b.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        grid->_set_focused_cell(1);
        GridCell* cell = grid->_cells[1];
        // Stepping replaces the label, which is why a QPointer to the old one is kept, but must
        // keep the same remove button.
        QPointer<QLabel> old_label = cell->_label;
        QPointer<QPushButton> button = cell->_remove_btn;

        QTest::keyClick(grid, Qt::Key(key));
        QCOMPARE(cell->file_path, in("step", shown));
        QCOMPARE(grid->file_paths, (QStringList{pic("a.png"), in("step", shown), pic("b.png")}));
        CHECK_GRID(grid);
        // The same cell object stays at position 1 and keeps the focused outline.
        QCOMPARE(grid->_cells[1], cell);
        QCOMPARE(cell->_remove_btn.data(), button.data());
        QCOMPARE(cell->styleSheet(), GridView::FOCUSED_STYLE);
        // The old label is destroyed later rather than at once, so QTRY waits for it.
        QTRY_VERIFY(old_label.isNull());

        // The new picture is on show at once, fitted to the cell.
        QVERIFY(cell->_label && cell->_label->isVisible());
        QCOMPARE(cell->_label->geometry(), cell->rect());
        // A GIF plays at once, with no still pixmap and scaled to fit 40 x 20 into the cell; a
        // still picture has no movie and shows smooth scaling right away.
        if (shown.endsWith(".gif")) {
            QVERIFY(cell->_movie && cell->_movie->state() == QMovie::Running);
            QVERIFY(cell->_pixmap.isNull());
            QCOMPARE(cell->_movie->scaledSize(), fit_size(40, 20, cell->width(), cell->height()));
        } else {
            QVERIFY(!cell->_movie);
            QCOMPARE(shown_image(cell), expected_still(cell, Qt::SmoothTransformation));
        }
        // The other cells are untouched.
        QCOMPARE(grid->_cells[0]->file_path, pic("a.png"));
        QCOMPARE(grid->_cells[2]->file_path, pic("b.png"));
    }

    void stepping_starts_on_the_last_cell_without_a_click() {
        // The same file twice is allowed. The default focus is position 1, and Left on s1 wraps to
        // s10.
        GridView* grid = open_grid({in("step", "s1.png"), in("step", "s1.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        QTest::keyClick(grid, Qt::Key_Left);
        QCOMPARE(names(grid->file_paths), QString("s1 s10"));  // a file may show twice
        grid->_focused_cell_idx = 7;  // a stale position counts as the last one
        // A stale position of 7 is treated as the last one, 1, so Right on s10 wraps to s1 and the
        // focus becomes 1.
        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(focus(grid), 1);
        QCOMPARE(names(grid->file_paths), QString("s1 s1"));
    }

    void a_file_gone_from_its_folder_steps_from_the_start_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Right shows the second") << int(Qt::Key_Right) << "g2.png";
        QTest::newRow("Left shows the last") << int(Qt::Key_Left) << "g3.png";
    }
    void a_file_gone_from_its_folder_steps_from_the_start() {
        QFETCH(int, key);
        QFETCH(QString, shown);
        // g9 is a copy of g1 that is deleted after the grid opens, so the cell's file is no longer
        // in the listing. Stepping then behaves as if from the start of g1 g2 g3: Right gives g2,
        // and Left wraps to g3.
        const QString gone = in("gone", "g9.png");
        QVERIFY(QFile::copy(in("gone", "g1.png"), gone));
        GridView* grid = open_grid({pic("a.png"), gone});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        QVERIFY(QFile::remove(gone));
        QTest::keyClick(grid, Qt::Key(key));
        QCOMPARE(grid->_cells[1]->file_path, in("gone", shown));
        CHECK_GRID(grid);
    }

    void a_lone_file_does_not_step() {
        GridView* grid = open_grid({pic("a.png"), in("single", "only.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        GridCell* cell = grid->_cells[1];
        // The raw label pointer serves as an identity check, showing that the label is not rebuilt
        // when there is nothing to step to.
        QLabel* label = cell->_label;
        const QImage before = shown_image(cell);
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClick(grid, Qt::Key_Left);
        QCOMPARE(cell->file_path, in("single", "only.png"));
        QCOMPARE(cell->_label, label);  // not even set up again
        QCOMPARE(shown_image(cell), before);

        // A folder that is gone leaves the cell as it is too.
        grid->_replace_cell_file(1, dir.filePath("vanished/x.png"));
        grid->_set_focused_cell(1);
        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(cell->file_path, dir.filePath("vanished/x.png"));
    }

    // --- Dropping files -----------------------------------------------------------------------

    // Many cells appear a batch per event-loop turn, in order; editing while
    // they come keeps the grid whole.
    void a_large_grid_shows_its_cells_in_batches() {
        // Twelve copies of the five paths make sixty cells; duplicates are accepted when the grid
        // is constructed.
        QStringList sixty;
        for (int i = 0; i < 12; ++i)
            sixty += five();
        GridView* grid = open_grid(sixty);
        const auto visible = [grid] {
            return int(std::count_if(grid->_cells.begin(), grid->_cells.end(),
                                     [](const GridCell* cell) { return cell->isVisible(); }));
        };
        // Checked straight after open_grid, without waiting: only a first batch is visible yet.
        QVERIFY(visible() > 0);
        QVERIFY(visible() < 60);
        // The visible cells form a prefix of the list.
        for (int i = 0; i < visible(); ++i)
            QVERIFY(grid->_cells[size_t(i)]->isVisible());  // the first ones first
        // Removing position 0 and then 50 out of the 59 left while batches are still arriving must
        // leave 58 cells, all shown eventually, with the bookkeeping intact.
        grid->_remove_cell(0);
        grid->_remove_cell(50);
        QTRY_COMPARE(visible(), 58);
        CHECK_GRID(grid);
        // Eventually every cell has a decoded still pixmap.
        QTRY_VERIFY(std::all_of(grid->_cells.begin(), grid->_cells.end(),
                                [](const GridCell* cell) { return !cell->_pixmap.isNull(); }));
        // Once the batches are done, an added cell shows synchronously, giving 59.
        grid->_add_files({pic("checker.png")});
        QCOMPARE(visible(), 59);  // a cell added afterwards shows at once
        grid->close();
    }

    void added_files_skip_duplicates_and_focus_the_last() {
        GridView* grid = open_grid({pic("a.png"), pic("b.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        // a.png is already in the grid and is skipped; c and d are added in order, and the focus
        // moves to the last, 3.
        grid->_add_files({pic("a.png"), pic("c.png"), pic("d.png")});
        QCOMPARE(names(grid->file_paths), QString("a b c d"));
        CHECK_GRID(grid);
        QCOMPARE(focus(grid), 3);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(grid->_cells[size_t(i)]->styleSheet(), i == 3 ? GridView::FOCUSED_STYLE : GridView::PLAIN_STYLE);
            QVERIFY(grid->_cells[size_t(i)]->isVisible());
        }
        // The new cells are wired like the first ones.
        grid->_cells[2]->_remove_btn->click();
        QCOMPARE(names(grid->file_paths), QString("a b d"));

        // Only duplicates: nothing is added, but the focus still moves to the last cell.
        grid->_set_focused_cell(0);
        // Adding only a duplicate adds nothing, yet the focus still moves from 0 to the last
        // position, 2.
        grid->_add_files({pic("b.png")});
        QCOMPARE(names(grid->file_paths), QString("a b d"));
        QCOMPARE(focus(grid), 2);
        QCOMPARE(grid->_cells[2]->styleSheet(), GridView::FOCUSED_STYLE);
        QCOMPARE(grid->_cells[0]->styleSheet(), GridView::PLAIN_STYLE);
    }

    void drops_take_local_media_files_only() {
        GridView* grid = open_grid({pic("a.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        QVERIFY(grid->_cells[0]->_remove_btn->isHidden());

        // Mime data with text and no URLs is refused on entry.
        QMimeData text_only;
        text_only.setText(pic("b.png"));
        QDragEnterEvent refused(QPoint(100, 100), Qt::CopyAction, &text_only, Qt::LeftButton, Qt::NoModifier);
        refused.setAccepted(false);
        QApplication::sendEvent(grid, &refused);
        QVERIFY(!refused.isAccepted());

        // The entry is accepted because there are URLs, but none of them is usable: a folder, a
        // missing file, a text file, a folder named like a picture, a zip and a remote URL.
        // Nothing is added and the focus stays at 0.
        QVERIFY(drag_and_drop(grid, {QUrl::fromLocalFile(dir.filePath("pics")), QUrl::fromLocalFile(pic("missing.png")),
                                     QUrl::fromLocalFile(pic("notes.txt")), QUrl::fromLocalFile(in("drops", "album.png")),
                                     QUrl::fromLocalFile(in("drops", "photos.zip")), QUrl("https://example.com/x.png")}));
        QCOMPARE(names(grid->file_paths), QString("a"));
        QCOMPARE(focus(grid), 0);

        // From the second drop, c, the video and b are new and keep their drop order, a is a
        // duplicate, and the rest are skipped, giving a c clip b.
        QVERIFY(drag_and_drop(grid, {QUrl::fromLocalFile(dir.filePath("pics")), QUrl::fromLocalFile(pic("c.png")),
                                     QUrl::fromLocalFile(pic("missing.png")), QUrl::fromLocalFile(pic("notes.txt")),
                                     QUrl::fromLocalFile(pic("a.png")), QUrl::fromLocalFile(video),
                                     QUrl::fromLocalFile(pic("b.png"))}));
        QCOMPARE(names(grid->file_paths), QString("a c clip b"));
        CHECK_GRID(grid);
        QCOMPARE(grid->_cells[3]->styleSheet(), GridView::FOCUSED_STYLE);
        // The video's cell, at position 2, gets a floating remove button.
        QVERIFY(grid->_cells[2]->_remove_btn_floating);
        // With more than one cell, the first cell's remove button is back.
        QVERIFY(grid->_cells[0]->_remove_btn->isVisible());
    }

    // --- An image viewer turned into a grid --------------------------------------------------

    void dropping_on_an_image_viewer_turns_it_into_a_grid() {
        // The grid created from the viewer reads its limit from the config, set to 3 here.
        config().set("grid_max_columns", 3);
        auto* viewer = new ImageViewer(pic("a.png"));
        // An explicit geometry lets the test check that the grid takes over the viewer's exact
        // rectangle.
        viewer->setGeometry(100, 120, 500, 400);
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QPointer<ImageViewer> alive = viewer;
        QSignalSpy closed(viewer, &ImageViewer::closed);
        // Both snapshots are taken before the drop, so the new grid can be found and the viewer's
        // deregistration counted.
        const QList<QPointer<GridView>> known = live_grids();
        const qsizetype registered = ResizeMixin::_all_viewers().size();
        LogCapture log;

        // The timer checks that the grid appears no earlier than about 50 ms after the drop; 45
        // leaves a little slack.
        QElapsedTimer clock;
        clock.start();
        // notes.txt is dropped as well but ignored, so the grid gets the viewer's picture followed
        // by b.
        QVERIFY(drag_and_drop(viewer, {QUrl::fromLocalFile(pic("b.png")), QUrl::fromLocalFile(pic("notes.txt"))}));
        // The viewer and its bar are hidden synchronously, during the drop itself.
        QVERIFY(!viewer->isVisible());
        QVERIFY(!viewer->_btn_bar || !viewer->_btn_bar->isVisible());

        // Destroyed when control returns to the event loop; the grid comes 50 ms later.
        QVERIFY(alive);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive.isNull());
        // Conversion is not closing: closed is never emitted, yet the viewer leaves the registry
        // and no grid exists yet.
        QCOMPARE(closed.count(), 0);
        QCOMPARE(ResizeMixin::_all_viewers().size(), registered - 1);
        QVERIFY(!find_new_grid(known));

        GridView* grid = nullptr;
        QTRY_VERIFY((grid = find_new_grid(known)) != nullptr);
        // At least 45 ms passed before the grid showed up.
        QVERIFY(clock.elapsed() >= 45);
        QCOMPARE(grid->file_paths, (QStringList{pic("a.png"), pic("b.png")}));
        QCOMPARE(grid->geometry(), QRect(100, 120, 500, 400));
        QVERIFY(grid->isVisible());
        QCOMPARE(grid->_max_columns, 3);
        QVERIFY(ResizeMixin::_all_viewers().contains(grid));
        CHECK_GRID(grid);

        // The CONVERT_TO_GRID lines must appear in exactly this order, from hiding the viewer to
        // showing the grid.
        QStringList conversion;
        for (const QString& line : log.messages())
            if (line.startsWith("CONVERT_TO_GRID"))
                conversion.append(line);
        QCOMPARE(conversion, (QStringList{"CONVERT_TO_GRID: 2 files", "CONVERT_TO_GRID: hiding window",
                                          "CONVERT_TO_GRID: window hidden, scheduling delete",
                                          "CONVERT_TO_GRID: creating grid (deferred)", "CONVERT_TO_GRID: grid shown"}));
    }

    void a_dropped_copy_of_the_current_file_shows_twice() {
        auto* viewer = new ImageViewer(pic("b.png"));
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        const QRect geometry = viewer->geometry();
        const QList<QPointer<GridView>> known = live_grids();
        LogCapture log;
        // Calling the conversion directly skips the drag. The viewer's own file b is passed again
        // and kept, giving b b c, unlike _add_files, which skips duplicates.
        viewer->_convert_to_grid({pic("b.png"), pic("c.png")});
        GridView* grid = nullptr;
        QTRY_VERIFY((grid = find_new_grid(known)) != nullptr);
        QCOMPARE(names(grid->file_paths), QString("b b c"));
        QCOMPARE(grid->geometry(), geometry);
        // The config limit is back at 4 after cleanup, and the grid takes the viewer's geometry.
        QCOMPARE(grid->_max_columns, 4);
        QVERIFY(log.messages().contains("CONVERT_TO_GRID: 3 files"));
    }

    void quick_host_forgets_a_converted_viewer() {
        // The host lists the viewers it opens; after conversion, the viewer leaves that list and
        // the new grid is not added to it.
        QuickHost host;
        host._open_single(pic("a.png"));
        QCOMPARE(host._viewers.size(), 1);
        auto* viewer = qobject_cast<ImageViewer*>(host._viewers.first().data());
        QVERIFY(viewer);
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        const QList<QPointer<GridView>> known = live_grids();
        viewer->_convert_to_grid({pic("c.png")});
        QTRY_VERIFY(host._viewers.isEmpty());
        GridView* grid = nullptr;
        QTRY_VERIFY((grid = find_new_grid(known)) != nullptr);
        QVERIFY(host._viewers.isEmpty());  // the new grid belongs to no host
        QCOMPARE(names(grid->file_paths), QString("a c"));
    }

    void quick_host_opens_and_tracks_a_grid() {
        // With a limit of 2 from the config, three files need two rows.
        config().set("grid_max_columns", 2);
        QuickHost host;
        // The duplicate a is kept as its own cell, and the host tracks the grid it opens.
        host._open_as_grid({pic("a.png"), pic("a.png"), pic("b.png")});
        QCOMPARE(host._viewers.size(), 1);
        auto* grid = qobject_cast<GridView*>(host._viewers.first().data());
        QVERIFY(grid);
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        QCOMPARE(names(grid->file_paths), QString("a a b"));
        QCOMPARE(int(grid->_cells.size()), 3);
        QCOMPARE(grid->_max_columns, 2);
        CHECK_GRID(grid);
        QCOMPARE(row_count(grid), 2);  // at most two columns at first
        QTest::keyClick(grid, Qt::Key_Escape);
        // The host forgets the grid right on Escape, without waiting for its deletion.
        QVERIFY(host._viewers.isEmpty());
    }

    // --- Cells ---------------------------------------------------------------------------------

    void gif_in_capitals_plays_as_a_movie() {
        // The upper-case .GIF suffix is still detected, so the cell gets a movie; its aspect, 2.0,
        // comes from the 40 x 20 frames.
        LogCapture log;
        GridView* grid = open_grid({pic("ANIM.GIF"), pic("a.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        GridCell* cell = grid->_cells[0];
        QCOMPARE(grid->_aspects[0], 2.0);
        QVERIFY(cell->_movie);
        QCOMPARE(cell->_movie->cacheMode(), QMovie::CacheAll);
        QCOMPARE(cell->_movie->state(), QMovie::Running);
        QCOMPARE(cell->_label->movie(), cell->_movie.data());
        QVERIFY(cell->_pixmap.isNull());
        // _movie_size keeps the movie's own frame size, while scaledSize follows the cell and is
        // fitted again after a resize.
        QCOMPARE(cell->_movie_size, QSize(40, 20));
        QCOMPARE(cell->_label->geometry(), cell->rect());
        QCOMPARE(cell->_movie->scaledSize(), fit_size(40, 20, cell->width(), cell->height()));
        grid->resize(grid->width() - 100, grid->height() + 60);
        QCOMPARE(cell->_movie->scaledSize(), fit_size(40, 20, cell->width(), cell->height()));
        // log.contains matches a substring, for lines with variable endings; messages().contains
        // needs the whole line.
        QVERIFY(log.contains("CELL GIF: detected .gif, trying QMovie for " + pic("ANIM.GIF")));
        QVERIFY(log.contains("CELL GIF: isValid=True frameCount="));
        QVERIFY(log.messages().contains("CELL GIF: movie started, state=Running"));
        QVERIFY(log.messages().contains("CELL 0: created, floating=False"));
        // The smooth pass leaves animations alone.
        grid->_finalize_resize();
        QCOMPARE(cell->_label->movie(), cell->_movie.data());
    }

    void undecodable_pictures_show_error_in_red_data() {
        // A broken PNG, a broken GIF that the movie player rejects, and a file that does not
        // exist.
        QTest::addColumn<QString>("name");
        QTest::newRow("PNG") << "broken.png";
        QTest::newRow("GIF the movie player rejects") << "broken.gif";
        QTest::newRow("missing file") << "missing.jpg";
    }
    void undecodable_pictures_show_error_in_red() {
        QFETCH(QString, name);
        GridView* grid = open_grid({pic(name), pic("a.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        GridCell* cell = grid->_cells[0];
        // Files whose shape cannot be read get an aspect of 1.0, so they still take part in the
        // layout.
        QCOMPARE(cell->aspect, 1.0);
        QTRY_COMPARE(cell->_label->text(), QString("Error"));  // decoded off the UI thread
        QCOMPARE(cell->_label->styleSheet(), QString("color: #ff4444; border: none;"));
        QVERIFY(cell->_pixmap.isNull());
        QVERIFY(!cell->_movie);
        QVERIFY(cell->_remove_btn->isVisible());
        CHECK_GRID(grid);
        // The smooth pass must not replace the error text.
        grid->_finalize_resize();
        QCOMPARE(cell->_label->text(), QString("Error"));
    }

    void other_files_give_a_black_cell() {
        GridView* grid = open_grid({pic("notes.txt"), pic("a.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        GridCell* cell = grid->_cells[0];
        // A file that is neither a picture nor a video gets an aspect of 16/9 and a bare black
        // cell with no label, media or movie, but its remove button still works inside the cell.
        QCOMPARE(cell->aspect, 16.0 / 9);
        QVERIFY(!cell->_label && !cell->_media && !cell->_movie);
        QCOMPARE(cell->styleSheet(), QString("background-color: black;"));
        QVERIFY(!cell->_remove_btn_floating);
        QCOMPARE(cell->_remove_btn->parentWidget(), static_cast<QWidget*>(cell));
        QVERIFY(cell->_remove_btn->isVisible());
        QVERIFY(cell->isVisible());
        CHECK_GRID(grid);
    }

    void still_pictures_are_smoothed_after_a_resize() {
        GridView* grid = open_grid({pic("checker.png"), pic("a.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        GridCell* cell = grid->_cells[0];
        // Decoded off the UI thread at the size the cell shows, never beyond the picture's.
        QTRY_VERIFY(!cell->_pixmap.isNull());
        // _picture_size records the file's own 640 x 480. The pixmap's width lies between the
        // fitted width and 640: if a cell fits the picture at 300 wide, the decoded width is
        // between 300 and 640, never above the file's own.
        QCOMPARE(cell->_picture_size, QSize(640, 480));
        const QSize fitted = fit_size(640, 480, cell->width(), cell->height());
        QVERIFY(cell->_pixmap.width() >= std::min(fitted.width(), 640));
        QVERIFY(cell->_pixmap.width() <= 640);
        // QTRY waits for the decode off the UI thread and the smooth scaling that follows it.
        QTRY_COMPARE(shown_image(cell), expected_still(cell, Qt::SmoothTransformation));

        // During a frame resize the cells scale fast; the timer smooths them 150 ms later.
        grid->_resize_active = true;
        // With a frame resize marked active, the resize scales fast at once.
        grid->resize(grid->width() - 37, grid->height() + 23);
        // The test picture scales visibly differently with the two qualities.
        QVERIFY(expected_still(cell, Qt::FastTransformation) != expected_still(cell, Qt::SmoothTransformation));
        QCOMPARE(shown_image(cell), expected_still(cell, Qt::FastTransformation));
        // The timer then swaps in the smooth result; 2 s is the upper bound the test allows for
        // it.
        QTRY_COMPARE_WITH_TIMEOUT(shown_image(cell), expected_still(cell, Qt::SmoothTransformation), 2000);

        grid->resize(grid->width() + 11, grid->height() - 9);
        QCOMPARE(shown_image(cell), expected_still(cell, Qt::FastTransformation));
        // Calling the smooth pass directly replaces the fast result without waiting for the timer.
        grid->_finalize_resize();
        QCOMPARE(shown_image(cell), expected_still(cell, Qt::SmoothTransformation));

        // Without a frame resize or a held button the cells scale smoothly at once.
        grid->_resize_active = false;
        grid->resize(grid->width() + 20, grid->height() + 20);
        // With no frame resize active, a resize scales smoothly straight away.
        QCOMPARE(shown_image(cell), expected_still(cell, Qt::SmoothTransformation));
    }

    void video_cell_is_silent_with_a_floating_button() {
        GridView* grid = open_grid({video, pic("a.png"), pic("b.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        GridCell* cell = grid->_cells[0];
        // 160 x 90 gives 16/9, which is about 1.7778; the video has no label.
        QCOMPARE(cell->aspect, 1.7777777777777777);
        QVERIFY(cell->_media && !cell->_label);
        // The video surface is a child filling the cell and lets mouse events pass through, so
        // presses over a video reach the cell's own handlers for dragging and frame actions.
        QWidget* surface = cell->_media->surface();
        QCOMPARE(surface->parentWidget(), static_cast<QWidget*>(cell));
        QCOMPARE(surface->geometry(), cell->rect());
        QVERIFY(surface->testAttribute(Qt::WA_TransparentForMouseEvents));
        // media_parts reaches the player and audio output inside the cell's media object.
        QMediaPlayer* cell_player = media_parts::player(cell->_media);
        QAudioOutput* cell_audio = media_parts::audio(cell->_media);
        QVERIFY(cell_player && cell_audio);
        QCOMPARE(cell->_media->parent(), static_cast<QObject*>(cell));
        // The cell is silent: its audio output's volume is 0.
        QCOMPARE(cell_audio->volume(), 0.0f);
        QCOMPARE(cell_player->audioOutput(), cell_audio);
        QCOMPARE(cell_player->videoOutput(), static_cast<QObject*>(surface));
        // The player's source is the canonical local path of the video as a URL.
        QCOMPARE(cell_player->source(), QUrl::fromLocalFile(QFileInfo(video).canonicalFilePath()));

        QPointer<QPushButton> button = cell->_remove_btn;
        // A video cell's button is a parentless top-level tool window: frameless, always on top,
        // shown without activating, with a translucent background.
        QVERIFY(cell->_remove_btn_floating);
        QVERIFY(!button->parentWidget() && button->isWindow());
        const Qt::WindowFlags flags = button->windowFlags();
        QVERIFY((flags & Qt::FramelessWindowHint) && (flags & Qt::WindowStaysOnTopHint));
        QCOMPARE(button->windowType(), Qt::Tool);
        QVERIFY(button->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(button->testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(button->size(), QSize(28, 28));
        QCOMPARE(button->styleSheet(), REMOVE_BTN_STYLE);

        // On the screen at the cell's top centre, and following the window.
        auto expected_pos = [&] { return cell->mapToGlobal(QPoint(0, 0)) + remove_button_offset(cell->width()); };
        QTRY_VERIFY(button->isVisible());
        QCOMPARE(button->pos(), expected_pos());
        grid->move(grid->pos() + QPoint(40, 30));
        // A window move repositions the button synchronously, while after a resize QTRY allows the
        // placement to be deferred.
        QCOMPARE(button->pos(), expected_pos());
        grid->resize(grid->width() - 60, grid->height() + 40);
        QTRY_COMPARE(button->pos(), expected_pos());
        grid->hide();
        // Hiding the grid hides the floating button, and showing the grid shows it again.
        QVERIFY(!button->isVisible());
        grid->show();
        QVERIFY(button->isVisible());

        // Removing the cell takes its window away.
        QPointer<QMediaPlayer> player = cell_player;
        button->click();
        // Clicking removes the cell: the button is hidden or gone, the player is stopped or gone,
        // and the button is destroyed later.
        QVERIFY(!button || !button->isVisible());
        QVERIFY(!player || player->playbackState() == QMediaPlayer::StoppedState);
        QTRY_VERIFY(button.isNull());
        QCOMPARE(names(grid->file_paths), QString("a b"));
    }

    void floating_button_sits_out_a_window_drag() {
        GridView* grid = open_grid({video, pic("a.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        GridCell* cell = grid->_cells[0];
        QPushButton* button = cell->_remove_btn;
        QTRY_VERIFY(button->isVisible());
        QTest::qWait(250);  // the placements scheduled by the first layout passes are over
        const QPoint press(60, 30);  // on the video cell, inside the top strip
        QCOMPARE(cell_at(grid, press), cell);
        const QPoint global = grid->mapToGlobal(press);
        const QPoint start = grid->pos();
        // A press in the top strip over the video cell starts a window move; the button hides
        // during the move.
        QTest::mousePress(cell, Qt::LeftButton, {}, cell->mapFromGlobal(global));
        QVERIFY(grid->manual_move_running());
        QTest::mouseMove(cell, cell->mapFromGlobal(global + QPoint(50, 40)));
        QCOMPARE(grid->pos(), start + QPoint(50, 40));
        QVERIFY(!button->isVisible());
        QTest::mouseRelease(cell, Qt::LeftButton, {}, cell->mapFromGlobal(global + QPoint(50, 40)));
        // After release the button comes back, placed at the cell's new global position.
        QTRY_VERIFY(button->isVisible());
        QCOMPARE(button->pos(), cell->mapToGlobal(QPoint(0, 0)) + remove_button_offset(cell->width()));
    }

    void floating_button_hides_under_the_bar() {
        GridView* grid = open_grid({pic("a.png"), video});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        GridCell* cell = grid->_cells[1];
        // The video sits at the top right, where its button would reach under the bar, so the
        // button stays hidden.
        QVERIFY(remove_button_under_bar(cell->geometry(), grid->width(), 8));
        QTest::qWait(150);
        QVERIFY(!cell->_remove_btn->isVisible());
        grid->_wc_buttons[2]->click();  // two rows: the video moves to the second row
        // In two-row mode the video moves down to y 48 or more, clear of the bar, and its button
        // appears in place.
        QVERIFY(cell->y() >= 48);
        QTRY_VERIFY(cell->_remove_btn->isVisible());
        QCOMPARE(cell->_remove_btn->pos(), cell->mapToGlobal(QPoint(0, 0)) + remove_button_offset(cell->width()));
        QPointer<QPushButton> button = cell->_remove_btn;
        // Although the button has no parent, deleting the grid destroys it synchronously.
        delete grid;
        QVERIFY(button.isNull());
    }

    void a_lone_video_keeps_its_button_hidden() {
        GridView* grid = open_grid({video});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        QTest::qWait(300);
        // A lone video keeps its button hidden, both after the delayed placements and after the
        // grid is hidden and shown again.
        QVERIFY(!grid->_cells[0]->_remove_btn->isVisible());
        grid->hide();
        grid->show();
        QTest::qWait(150);
        QVERIFY(!grid->_cells[0]->_remove_btn->isVisible());
    }

    void video_cell_loops_without_end() {
        GridView* grid = open_grid({video, pic("a.png")});
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        // Looping is shown by two EndOfMedia statuses while the player keeps playing and stays
        // muted.
        QMediaPlayer* player = media_parts::player(grid->_cells[0]->_media);
        QVERIFY(player);
        QSignalSpy statuses(player, &QMediaPlayer::mediaStatusChanged);
        QSignalSpy errors(player, &QMediaPlayer::errorOccurred);
        auto ends = [&] {
            int n = 0;
            for (const QList<QVariant>& args : statuses)
                n += args.first().value<QMediaPlayer::MediaStatus>() == QMediaPlayer::EndOfMedia ? 1 : 0;
            return n;
        };
        // Waits up to 15 s for a first end, an error or invalid media; with no end at all the test
        // is skipped rather than failed.
        QTRY_VERIFY_WITH_TIMEOUT(ends() >= 1 || !errors.isEmpty() ||
                                     player->mediaStatus() == QMediaPlayer::InvalidMedia,
                                 15000);
        if (ends() == 0)
            QSKIP("the multimedia backend cannot play the test video here");
        // A second end of the one-second clip shows that playback started over.
        QTRY_VERIFY_WITH_TIMEOUT(ends() >= 2, 15000);
        QCOMPARE(player->playbackState(), QMediaPlayer::PlayingState);
        QCOMPARE(media_parts::audio(grid->_cells[0]->_media)->volume(), 0.0f);
    }
};

// QTEST_MAIN builds the application object and runs every private slot; the moc include is needed
// because the class with Q_OBJECT is declared in this file.
QTEST_MAIN(TestGridView)
#include "tst_grid_view.moc"
