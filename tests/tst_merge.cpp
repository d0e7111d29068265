// Merging viewers by dragging one onto another, and fitting windows to the
// screen they arrive on. Runs on an offscreen desktop of two screens.

#include "skava/button_bar.h"
#include "skava/grid_view.h"
#include "skava/image_viewer.h"
#include "skava/merge.h"
#include "skava/quick_host.h"
#include "skava/resizable.h"
#include "skava/video_player.h"
#include "support/fixtures.h"
#include "support/log_capture.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace skava;

namespace {

// Only windows that are not hidden count, so a grid that was closed but still exists as a widget
// is not counted as open.
QList<GridView*> open_grids() {
    QList<GridView*> grids;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* grid = qobject_cast<GridView*>(widget); grid && !grid->isHidden())
            grids.append(grid);
    return grids;
}

// Closes every tracked viewer, then waits 80 ms so events queued by those closes can run. After
// that it closes any GridView top-level window still left, including grids the viewer list does
// not hold. Each test then starts with no windows.
void close_all_viewers() {
    for (QWidget* window : ResizeMixin::_all_viewers())
        window->close();
    QTest::qWait(80);
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<GridView*>(widget))
            widget->close();
    QTest::qWait(20);
}

// A manual move of the frame from a point in the top strip to a global point.
void drag_by_top_strip(QWidget* window, QPoint to_global) {
    // The press lands at half the width and 30 px down, inside the top strip. Both events go
    // straight to the window through sendEvent, so no real mouse grab is involved. The move's
    // local position is derived from the target global point through mapFromGlobal.
    const QPoint press(window->width() / 2, 30);
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(press), window->mapToGlobal(QPointF(press)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &down);
    // For a move, the changing button is Qt::NoButton and the held buttons are LeftButton, which
    // is how a move with the button held down is described.
    QMouseEvent move(QEvent::MouseMove, QPointF(window->mapFromGlobal(to_global)), QPointF(to_global), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
}

void release(QWidget* window) {
    // The release point is fixed at local (10, 30), in the same top strip as the press, wherever
    // the drag ended.
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(10, 30), window->mapToGlobal(QPointF(10, 30)),
                   Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &up);
}

}  // namespace

// Each test's windows are closed by cleanup(), so merge targets and grids from one test never
// reach the next.
class TestMerge : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Resolves a name inside the temporary directory created for this run.
    QString file(const QString& name) const { return dir.filePath(name); }

private slots:
    void initTestCase() {
        // Without this, closing every window in cleanup() could end the event loop that the
        // exec()-based tests rely on.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        for (const char* name : {"a.png", "c.png", "d.png", "e.png", "f.png"})
            QVERIFY(fixtures::save_image(fixtures::ramp_image(40, 30), file(name)));
        // The file is not a real video; the merge test only needs it to open as a VideoPlayer
        // because of its extension.
        QVERIFY(fixtures::write_bytes(file("b.mp4"), "not really a video"));
        // The screen tests need the two-screen offscreen layout set up in main().
        QCOMPARE(QGuiApplication::screens().size(), 2);
    }
    void cleanup() { close_all_viewers(); }

    void target_choice_data() {
        // "target" is the index of the chosen candidate, or -1 for none. In the rows, a tenth of
        // the 400x300 target is 12,000. Dragged at (1300, 1200) overlaps x 1300–1400 and y
        // 1200–1300, giving 100·100 = 10,000, which is too little. At (1280, 1190) the overlap is
        // 120·110 = 13,200, which is enough. At (1280, 1200) it is 120·100 = 12,000, so the rule
        // needs strictly more than a tenth.
        QTest::addColumn<QRect>("dragged");
        QTest::addColumn<QList<QRect>>("candidates");
        QTest::addColumn<int>("target");
        const QRect small(1000, 1000, 400, 300);  // area 120,000: a tenth is 12,000
        QTest::newRow("100x100 is too little") << QRect(1300, 1200, 800, 600) << QList<QRect>{small} << -1;
        QTest::newRow("120x110 is enough") << QRect(1280, 1190, 800, 600) << QList<QRect>{small} << 0;
        QTest::newRow("exactly a tenth is not") << QRect(1280, 1200, 800, 600) << QList<QRect>{small} << -1;
        QTest::newRow("no overlap") << QRect(0, 0, 800, 600) << QList<QRect>{small} << -1;
        // The dragged window spans x 0–400. The first candidate overlaps it by 100 px of width and
        // the second by 200 px, so index 1 wins.
        QTest::newRow("largest overlap wins")
            << QRect(0, 0, 400, 300) << QList<QRect>{QRect(300, 0, 400, 300), QRect(200, 0, 400, 300)} << 1;
        // Both candidates overlap by 200 px of width (200–400 and 0–200), so the earlier one,
        // index 0, is kept.
        QTest::newRow("equal overlaps: the first")
            << QRect(0, 0, 400, 300) << QList<QRect>{QRect(200, 0, 400, 300), QRect(-200, 0, 400, 300)} << 0;
    }
    void target_choice() {
        QFETCH(QRect, dragged);
        QFETCH(QList<QRect>, candidates);
        QFETCH(int, target);
        QCOMPARE(pick_merge_target(dragged, candidates), target);
    }

    void highlight_follows_the_drag() {
        // All three windows share one geometry. Only the hidden one must be skipped as a target.
        auto* target = new ImageViewer(file("a.png"));
        auto* hidden = new ImageViewer(file("c.png"));
        auto* dragged = new ImageViewer(file("d.png"));
        for (QWidget* w : {static_cast<QWidget*>(target), static_cast<QWidget*>(hidden), static_cast<QWidget*>(dragged)})
            w->setGeometry(100, 100, 400, 300);
        target->show();
        dragged->show();
        hidden->hide();  // under the dragged window too, but hidden: never a target
        // At x 800 the dragged window clears the target's x 100–500 span, so there is no target
        // before the drag.
        dragged->move(800, 500);
        QVERIFY(QTest::qWaitForWindowExposed(dragged));

        // The drag points at the target's centre. The merge target must become the target, and the
        // shared overlay must cover exactly the target's geometry.
        drag_by_top_strip(dragged, target->mapToGlobal(QPoint(200, 150)));
        QCOMPARE(dragged->_merge_target.data(), target);
        MergeHighlight* overlay = ResizeMixin::_merge_overlay();
        QVERIFY(overlay && overlay->isVisible());
        QCOMPARE(overlay->geometry(), target->geometry());
        QCOMPARE(overlay->styleSheet(), MergeHighlight::STYLE);

        // Global (1700, 900) is far from the target's rectangle, so the target is dropped and the
        // overlay hidden.
        QMouseEvent away(QEvent::MouseMove, QPointF(200, 30), QPointF(1700, 900), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(dragged, &away);
        QVERIFY(!dragged->_merge_target);
        QVERIFY(!overlay->isVisible());
        // Releasing with no target must merge nothing and leave both windows up.
        release(dragged);
        QVERIFY(open_grids().isEmpty());
        QVERIFY(target->isVisible() && dragged->isVisible());
    }

    void release_over_a_target_merges_into_a_grid() {
        LogCapture log;
        QuickHost host;
        host._open_single(file("b.mp4"));
        // The viewer is given a file list of its own path.
        host._open_single(file("a.png"), {file("a.png")});
        auto* player = qobject_cast<VideoPlayer*>(host._viewers[0].data());
        auto* viewer = qobject_cast<ImageViewer*>(host._viewers[1].data());
        QVERIFY(player && viewer);
        player->setGeometry(200, 150, 600, 400);
        viewer->move(1000, 700);
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        // The geometry is saved before the drag because the grid is expected to take the target's
        // place exactly.
        const QRect target_geometry = player->geometry();

        drag_by_top_strip(viewer, player->mapToGlobal(QPoint(300, 200)));
        release(viewer);
        QTRY_COMPARE(open_grids().size(), 1);
        GridView* grid = open_grids().first();
        // The target's files come first, then the dragged window's files.
        QCOMPARE(grid->file_paths, (QStringList{file("b.mp4"), file("a.png")}));
        QCOMPARE(grid->geometry(), target_geometry);
        QVERIFY(host._viewers.isEmpty());  // both closed through their own handling
        QVERIFY(ResizeMixin::_all_viewers().contains(grid));
        // The log lines are checked in the order the merge is expected to emit them.
        for (const char* line : {"MERGE: starting merge, self=ImageViewer, target=VideoPlayer",
                                 "MERGE: closing windows, combined=2 files", "MERGE: creating grid (deferred)",
                                 "MERGE: grid shown successfully"})
            QVERIFY2(log.contains(line), line);

        // Untracked, the grid keeps the application alive.
        QTimer::singleShot(800, qApp, [] { QCoreApplication::exit(7); });
        // The grid is not in host._viewers, so the host must not quit. exec() returning 7 shows
        // that only the timer ended the loop.
        host._maybe_quit();
        QCOMPARE(QCoreApplication::exec(), 7);
    }

    void merging_the_last_two_windows_does_not_end_the_program() {
        // Qt quits when the last visible window closes; a merge closes both
        // windows before its grid exists.
        QGuiApplication::setQuitOnLastWindowClosed(true);
        // Between closing both viewers and showing the grid, no visible window exists. With
        // quit-on-last-window enabled, Qt could quit then, and exec() would return 0 instead of 7.
        auto* target = new ImageViewer(file("a.png"));
        auto* dragged = new ImageViewer(file("c.png"));
        target->show();
        dragged->show();
        QVERIFY(QTest::qWaitForWindowExposed(dragged));
        // The merge is started from inside the running event loop, where a last-window quit would
        // take effect.
        QTimer::singleShot(0, dragged, [dragged, target] { dragged->_do_merge(target); });
        QTimer::singleShot(1000, qApp, [] { QCoreApplication::exit(7); });
        const int status = QCoreApplication::exec();
        // The flag is restored before the comparisons, so a failure does not leave it on for later
        // tests.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QCOMPARE(status, 7);
        QCOMPARE(open_grids().size(), 1);
    }

    void grids_merge_in_cell_order_and_repeats_stay() {
        // The expected list is the target's two cells followed by the dragged grid's three. The
        // a.png repeat is kept, not deduplicated.
        auto* target = new GridView({file("a.png"), file("c.png")});
        auto* dragged = new GridView({file("d.png"), file("e.png"), file("a.png")});
        target->show();
        dragged->show();
        QVERIFY(QTest::qWaitForWindowExposed(dragged));
        dragged->_do_merge(target);
        QTRY_COMPARE(open_grids().size(), 1);
        QCOMPARE(open_grids().first()->file_paths,
                 (QStringList{file("a.png"), file("c.png"), file("d.png"), file("e.png"), file("a.png")}));
    }

    void nothing_to_combine_leaves_both_windows() {
        LogCapture log;
        // Viewers built without a file have nothing to merge, so the merge must stop after
        // logging.
        auto* target = new ImageViewer;
        auto* dragged = new ImageViewer;
        target->show();
        dragged->show();
        dragged->_do_merge(target);
        QVERIFY(log.contains("MERGE: no files to combine"));
        // This gives any queued close 100 ms to happen before the check that both windows
        // survived.
        QTest::qWait(100);
        QVERIFY(target->isVisible() && dragged->isVisible());
        QVERIFY(open_grids().isEmpty());
    }

    void handle_drag_merges_too() {
        auto* target = new ImageViewer(file("a.png"));
        auto* dragged = new ImageViewer(file("c.png"));
        target->setGeometry(100, 100, 500, 400);
        dragged->setGeometry(900, 600, 500, 400);
        target->show();
        dragged->show();
        QVERIFY(QTest::qWaitForWindowExposed(dragged));
        // The merge must also start from the grab handle, not only from the top strip.
        GrabHandle* handle = dragged->_grab_handle;
        const QPoint press_global = handle->mapToGlobal(QPoint(5, 5));
        QTest::mousePress(handle, Qt::LeftButton, {}, {5, 5});
        // The pointer moves by (-700, -450). Applied to the window's corner at (900, 600), that
        // gives (200, 150), inside the target's span of (100, 100) to (600, 500).
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(press_global + QPoint(-700, -450)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QCOMPARE(dragged->_merge_target.data(), target);
        QVERIFY(ResizeMixin::_merge_overlay()->isVisible());
        QTest::mouseRelease(handle, Qt::LeftButton, {}, {5, 5});
        QTRY_COMPARE(open_grids().size(), 1);
        QCOMPARE(open_grids().first()->file_paths, (QStringList{file("a.png"), file("c.png")}));
    }

    void refit_arithmetic_data() {
        // Only the window's size matters, not its position. In the first row, the width becomes
        // 1766 and is centred: (1920 − 1766) / 2 = 77, so x = 1920 + 77 = 1997. The height fits:
        // (1040 − 900) / 2 = 70.
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("refit");
        QTest::newRow("too wide, height fits") << QRect(10, 10, 1800, 900) << QRect(1920, 0, 1920, 1040)
                                               << QRect(1997, 70, 1766, 900);
        // A window that fits is only centred: x = 1920 + (1920 − 800) / 2 = 2480, and y = (1040 −
        // 600) / 2 = 220.
        QTest::newRow("fits: only centred") << QRect(0, 0, 800, 600) << QRect(1920, 0, 1920, 1040)
                                            << QRect(2480, 220, 800, 600);
        // Odd slack rounds down: (1920 − 801) / 2 = 559.5 becomes 559, and (1040 − 601) / 2 =
        // 219.5 becomes 219.
        QTest::newRow("odd margins floor") << QRect(0, 0, 801, 601) << QRect(0, 0, 1920, 1040)
                                           << QRect(559, 219, 801, 601);
    }
    void refit_arithmetic() {
        QFETCH(QRect, window);
        QFETCH(QRect, available);
        QFETCH(QRect, refit);
        QCOMPARE(screen_refit_geometry(window, available), refit);
    }

    void moving_onto_the_second_screen_runs_a_transition() {
        // The viewer is too wide for one screen, so arriving on the right screen must also shrink
        // it.
        LogCapture log;
        auto* viewer = new ImageViewer(file("a.png"));
        viewer->setGeometry(100, 100, 1800, 900);
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        // Moving before the screen signal is connected would go unnoticed.
        QTRY_VERIFY(log.contains("SCREEN TRANSITION: signal connected"));
        // A child hidden before the transition must still be hidden after content is restored, so
        // restoring must not simply show every child.
        auto* extra = new QLabel("hidden before", viewer);
        extra->hide();

        QScreen* right = QGuiApplication::screens().at(1);
        viewer->move(right->geometry().topLeft() + QPoint(10, 10));
        QTRY_VERIFY(log.contains("SCREEN TRANSITION: detected move to right"));
        // During the transition, the content label and the button bar are hidden, while the grab
        // handle stays visible.
        QVERIFY(viewer->_screen_transitioning);
        QVERIFY(viewer->_label->isHidden());
        QVERIFY(!viewer->_grab_handle->isHidden());
        QVERIFY(!viewer->_btn_bar->isVisible());

        QTRY_VERIFY_WITH_TIMEOUT(log.contains("SCREEN TRANSITION: finished, content restored"), 3000);
        QVERIFY(!viewer->_label->isHidden());
        QVERIFY(extra->isHidden());  // hidden before, hidden after
        QCOMPARE(viewer->_current_screen.data(), right);
        // The refit is based only on the 1800x900 size, so a rectangle at the origin is enough for
        // the expected value.
        QCOMPARE(viewer->geometry(), screen_refit_geometry(QRect(0, 0, 1800, 900), right->availableGeometry()));
        // 1766x900 is the refit size from the first refit_arithmetic row.
        QTRY_VERIFY(log.contains("SCREEN TRANSITION: forced re-render at 1766x900"));

        // Within half a second of the end, a report is ignored.
        viewer->_on_screen_changed_live(QGuiApplication::screens().at(0));
        // The switch back to the left screen comes right after the transition finished, so the
        // cooldown must reject it without starting a new transition.
        QVERIFY(log.contains("SCREEN TRANSITION: BLOCKED by cooldown"));
        QVERIFY(!viewer->_screen_transitioning);
    }

    void a_second_report_during_a_transition_is_blocked() {
        LogCapture log;
        auto* viewer = new ImageViewer(file("a.png"));
        viewer->show();
        // A null screen still starts a transition, logged as "?".
        viewer->_on_screen_changed_live(nullptr);
        QVERIFY(log.contains("SCREEN TRANSITION: detected move to ?"));
        const QRect before = viewer->geometry();
        // A second report while the first transition is running must be rejected, not queued.
        viewer->_on_screen_changed_live(QGuiApplication::screens().at(1));
        QVERIFY(log.contains("SCREEN TRANSITION: BLOCKED - already transitioning"));
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->_screen_transitioning, 3000);
        // With no screen there is nothing to fit to, so the geometry stays unchanged.
        QCOMPARE(viewer->geometry(), before);  // no screen: no refit
    }

    void manual_move_onto_another_screen_refits_after_release() {
        LogCapture log;
        auto* viewer = new ImageViewer(file("a.png"));
        viewer->setGeometry(100, 100, 1800, 900);
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        // The starting screen is set by hand because the screenChanged connection is cut next.
        viewer->_current_screen = QGuiApplication::screens().at(0);
        // With the live signal disconnected, only the check after the drag can notice the screen
        // change.
        QObject::disconnect(viewer->windowHandle(), &QWindow::screenChanged, nullptr, nullptr);  // the check alone
        // x 2100 lies past 1920, on the right screen.
        drag_by_top_strip(viewer, QPoint(2100, 50));
        release(viewer);
        QVERIFY(log.contains("SCREEN CHECK: detecting screen after drag"));
        QVERIFY(log.contains("SCREEN CHANGE: left -> right"));
        // This is the same 1766x900 refit size as in
        // moving_onto_the_second_screen_runs_a_transition.
        QCOMPARE(viewer->geometry().size(), QSize(1766, 900));
    }
};

int main(int argc, char** argv) {
    // Two side-by-side screens on the offscreen platform.
    QTemporaryDir config;
    // The config directory lives until main() returns, which covers QApplication's construction,
    // when the file is read.
    const QString path = config.filePath("screens.json");
    fixtures::write_bytes(path, R"({"screens": [
        {"name": "left", "x": 0, "y": 0, "width": 1920, "height": 1040, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "right", "x": 1920, "y": 0, "width": 1920, "height": 1040, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})");
    // The platform is chosen when QApplication is constructed, so the variable must be set before
    // that.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + path.toUtf8());
    QApplication app(argc, argv);
    TestMerge test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_merge.moc"
