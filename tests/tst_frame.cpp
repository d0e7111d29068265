// The frame of the borderless windows: edges and cursors, manual moves and
// resizes (the offscreen platform refuses system drags, so drags run
// manually), the left-button tolerance, the button bar and the grab handle.

#include "skava/button_bar.h"
#include "skava/image_viewer.h"
#include "skava/resizable.h"
#include "support/log_capture.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace skava;

namespace {

// A minimal frame window that records what reaches its own handlers.
class FrameWindow : public QWidget, public ResizeMixin {
public:
    // The 200 x 200 minimum and the 400 x 300 geometry at (100, 100) are the starting state that
    // the edge, press, bar and resize tests assume. Construction also adds one entry to
    // ResizeMixin::_all_viewers, which registry_keeps_live_windows_once counts.
    FrameWindow() {
        setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
        setMinimumSize(200, 200);
        _resize_init(this);
        setGeometry(100, 100, 400, 300);
        // Once this call returns, the tests find the button bar in _btn_bar and its five buttons
        // in _wc_buttons.
        _create_fullscreen_btn();
    }

    // Counts fullscreen requests instead of changing the window state, so
    // bar_buttons_do_their_jobs can see that the button at index 3 reached this hook.
    void _toggle_fullscreen() override { ++fullscreen_toggles; }
    // Hands the mixin whatever object the test stored in audio. While it is null, a click on the
    // mute button leaves the button's style unchanged.
    QObject* _audio_output() const override { return audio; }

    // Holds the result of the latest press as the mixin sorted it. PressResult::None means the
    // mixin left the press to the window.
    PressResult last_press = PressResult::None;
    // Counts the presses that fell through to the window, that is those for which taken() reported
    // false.
    int own_presses = 0;
    int fullscreen_toggles = 0;
    // Not owned. bar_buttons_do_their_jobs points it at a FakeAudio that lives on its own stack.
    QObject* audio = nullptr;

protected:
    // The mixin sees every press first. The press counts as the window's own only when the mixin
    // did not take it; presses_are_sorted expects a count of 1 for PressResult::None and 0 for
    // every other result.
    void mousePressEvent(QMouseEvent* event) override {
        last_press = _resize_mouse_press(event);
        if (!taken(last_press))
            ++own_presses;
    }
    // Moves go straight to the mixin, which sets the hover cursor, drives manual moves and
    // resizes, and counts moves that arrive without the left button.
    void mouseMoveEvent(QMouseEvent* event) override { _resize_mouse_move(event); }
    // The mixin's return value is dropped here, so the release tests call _resize_mouse_release
    // directly to read it.
    void mouseReleaseEvent(QMouseEvent* event) override { _resize_mouse_release(event); }
    // Closing removes the window from the mixin's registry before Qt handles the close.
    // registry_keeps_live_windows_once expects a second _unregister_viewer call to change nothing.
    void closeEvent(QCloseEvent* event) override {
        _unregister_viewer();
        QWidget::closeEvent(event);
    }
};

// Code outside this file can reach muted only through the Qt property of that name. It starts
// true, so the first click on the mute button unmutes.
class FakeAudio : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool muted MEMBER muted)

public:
    bool muted = true;
};

// Q_INVOKABLE makes show_launcher callable by name through Qt's meta-object. The test creates the
// host as a child of qApp and expects one click on the first bar button to call it exactly once.
class FakeHost : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    Q_INVOKABLE void show_launcher() { ++calls; }
    int calls = 0;
};

// A move event as the platform sends it, at a global point, with these buttons.
void send_move(QWidget* window, QPoint global, Qt::MouseButtons buttons) {
    // Only the global point is given, so the local point is derived from it. The event names no
    // single button, as a move never does, and carries the held buttons that the drag tolerance
    // inspects.
    const QPointF local = window->mapFromGlobal(QPointF(global));
    QMouseEvent move(QEvent::MouseMove, local, QPointF(global), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
}

// Mirrors send_move from the other side: the local point is given and the global one is derived.
void send_button(QWidget* window, QEvent::Type type, QPoint local, Qt::MouseButton button) {
    const QPointF global = window->mapToGlobal(QPointF(local));
    // For a press, the held set contains the pressed button. For a release, or any other type, the
    // set is empty, as it is after the last button goes up.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, QPointF(local), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

}  // namespace

class TestFrame : public QObject {
    Q_OBJECT

private slots:
    // Edge codes are bit flags: 1 left, 2 right, 4 top and 8 bottom, with corners as their sums (5
    // is left + top, 10 is right + bottom). On a 400 x 300 window the left and top zones cover
    // 0..20, the right zone 380..399 and the bottom zone 280..299.
    void edge_detection_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<int>("edge");
        const QSize window(400, 300);
        QTest::newRow("top-left corner at 20,20") << window << QPoint(20, 20) << 5;
        QTest::newRow("21,21 is inside") << window << QPoint(21, 21) << 0;
        QTest::newRow("left zone is 21 deep") << window << QPoint(0, 150) << 1;
        QTest::newRow("right zone starts at w-20") << window << QPoint(380, 150) << 2;
        QTest::newRow("w-21 is inside") << window << QPoint(379, 150) << 0;
        QTest::newRow("bottom zone starts at h-20") << window << QPoint(200, 280) << 8;
        QTest::newRow("h-21 is inside") << window << QPoint(200, 279) << 0;
        QTest::newRow("bottom-right") << window << QPoint(399, 299) << 10;
        QTest::newRow("bottom-left") << window << QPoint(10, 290) << 9;
        QTest::newRow("top-right") << window << QPoint(390, 5) << 6;
        // In a 30 x 30 window the point (15, 15) lies in all four zones (15 ≤ 20 and 15 ≥ 30 −
        // 20). The expected 5 shows that left wins over right and top wins over bottom.
        QTest::newRow("tiny window: left and top win") << QSize(30, 30) << QPoint(15, 15) << 5;
    }
    void edge_detection() {
        QFETCH(QSize, size);
        QFETCH(QPoint, pos);
        QFETCH(int, edge);
        // A bare QWidget resized to the row's size is used here; no frame window takes part.
        QWidget widget;
        widget.resize(size);
        QCOMPARE(_detect_edge(&widget, pos), edge);
    }

    // Left and right edges give the horizontal cursor, top and bottom the vertical one. Each
    // corner's diagonal picks FDiag or BDiag. _edge_to_qt_edges maps each flag to the matching
    // Qt::Edges bit.
    void cursors_and_qt_edges_data() {
        QTest::addColumn<int>("edge");
        QTest::addColumn<Qt::CursorShape>("cursor");
        QTest::addColumn<Qt::Edges>("edges");
        QTest::newRow("none") << 0 << Qt::ArrowCursor << Qt::Edges();
        QTest::newRow("left") << 1 << Qt::SizeHorCursor << Qt::Edges(Qt::LeftEdge);
        QTest::newRow("right") << 2 << Qt::SizeHorCursor << Qt::Edges(Qt::RightEdge);
        QTest::newRow("top") << 4 << Qt::SizeVerCursor << Qt::Edges(Qt::TopEdge);
        QTest::newRow("bottom") << 8 << Qt::SizeVerCursor << Qt::Edges(Qt::BottomEdge);
        QTest::newRow("top-left") << 5 << Qt::SizeFDiagCursor << (Qt::LeftEdge | Qt::TopEdge);
        QTest::newRow("bottom-right") << 10 << Qt::SizeFDiagCursor << (Qt::RightEdge | Qt::BottomEdge);
        QTest::newRow("top-right") << 6 << Qt::SizeBDiagCursor << (Qt::RightEdge | Qt::TopEdge);
        QTest::newRow("bottom-left") << 9 << Qt::SizeBDiagCursor << (Qt::LeftEdge | Qt::BottomEdge);
    }
    void cursors_and_qt_edges() {
        QFETCH(int, edge);
        QFETCH(Qt::CursorShape, cursor);
        QFETCH(Qt::Edges, edges);
        QCOMPARE(_cursor_for_edge(edge), cursor);
        QCOMPARE(ResizeMixin::_edge_to_qt_edges(edge), edges);
    }

    void hovering_an_edge_sets_the_cursor() {
        FrameWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A move with no button held only updates the cursor. (10, 10) lies in the top-left zone
        // and (200, 150) in the middle, which gives back the arrow.
        send_move(&window, window.mapToGlobal(QPoint(10, 10)), Qt::NoButton);
        QCOMPARE(window.cursor().shape(), Qt::SizeFDiagCursor);
        send_move(&window, window.mapToGlobal(QPoint(200, 150)), Qt::NoButton);
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    }

    // A left press in an edge zone starts a manual resize and records the edge. A left press
    // inside the zones with y up to 50 starts a manual move with edge 0; (21, 51) shows that this
    // strip ends after y 50. Every other press, a right press on an edge included, returns
    // PressResult::None and is counted by the window.
    void presses_are_sorted_data() {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<PressResult>("result");
        QTest::addColumn<int>("edge");
        QTest::addColumn<bool>("moving");
        QTest::newRow("corner resizes") << QPoint(20, 20) << Qt::LeftButton << PressResult::Manual << 5 << false;
        QTest::newRow("top strip moves") << QPoint(21, 21) << Qt::LeftButton << PressResult::Manual << 0 << true;
        QTest::newRow("y 50 still moves") << QPoint(200, 50) << Qt::LeftButton << PressResult::Manual << 0 << true;
        QTest::newRow("below the strip is the window's") << QPoint(21, 51) << Qt::LeftButton << PressResult::None << 0
                                                        << false;
        QTest::newRow("right button on an edge is the window's")
            << QPoint(5, 150) << Qt::RightButton << PressResult::None << 0 << false;
    }
    void presses_are_sorted() {
        QFETCH(QPoint, pos);
        QFETCH(Qt::MouseButton, button);
        QFETCH(PressResult, result);
        QFETCH(int, edge);
        QFETCH(bool, moving);
        FrameWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mousePress(&window, button, {}, pos);
        QCOMPARE(window.last_press, result);
        QCOMPARE(window.own_presses, result == PressResult::None ? 1 : 0);
        QCOMPARE(window._resize_edge, edge);
        QCOMPARE(window.manual_move_running(), moving);
        QTest::mouseRelease(&window, button, {}, pos);
    }

    // On the offscreen platform both system requests are refused, so each press logs the system
    // attempt followed by the manual fallback. (30, 30) lies in the move strip and (399, 150) in
    // the right zone, whose code 2 is logged with its Qt::Edges name. The release log tells
    // whether the drag was a move.
    void refused_system_drag_falls_back_to_manual_and_says_so() {
        LogCapture log;
        FrameWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mousePress(&window, Qt::LeftButton, {}, {30, 30});
        QVERIFY(log.contains("SYSTEM MOVE: pos=30,30"));
        QVERIFY(log.contains("SYSTEM MOVE: refused by the platform, moving manually"));
        QVERIFY(log.contains("DRAG START: pos=30,30"));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, {30, 30});
        QVERIFY(log.contains("DRAG END: was_moving=True"));

        QTest::mousePress(&window, Qt::LeftButton, {}, {399, 150});
        QVERIFY(log.contains("SYSTEM RESIZE: edge=2 qt_edges=RightEdge"));
        QVERIFY(log.contains("SYSTEM RESIZE: refused by the platform, resizing manually"));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, {399, 150});
        QVERIFY(log.contains("DRAG END: was_moving=False"));
    }

    // The window moves by the pointer's global offset from the press point, measured from the
    // press each time rather than from the previous move. So the second move lands at start +
    // (−15, 60), not at the sum of both offsets, and the size stays 400 x 300.
    void manual_move_follows_the_pointer() {
        FrameWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint start = window.pos();
        const QPoint press_global = window.mapToGlobal(QPoint(100, 30));
        QTest::mousePress(&window, Qt::LeftButton, {}, {100, 30});
        send_move(&window, press_global + QPoint(40, 25), Qt::LeftButton);
        QCOMPARE(window.pos(), start + QPoint(40, 25));
        send_move(&window, press_global + QPoint(-15, 60), Qt::LeftButton);
        QCOMPARE(window.pos(), start + QPoint(-15, 60));
        QCOMPARE(window.size(), QSize(400, 300));
        // The release point is mapped back into the moved window's coordinates.
        QTest::mouseRelease(&window, Qt::LeftButton, {}, window.mapFromGlobal(press_global + QPoint(-15, 60)));
        QVERIFY(!window.manual_move_running());
    }

    // A press on the bottom-right pixel selects edge 10. Dragging by (50, 30) keeps the top-left
    // corner fixed and grows the size by the same amount.
    void manual_resize_through_events() {
        FrameWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect start = window.geometry();
        const QPoint press_global = window.mapToGlobal(QPoint(399, 299));
        QTest::mousePress(&window, Qt::LeftButton, {}, {399, 299});
        send_move(&window, press_global + QPoint(50, 30), Qt::LeftButton);
        QCOMPARE(window.geometry(), QRect(start.topLeft(), start.size() + QSize(50, 30)));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, window.mapFromGlobal(press_global + QPoint(50, 30)));
    }

    // The test sets the resize state fields directly and calls _do_resize with the start point
    // plus a delta, so each row checks only the geometry arithmetic. A side is accepted only while
    // the new extent stays above the 200 minimum: moving left by 199 gives width 201, but moving
    // by 200 would give exactly 200, so the start x and width return.
    void resize_arithmetic_data() {
        QTest::addColumn<int>("edge");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QRect>("expected");
        // Start: 400 x 300 at (100, 100), minimum 200 x 200; right = 499, bottom = 399.
        QTest::newRow("left out") << 1 << QPoint(-50, 0) << QRect(50, 100, 450, 300);
        // Only the component across the dragged edge counts, so this row's y of 9 changes nothing.
        QTest::newRow("left in") << 1 << QPoint(50, 9) << QRect(150, 100, 350, 300);
        QTest::newRow("left to the narrowest") << 1 << QPoint(199, 0) << QRect(299, 100, 201, 300);
        QTest::newRow("left past it snaps back") << 1 << QPoint(200, 0) << QRect(100, 100, 400, 300);
        QTest::newRow("right in") << 2 << QPoint(-100, 0) << QRect(100, 100, 300, 300);
        QTest::newRow("right to the narrowest") << 2 << QPoint(-199, 0) << QRect(100, 100, 201, 300);
        // −250 would leave a width of 150, so the right side keeps its start width of 400.
        QTest::newRow("right past it snaps back") << 2 << QPoint(-250, 0) << QRect(100, 100, 400, 300);
        QTest::newRow("top up") << 4 << QPoint(0, -40) << QRect(100, 60, 400, 340);
        QTest::newRow("top to the lowest") << 4 << QPoint(0, 99) << QRect(100, 199, 400, 201);
        QTest::newRow("top past it snaps back") << 4 << QPoint(0, 100) << QRect(100, 100, 400, 300);
        QTest::newRow("bottom down") << 8 << QPoint(0, 70) << QRect(100, 100, 400, 370);
        // −100 would leave exactly 200 of height, which is not above the minimum, so the start
        // height stays.
        QTest::newRow("bottom past it snaps back") << 8 << QPoint(0, -100) << QRect(100, 100, 400, 300);
        // A corner moves both of its sides: the left side by −10 and the top by −20, so the
        // rectangle grows to 410 x 320 at (90, 80).
        QTest::newRow("top-left corner") << 5 << QPoint(-10, -20) << QRect(90, 80, 410, 320);
        QTest::newRow("bottom-right corner") << 10 << QPoint(30, 40) << QRect(100, 100, 430, 340);
        // Each axis is judged on its own. The top would leave a height of 150 and is refused,
        // while the right side still widens to 425.
        QTest::newRow("top-right, one side refused") << 6 << QPoint(25, 150) << QRect(100, 100, 425, 300);
        QTest::newRow("bottom-left corner") << 9 << QPoint(-5, 5) << QRect(95, 100, 405, 305);
    }
    void resize_arithmetic() {
        QFETCH(int, edge);
        QFETCH(QPoint, delta);
        QFETCH(QRect, expected);
        FrameWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The geometry is set again after showing, so the start rectangle is exactly the one the
        // rows assume.
        window.setGeometry(100, 100, 400, 300);
        window._resize_edge = edge;
        // The start point is arbitrary; only its difference from the point passed to _do_resize
        // matters.
        window._resize_start_pos = QPoint(1000, 1000);
        window._resize_start_geo = window.geometry();
        window._do_resize(QPoint(1000, 1000) + delta);
        QCOMPARE(window.geometry(), expected);
    }

    // One row drags by moving (a press in the strip), the other by resizing (a press in the right
    // zone).
    void drag_survives_three_moves_without_the_button_data() {
        QTest::addColumn<QPoint>("press");
        QTest::newRow("move") << QPoint(100, 30);
        QTest::newRow("resize") << QPoint(399, 150);
    }
    void drag_survives_three_moves_without_the_button() {
        QFETCH(QPoint, press);
        // The test requires that no button is held application-wide before it starts.
        QCOMPARE(QGuiApplication::mouseButtons(), Qt::NoButton);
        LogCapture log;
        FrameWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The press goes through send_button, so the event carries exactly the buttons given.
        send_button(&window, QEvent::MouseButtonPress, press, Qt::LeftButton);
        QCOMPARE(window.last_press, PressResult::Manual);
        const QPoint global = window.mapToGlobal(press);
        auto running = [&] { return window.manual_move_running() || window.manual_resize_running(); };

        // Three moves in a row without the left button are tolerated, and the drag keeps running.
        for (int i = 0; i < 3; ++i)
            send_move(&window, global + QPoint(i, 0), Qt::NoButton);
        QVERIFY(running());
        send_move(&window, global, Qt::LeftButton);  // the button shows again: the count starts over
        for (int i = 0; i < 3; ++i)
            send_move(&window, global, Qt::NoButton);
        QVERIFY(running());
        send_move(&window, global, Qt::NoButton);  // the fourth in a row ends it
        QVERIFY(!running());
        // The cancellation is logged and the counter goes back to 0, so the next drag starts
        // counting from zero.
        QVERIFY(log.contains("DRAG SAFETY: ") && log.contains("cancelled - no left button in move event"));
        QCOMPARE(window._no_button_count, 0);
    }

    // Releasing the right button while the left one is still held does not end the drag:
    // _resize_mouse_release returns false and the manual move goes on.
    void right_release_leaves_the_drag_running() {
        FrameWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        send_button(&window, QEvent::MouseButtonPress, {100, 30}, Qt::LeftButton);
        QVERIFY(window.manual_move_running());
        // The event is built by hand because the release must name the right button while the held
        // set still contains the left one.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(100, 30), window.mapToGlobal(QPointF(100, 30)),
                            Qt::RightButton, Qt::LeftButton, Qt::NoModifier);
        QVERIFY(!window._resize_mouse_release(&release));
        QVERIFY(window.manual_move_running());
    }

    // A left release with no drag running returns false but schedules the hidden bar to reappear.
    // Right after the call the reshow is not yet logged; it shows up within the 1000 ms that QTRY
    // waits. LogCapture starts after show, so it records only messages logged from the release
    // onward.
    void plain_click_brings_the_bar_back_after_50_ms() {
        FrameWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        LogCapture log;
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(200, 200), window.mapToGlobal(QPointF(200, 200)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        window._btn_bar->hide();
        QVERIFY(!window._resize_mouse_release(&release));
        QVERIFY(!log.contains("RESHOW BTN_BAR: reshowing"));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("RESHOW BTN_BAR: reshowing"), 1000);
        QVERIFY(window._btn_bar->isVisible());
    }

    // The bar is 176 x 48 and sits flush with the window's top-right corner: 100 + 800 − 176 =
    // 724, at the window's y of 70. The five buttons stand 32 px apart from x 10, so the last is
    // at 10 + 4·32 = 138. Both 176 and width_for(8) = 272 fit 16 + 32 per button.
    void bar_sits_at_the_top_right_corner() {
        FrameWindow window;
        window.setGeometry(100, 70, 800, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ButtonBar* bar = window._btn_bar;
        QCOMPARE(bar->size(), QSize(176, 48));
        QCOMPARE(bar->pos(), QPoint(724, 70));
        QCOMPARE(window._wc_buttons.size(), 5);
        QCOMPARE(window._wc_buttons.first()->pos(), QPoint(10, 10));
        QCOMPARE(window._wc_buttons.last()->pos(), QPoint(138, 10));
        QStringList texts;
        for (QPushButton* button : window._wc_buttons)
            texts.append(button->text());
        // The button texts in bar order. The second button is also held in _mute_btn.
        QCOMPARE(texts, (QStringList{"\u2302", "\u266A", "\u2014", "\u26F6", "\u2715"}));
        QCOMPARE(window._mute_btn.data(), window._wc_buttons[1]);
        // The test pins the window's maximum size.
        QCOMPARE(window.maximumSize(), QSize(7680, 4320));
        // The bar stays above other windows and takes neither focus nor activation when shown.
        QVERIFY(bar->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(bar->windowFlags() & Qt::WindowDoesNotAcceptFocus);
        QVERIFY(bar->testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(ButtonBar::width_for(8), 272);
    }

    // The bar is placed at the window's top-right after every move and resize: 300 + 400 − 176 =
    // 524 after the move, and 300 + 600 − 176 = 724 after the resize.
    void bar_follows_its_window() {
        FrameWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ButtonBar* bar = window._btn_bar;
        window.move(300, 200);
        QCOMPARE(bar->pos(), QPoint(300 + 400 - 176, 200));
        window.resize(600, 300);
        QCOMPARE(bar->pos(), QPoint(300 + 600 - 176, 200));

        // Deactivation hides the bar and activation shows it again. Hiding and showing the window
        // do the same. Minimizing hides the bar only after some delay, so that check waits with
        // QTRY.
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(&window, &deactivate);
        QVERIFY(!bar->isVisible());
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&window, &activate);
        QVERIFY(bar->isVisible());

        window.hide();
        QVERIFY(!bar->isVisible());
        window.show();
        QVERIFY(bar->isVisible());
        window.showMinimized();
        QTRY_VERIFY(!bar->isVisible());
    }

    // During a manual move the bar is hidden and not repositioned, so its position is unchanged.
    // After the release it reappears within the QTRY timeout, placed by the full (60, 40) offset.
    void bar_stays_hidden_and_unplaced_during_a_manual_move() {
        FrameWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ButtonBar* bar = window._btn_bar;
        const QPoint bar_before = bar->pos();
        const QPoint press_global = window.mapToGlobal(QPoint(100, 30));
        send_button(&window, QEvent::MouseButtonPress, {100, 30}, Qt::LeftButton);
        send_move(&window, press_global + QPoint(60, 40), Qt::LeftButton);
        QVERIFY(!bar->isVisible());
        QCOMPARE(bar->pos(), bar_before);
        send_button(&window, QEvent::MouseButtonRelease, window.mapFromGlobal(press_global + QPoint(60, 40)),
                    Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 1000);
        QCOMPARE(bar->pos(), bar_before + QPoint(60, 40));
    }

    // The buttons by index: 0 calls show_launcher on a host, 1 toggles mute, 2 minimizes, 3
    // requests fullscreen and 4 closes the window.
    void bar_buttons_do_their_jobs() {
        FrameWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPushButton* mute = window._wc_buttons[1];

        mute->click();  // no audio of its own: nothing changes
        QCOMPARE(mute->styleSheet(), WC_MUTE_STYLE);
        // FakeAudio starts muted, so the first click unmutes it and gives the button the plain
        // style. The second click mutes again and brings back the mute style.
        FakeAudio audio;
        window.audio = &audio;
        mute->click();
        QVERIFY(!audio.muted);
        QCOMPARE(mute->styleSheet(), WC_BTN_STYLE);
        mute->click();
        QVERIFY(audio.muted);
        QCOMPARE(mute->styleSheet(), WC_MUTE_STYLE);

        window._wc_buttons[3]->click();
        QCOMPARE(window.fullscreen_toggles, 1);

        // The host is a child of qApp and is deleted after its single call, so later clicks in
        // this test cannot reach it.
        auto* host = new FakeHost(qApp);
        window._wc_buttons[0]->click();
        QCOMPARE(host->calls, 1);
        delete host;

        // Minimizing hides the bar at once, while the window's minimized state is only reached
        // after a delay, hence QTRY.
        window._wc_buttons[2]->click();
        QVERIFY(!window._btn_bar->isVisible());
        QTRY_VERIFY(window.isMinimized());

        // The QPointer follows the bar's lifetime across the close below.
        QPointer<ButtonBar> bar = window._btn_bar;
        // The window is restored before the close button is clicked, so the close starts from a
        // normal window.
        window.showNormal();
        window._wc_buttons[4]->click();
        QVERIFY(!window.isVisible());
        QVERIFY(!bar->isVisible());
    }

    // The grab handle is 28 x 28 at (12, 6) and starts a move even where the window would
    // otherwise resize. A drag by (70, 30) moves the 500 x 400 viewer to (170, 130) without
    // changing its size. The cursor is a closed hand during the drag and an open hand after it.
    void grab_handle_moves_the_window_and_swallows_double_clicks() {
        ImageViewer viewer;
        viewer.setGeometry(100, 100, 500, 400);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        GrabHandle* handle = viewer._grab_handle;
        QCOMPARE(handle->text(), QString("\u2630"));
        QCOMPARE(handle->size(), QSize(28, 28));
        QCOMPARE(handle->pos(), QPoint(12, 6));
        // (5, 5) inside the handle lies in the window's top-left corner zone.
        const QPoint press_global = handle->mapToGlobal(QPoint(5, 5));
        QTest::mousePress(handle, Qt::LeftButton, {}, {5, 5});
        QCOMPARE(handle->cursor().shape(), Qt::ClosedHandCursor);
        // Only the global point decides the new position, so the local point is left at (0, 0).
        QMouseEvent move(QEvent::MouseMove, QPointF(0, 0), QPointF(press_global + QPoint(70, 30)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QCOMPARE(viewer.geometry(), QRect(170, 130, 500, 400));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, {5, 5});
        QCOMPARE(handle->cursor().shape(), Qt::OpenHandCursor);
        QVERIFY(!viewer.manual_move_running() && !viewer.manual_resize_running());

        // A double click on the handle is swallowed: the viewer does not enter fullscreen.
        QTest::mouseDClick(handle, Qt::LeftButton, {}, {5, 5});
        QVERIFY(!viewer._is_fullscreen);
    }

    void image_viewer_renders_smoothly_after_a_manual_resize() {
        ImageViewer viewer;
        viewer.setGeometry(100, 100, 500, 400);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        // x 499 is the last column of the 500-wide viewer, inside the right zone. _resize_active
        // is set by the press and cleared by the release.
        send_button(&viewer, QEvent::MouseButtonPress, {499, 200}, Qt::LeftButton);
        QVERIFY(viewer._resize_active);
        send_button(&viewer, QEvent::MouseButtonRelease, {499, 200}, Qt::LeftButton);
        QVERIFY(!viewer._resize_active);
    }

    // Counts are taken relative to the size before the test. Construction adds one entry, two
    // unregister calls remove it only once, and a window destroyed without being closed leaves the
    // count where it began.
    void registry_keeps_live_windows_once() {
        const qsizetype before = ResizeMixin::_all_viewers().size();
        {
            FrameWindow window;
            QCOMPARE(ResizeMixin::_all_viewers().size(), before + 1);
            window._unregister_viewer();
            window._unregister_viewer();
            QCOMPARE(ResizeMixin::_all_viewers().size(), before);
        }
        {
            FrameWindow destroyed_unclosed;
        }
        QCOMPARE(ResizeMixin::_all_viewers().size(), before);
    }
};

QTEST_MAIN(TestFrame)
#include "tst_frame.moc"
