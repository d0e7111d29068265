// The image viewer window: list and navigation, zoom and pan, keys, the error
// text, animations, the context menu's information, copying, closing.

#include "skava/image_decode.h"
#include "skava/image_viewer.h"
#include "skava/picture_levels.h"
#include "skava/resizable.h"
#include "skava/utils.h"
#include "support/fixtures.h"
#include "support/log_capture.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMovie>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace skava;

namespace {

struct ViewerDeleter {
    void operator()(ImageViewer* viewer) const { delete viewer; }
};
using ViewerPtr = std::unique_ptr<ImageViewer, ViewerDeleter>;

// Builds a wheel event at the widget's centre with only an angle delta: no pixel delta, buttons or
// modifiers. It is delivered with sendEvent, so the zoom has already changed when the call
// returns.
void send_wheel(QWidget* widget, QPoint angle) {
    const QPointF pos = QPointF(widget->rect().center());
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

// Each slot builds its own ImageViewer on fixtures that initTestCase writes once. The checks read
// the viewer's underscore members, such as _zoom, _pan_offset, _file_list and _label, instead of
// going through the screen.
class TestImageViewer : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The "pics" folder inside the temporary directory. Files written straight into the temporary
    // directory, such as thin.png or the large folder, stay out of this folder's listing.
    QString folder;

    QString image(const QString& name) const { return QDir(folder).filePath(name); }

    // The label's picture: what the window shows.
    static QImage shown(ImageViewer& viewer) { return viewer._label->pixmap().toImage(); }

private slots:
    // The names make natural order differ from plain text order: b2 before b10. clip.mp4 and
    // notes.txt are there to show that non-image files are left out of the list. e_broken.jpg is
    // filler bytes under an image suffix, so it is listed but cannot be decoded.
    void initTestCase() {
        folder = dir.filePath("pics");
        QVERIFY(QDir().mkpath(folder));
        for (const char* name : {"b10.png", "b2.png", "a.png"})
            QVERIFY(fixtures::save_image(fixtures::ramp_image(64, 48), image(name)));
        QVERIFY(fixtures::save_image(fixtures::ramp_image(20, 20, true), image("c_alpha.png")));
        QVERIFY(fixtures::make_animated_gif(image("d_anim.gif"), 40, 20));
        QVERIFY(fixtures::write_bytes(image("e_broken.jpg"), QByteArray(100, 'z')));
        QVERIFY(fixtures::write_bytes(image("clip.mp4"), "not a video"));
        QVERIFY(fixtures::write_bytes(image("notes.txt"), "text"));
    }

    // Starting on b2.png, the viewer lists the six image files in natural order without clip.mp4
    // or notes.txt. The given file sits at index 1.
    void lists_the_folders_images_in_natural_order() {
        ImageViewer viewer(image("b2.png"));
        const QStringList expected = {image("a.png"), image("b2.png"), image("b10.png"), image("c_alpha.png"),
                                      image("d_anim.gif"), image("e_broken.jpg")};
        QCOMPARE(viewer._file_list, expected);
        QCOMPARE(viewer._current_index, 1);
        QCOMPARE(viewer.current_file(), image("b2.png"));
    }

    // "./b10.png" must be matched against the absolute listing, landing at index 2 after a.png and
    // b2.png. The working folder is restored before the assertion, so a failure cannot leave it
    // changed for later cases.
    void relative_path_finds_its_place_in_the_listing() {
        const QString previous = QDir::currentPath();
        QDir::setCurrent(folder);
        ImageViewer viewer("./b10.png");
        QDir::setCurrent(previous);
        QCOMPARE(viewer._current_index, 2);
    }

    // There are six files and the viewer starts at index 1. Five Right presses reach index 6,
    // which wraps to 0, and Left from 0 wraps to 5. D and A then repeat the same steps as Right
    // and Left.
    void navigation_wraps_around() {
        ImageViewer viewer(image("b2.png"));
        const int count = int(viewer._file_list.size());
        for (int step = 0; step < count - 1; ++step)
            QTest::keyClick(&viewer, Qt::Key_Right);
        QCOMPARE(viewer._current_index, 0);
        QTest::keyClick(&viewer, Qt::Key_Left);
        QCOMPARE(viewer._current_index, count - 1);
        QTest::keyClick(&viewer, Qt::Key_D, Qt::ShiftModifier);  // modifiers are not looked at
        QCOMPARE(viewer._current_index, 0);
        QTest::keyClick(&viewer, Qt::Key_A);
        QCOMPARE(viewer._current_index, count - 1);
    }

    // When the given list lacks the file, the list is kept as given and the start is index 0.
    // Stepping -2 from index 1 gives -1, which wraps to 2, the last index of three.
    void given_list_without_the_file_starts_at_zero() {
        const QStringList list = {image("a.png"), image("b2.png"), image("b10.png")};
        ImageViewer viewer(image("c_alpha.png"), list);
        QCOMPARE(viewer._file_list, list);
        QCOMPARE(viewer._current_index, 0);
        viewer._navigate(1);
        QCOMPARE(viewer.current_file(), list[1]);
        viewer._navigate(-2);
        QCOMPARE(viewer.current_file(), list[2]);
    }

    // The wheel step and the set pan make the reset visible. Stepping in a one-file list stays on
    // index 0 but reloads, which puts the zoom back to 1.0 and the pan back to zero.
    void list_of_one_reloads_and_resets_zoom() {
        ImageViewer viewer(image("a.png"), {image("a.png")});
        viewer.resize(400, 300);
        send_wheel(&viewer, {0, 120});
        viewer._pan_offset = {30, 10};
        QTest::keyClick(&viewer, Qt::Key_Right);
        QCOMPARE(viewer._current_index, 0);
        QCOMPARE(viewer._zoom, 1.0);
        QCOMPARE(viewer._pan_offset, QPoint());
    }

    // With no files, navigation leaves the index at 0. The info text counts the item from one, so
    // it reads "1/0" next to "0 files".
    void empty_viewer_does_nothing_on_navigation() {
        ImageViewer viewer;
        viewer._navigate(1);
        QCOMPARE(viewer._current_index, 0);
        QVERIFY(viewer.current_file().isEmpty());
        QCOMPARE(viewer.info_text(), QString("0 files  |  1/0"));
    }

    // Twenty-one steps up stay below the cap of 20 and the next step lands exactly on it, so the
    // last step is clamped rather than refused. One more step changes nothing. After R resets to
    // 1.0, 16 steps down stay above 0.1 and the 17th clamps to the floor of 0.1.
    void zoom_steps_stop_at_both_caps() {
        ImageViewer viewer(image("a.png"));
        viewer.resize(400, 300);
        for (int step = 0; step < 21; ++step)
            send_wheel(&viewer, {0, 120});
        QVERIFY(viewer._zoom < 20.0);
        send_wheel(&viewer, {0, 1});  // any size of delta is one step
        QCOMPARE(viewer._zoom, 20.0);
        send_wheel(&viewer, {0, 120});
        QCOMPARE(viewer._zoom, 20.0);

        QTest::keyClick(&viewer, Qt::Key_R);
        QCOMPARE(viewer._zoom, 1.0);
        for (int step = 0; step < 16; ++step)
            send_wheel(&viewer, {0, -120});
        QVERIFY(viewer._zoom > 0.1);
        send_wheel(&viewer, {120, 0});  // a horizontal scroll zooms out
        QCOMPARE(viewer._zoom, 0.1);
        send_wheel(&viewer, {0, -120});
        QCOMPARE(viewer._zoom, 0.1);
    }

    // The label's pixmap is the full window size, not the picture's size, and pixels outside the
    // placed picture stay black. Row 20 falls inside the top band and row 60 falls inside the
    // picture.
    void render_fits_centres_and_pans() {
        ImageViewer viewer(image("a.png"));  // 64 x 48
        viewer.resize(400, 400);
        viewer.show();
        QImage canvas = shown(viewer);
        QCOMPARE(canvas.size(), QSize(400, 400));
        // Fitted to 400 x 300, centred: black bands of 50 above and below.
        QCOMPARE(canvas.pixelColor(200, 20), QColor(Qt::black));
        QVERIFY(canvas.pixelColor(200, 60) != QColor(Qt::black));

        // The pan field is set directly, so _render is called to redraw with it before the label
        // is read again.
        viewer._pan_offset = {0, 100};
        viewer._render();
        canvas = shown(viewer);
        // Moved down by 100: the picture now spans rows 150 to 449.
        QCOMPARE(canvas.pixelColor(200, 120), QColor(Qt::black));
        QVERIFY(canvas.pixelColor(200, 380) != QColor(Qt::black));
    }

    // Fitted to a width of 300, the 4000x2 ramp is 300 * 2 / 4000 = 0.15 pixel tall, and zoom 0.1
    // shrinks it further. The viewer must still produce a full 300x300 canvas, black at its
    // centre.
    void zoom_out_to_nothing_shows_black() {
        const QString thin = dir.filePath("thin.png");
        QVERIFY(fixtures::save_image(fixtures::ramp_image(4000, 2), thin));
        ImageViewer viewer(thin);
        viewer.resize(300, 300);
        viewer.show();
        viewer._zoom = 0.1;
        viewer._render();
        const QImage canvas = shown(viewer);
        QCOMPARE(canvas.size(), QSize(300, 300));
        QCOMPARE(canvas.pixelColor(150, 150), QColor(Qt::black));
    }

    // The transparent part of the fixture must come out black, matching the background, while the
    // opaque right half keeps its colour.
    void transparent_parts_show_black() {
        ImageViewer viewer(image("c_alpha.png"));  // left half transparent
        viewer.resize(300, 300);
        viewer.show();
        const QImage canvas = shown(viewer);
        QCOMPARE(canvas.pixelColor(20, 150), QColor(Qt::black));
        QVERIFY(canvas.pixelColor(280, 150) != QColor(Qt::black));
    }

    // The move event carries LeftButton in its button state, as a real drag does. The pan is the
    // move's distance from the press: (230 - 200, 215 - 200) = (30, 15). Releasing the button
    // clears _drag_start.
    void pan_drag_moves_the_picture() {
        ImageViewer viewer(image("a.png"));
        viewer.resize(400, 400);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        QTest::mousePress(&viewer, Qt::LeftButton, {}, {200, 200});
        QMouseEvent move(QEvent::MouseMove, QPointF(230, 215), viewer.mapToGlobal(QPointF(230, 215)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&viewer, &move);
        QCOMPARE(viewer._pan_offset, QPoint(30, 15));
        QTest::mouseRelease(&viewer, Qt::LeftButton, {}, {230, 215});
        QVERIFY(!viewer._drag_start);
        viewer.close();
    }

    // A good picture is loaded first, so the test can see it replaced. The label switches to text
    // that has the fixed prefix followed by some error detail, styled in #ff4444.
    void broken_file_shows_the_error_in_red() {
        ImageViewer viewer(image("a.png"));
        QVERIFY(!viewer._pixmap.isNull());
        viewer._load_image(image("e_broken.jpg"));
        QVERIFY(viewer._label->text().startsWith("Error loading image:\n"));
        QVERIFY(viewer._label->text().size() > QString("Error loading image:\n").size());
        QVERIFY(viewer._label->styleSheet().contains("#ff4444"));
        // The earlier picture is gone: a resize or a copy cannot bring it back.
        QVERIFY(viewer._pixmap.isNull());
        // The resize checks that a later layout change leaves the error text in place instead of
        // redrawing anything.
        viewer.resize(333, 333);
        QVERIFY(viewer._label->text().startsWith("Error loading image:\n"));
    }

    // A GIF plays through _movie instead of _pixmap, with every frame cached. Its scaled size
    // follows the window fit. After a zoom step and a render, the scaled size is still expected to
    // be 400x200.
    void gif_plays_as_a_movie_fitted_to_the_window() {
        ImageViewer viewer(image("d_anim.gif"));
        QVERIFY(viewer._movie);
        QVERIFY(viewer._pixmap.isNull());
        QCOMPARE(viewer._movie_size, QSize(40, 20));
        QCOMPARE(viewer._movie->cacheMode(), QMovie::CacheAll);
        viewer.resize(400, 400);
        viewer.show();
        QCOMPARE(viewer._movie->scaledSize(), fit_size(40, 20, 400, 400));
        send_wheel(&viewer, {0, 120});
        viewer._render();
        QCOMPARE(viewer._movie->scaledSize(), QSize(400, 200));

        // The clipboard is seeded with "before" so the test can prove that copying while a movie
        // plays writes nothing.
        QGuiApplication::clipboard()->setText("before");
        viewer._copy_to_clipboard();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));

        // From d_anim.gif at index 4, one step back is c_alpha.png at index 3. The movie is
        // dropped and a pixmap takes its place.
        viewer._navigate(-1);  // back to a still picture
        QVERIFY(!viewer._movie);
        QVERIFY(!viewer._pixmap.isNull());
    }

    // Neither zoom 3 nor the 200x200 window affects the copy. The clipboard gets the source's own
    // 64x48.
    void copy_puts_the_whole_picture_on_the_clipboard() {
        ImageViewer viewer(image("a.png"));
        viewer.resize(200, 200);
        viewer._zoom = 3.0;
        viewer._copy_to_clipboard();
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(64, 48));
    }

    // The twelve paths are never created on disk. Only the given list and the start at index 2
    // matter, and index 2 shows as item 3.
    void info_item_counts_from_one() {
        QStringList twelve;
        for (int i = 1; i <= 12; ++i)
            twelve.append(image(QString("x%1.png").arg(i)));
        ImageViewer viewer(twelve[2], twelve);
        QCOMPARE(viewer.info_text(), QString("12 files  |  3/12"));
    }

    // For an available width of 1920, the window width is int(1920 * 0.7) = 1344. floor_div
    // centres the window, and adding the area's origin keeps it centred on a screen that does not
    // start at (0, 0).
    void opens_at_seventy_percent_of_the_screen_centred() {
        ImageViewer viewer(image("a.png"));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(viewer.size(), QSize(int(area.width() * 0.7), int(area.height() * 0.7)));
        QCOMPARE(viewer.pos(), QPoint(floor_div(area.width() - viewer.width(), 2) + area.x(),
                                      floor_div(area.height() - viewer.height(), 2) + area.y()));
        QVERIFY(viewer.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(viewer.minimumSize(), QSize(200, 200));
    }

    // S and G start nothing inside the viewer. Each key emits one signal for whatever owns the
    // viewer.
    void keys_ask_the_host_for_slideshow_and_grid() {
        ImageViewer viewer(image("a.png"));
        QSignalSpy slideshow(&viewer, &ImageViewer::request_slideshow);
        QSignalSpy grid(&viewer, &ImageViewer::request_grid);
        QTest::keyClick(&viewer, Qt::Key_S);
        QTest::keyClick(&viewer, Qt::Key_G);
        QCOMPARE(slideshow.count(), 1);
        QCOMPARE(grid.count(), 1);
    }

    // The viewer is made on the heap because closing destroys it, and the QPointer watches for
    // that. The first Escape only leaves full screen and emits no closed signal. The second Escape
    // closes the viewer, emits closed once and removes it from ResizeMixin's registry.
    void escape_leaves_full_screen_then_closes() {
        auto* viewer = new ImageViewer(image("a.png"));
        QPointer<ImageViewer> guard(viewer);
        QSignalSpy closed(viewer, &ImageViewer::closed);
        viewer->show();
        QVERIFY(ResizeMixin::_all_viewers().contains(viewer));
        QTest::keyClick(viewer, Qt::Key_F);
        QVERIFY(viewer->_is_fullscreen);
        QTest::keyClick(viewer, Qt::Key_Escape);
        QVERIFY(!viewer->_is_fullscreen);
        QCOMPARE(closed.count(), 0);
        QTest::keyClick(viewer, Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!ResizeMixin::_all_viewers().contains(viewer));
        QTRY_VERIFY(guard.isNull());  // destroyed after closing
    }

    // Three 4000x3000 JPEGs sit in a folder of their own, so the first one has neighbours to
    // prefetch. The log must show the decode timing and the full size. The first view comes from a
    // smaller decode, and the full one must arrive within 10 s.
    void large_picture_shows_reduced_then_full() {
        LogCapture log;
        const QString folder_path = dir.filePath("large");
        QVERIFY(QDir().mkpath(folder_path));
        QStringList files;
        for (const char* name : {"l1.jpg", "l2.jpg", "l3.jpg"}) {
            files.append(QDir(folder_path).filePath(name));
            QVERIFY(fixtures::save_image(fixtures::ramp_image(4000, 3000), files.last()));
        }
        ImageViewer viewer(files[0]);
        QVERIFY(log.contains("TIMING: image decode took"));
        QVERIFY(log.contains("(4000x3000)"));
        QVERIFY(viewer._levels.best().width() < 4000);  // shown from a reduced decode first
        QTRY_VERIFY_WITH_TIMEOUT(viewer._levels.has_full(), 10000);
        QCOMPARE(viewer._levels.best().size(), QSize(4000, 3000));

        // The neighbours are decoded in the background; stepping onto one uses it.
        log.clear();
        // The pause gives the background decodes of the neighbours time to start. The loop then
        // steps forward until a step logs "prefetched", waiting 200 ms between tries, for up to
        // 100 tries.
        QTest::qWait(1500);
        bool stepped_onto_prefetched = false;
        for (int attempt = 0; attempt < 100 && !stepped_onto_prefetched; ++attempt) {
            log.clear();
            viewer._navigate(1);
            stepped_onto_prefetched = log.contains("prefetched");
            if (!stepped_onto_prefetched)
                QTest::qWait(200);
        }
        QVERIFY(stepped_onto_prefetched);
        QVERIFY(viewer._levels.has_full());
    }

    // The start-up's head start: the viewer made while it still decodes shows
    // that picture once the event loop runs, sized for its own window.
    void head_start_picture_arrives_with_the_event_loop() {
        // start_early_decode runs before the viewer exists. The viewer, given a one-file list,
        // must pick up that result once the event loop runs. Its decode must be at least as wide
        // as the picture fitted to its window, and no early decode may still be running for the
        // file.
        LogCapture log;
        const QString big = dir.filePath("head_start.jpg");
        QVERIFY(fixtures::save_image(fixtures::ramp_image(4000, 3000), big));
        start_early_decode(big, QSize(1344, 756));
        ImageViewer viewer(big, {big});
        viewer.show();
        QTRY_VERIFY(!viewer._pixmap.isNull());
        QVERIFY(log.contains("TIMING: image decode took"));
        QVERIFY(log.contains("(4000x3000)"));
        const QSize needed = fit_size(4000, 3000, viewer.width(), viewer.height());
        QVERIFY(viewer._levels.best().width() >= needed.width());
        QVERIFY(!early_decode_running(big));
    }

    // The early decode started for big must not replace a.png once a.png is loaded. After pending
    // events and 50 ms have passed, the levels still hold a.png's 64x48.
    void loading_another_file_drops_the_head_start() {
        const QString big = dir.filePath("head_start_dropped.jpg");
        QVERIFY(fixtures::save_image(fixtures::ramp_image(4000, 3000), big));
        start_early_decode(big, QSize(1344, 756));
        ImageViewer viewer(big, {big, image("a.png")});
        viewer._load_image(image("a.png"));
        QCoreApplication::processEvents();
        QTest::qWait(50);
        QCOMPARE(viewer._levels.best().size(), QSize(64, 48));
    }

    // The copy runs right after construction, before any background full decode could finish, and
    // must still give the whole 3600x2400.
    void copy_before_the_full_decode_still_copies_everything() {
        const QString big = dir.filePath("big.jpg");
        QVERIFY(fixtures::save_image(fixtures::ramp_image(3600, 2400), big));
        ImageViewer viewer(big, {big});
        viewer._copy_to_clipboard();
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(3600, 2400));
    }

    void zoomed_render_paints_the_visible_part_where_it_belongs() {
        // Four coloured quadrants; at zoom 4 panned, each canvas pixel must
        // show the quadrant the geometry puts under it.
        QImage picture(800, 600, QImage::Format_RGB32);
        picture.fill(Qt::red);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                if (x >= 400 || y >= 300)
                    picture.setPixel(x, y, x >= 400 && y >= 300 ? qRgb(0, 0, 255) : x >= 400 ? qRgb(0, 255, 0) : qRgb(255, 255, 0));
        PictureLevels levels;
        levels.set({picture, picture, {}, picture.size(), {}});
        QImage canvas(400, 300, QImage::Format_RGB32);
        const QPoint pan(-300, 200);
        levels.render(canvas, 4.0, pan, true);
        // Fitted 400x300, zoomed 1600x1200, placed at (-600, -450) + pan.
        const QPoint origin(floor_div(400 - 1600, 2) + pan.x(), floor_div(300 - 1200, 2) + pan.y());
        // The origin is x = floor_div(-1200, 2) - 300 = -900 and y = floor_div(-900, 2) + 200 =
        // -250. For p = (20, 20), the picture point is (20 + 900, 20 + 250) / 2 = (460, 135),
        // which lies in the green top-right quadrant.
        for (const QPoint p : {QPoint(20, 20), QPoint(380, 20), QPoint(20, 280), QPoint(380, 280), QPoint(200, 150)}) {
            const QPoint in_picture = (p - origin) / 2;  // canvas pixels per picture pixel: 2
            // Points that map within 2 pixels of the picture's edge are skipped, and so are points
            // within 3 pixels of a quadrant border.
            if (!picture.rect().adjusted(2, 2, -2, -2).contains(in_picture))
                continue;
            const QPoint boundary_distance(std::abs(in_picture.x() - 400), std::abs(in_picture.y() - 300));
            if (boundary_distance.x() < 3 || boundary_distance.y() < 3)
                continue;  // smoothing blends the borders
            QCOMPARE(canvas.pixelColor(p), picture.pixelColor(in_picture));
        }
        // A pan of 5000 moves the picture far past the 400-wide canvas, so its centre must be
        // black.
        levels.render(canvas, 4.0, QPoint(5000, 0), true);  // panned out of sight
        QCOMPARE(canvas.pixelColor(200, 150), QColor(Qt::black));
    }

    void double_click_toggles_full_screen() {
        ImageViewer viewer(image("a.png"));
        viewer.show();
        QTest::mouseDClick(&viewer, Qt::LeftButton, {}, {200, 200});
        QVERIFY(viewer._is_fullscreen);
        viewer.close();
    }
};

QTEST_MAIN(TestImageViewer)
#include "tst_image_viewer.moc"
