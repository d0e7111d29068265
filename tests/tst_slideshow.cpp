// The slideshow: stepping and wrapping, random order, the interval timer and
// pausing, errors, volume, mouse and keys, videos played to their end, and
// the launcher's Slideshow tab and the two ways a show starts.

#include "skava/config.h"
#include "skava/image_viewer.h"
#include "skava/launcher.h"
#include "skava/quick_host.h"
#include "skava/slideshow.h"
#include "skava/utils.h"
#include "support/media_parts.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QAudioOutput>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedLayout>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVideoWidget>
#include <QtTest>

#include <algorithm>

using namespace skava;

namespace {

// Generous: the first video of a run waits for the multimedia framework to start.
constexpr int PLAY_TIMEOUT_MS = 15000;

// The image is one solid colour, so any pixel inside the fitted picture shows that colour.
QImage solid(QColor colour) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The colour in the middle of what the show displays (invalid without a picture).
QColor centre(const SlideshowView& show) {
    // A missing picture gives an invalid QColor, so a colour comparison fails instead of reading
    // from a null image.
    const QImage shown = show._image_label->pixmap().toImage();
    return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
}

// value() gives an empty string for an index out of range instead of asserting.
QString entry(const SlideshowView& show) { return show._file_paths.value(show._current_index); }

// Sorting compares random-order lists by content only.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

QStringList recent_folders() {
    QStringList folders;
    // Each stored folder is read as a string.
    for (const auto& folder : config().get("recent_folders", Json::array()))
        folders.append(QString::fromStdString(folder.get<std::string>()));
    return folders;
}

// A QPointer whose window was deleted yields null, and qobject_cast of null is null, so such
// windows are skipped.
QList<SlideshowView*> slideshows(const QList<QPointer<QWidget>>& windows) {
    QList<SlideshowView*> shows;
    for (const QPointer<QWidget>& window : windows)
        if (auto* show = qobject_cast<SlideshowView*>(window.data()))
            shows.append(show);
    return shows;
}

QPushButton* start_button(const LauncherWindow& launcher) {
    // The Slideshow tab is index 1 of the launcher's tabs. The button is found by its object name,
    // and the result is null if no such button exists.
    return launcher._tabs->widget(1)->findChild<QPushButton*>("accent");
}

bool make_video(const QString& path) {
    QProcess ffmpeg;
    // This runs ffmpeg's lavfi test source to write a 1-second 160x90 clip at 10 frames per
    // second, overwriting any existing file. It fails if ffmpeg cannot run, exits with an error,
    // or takes over 30 s.
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=10", "-t", "1",
                            "-pix_fmt", "yuv420p", path});
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0;
}

}  // namespace

class TestSlideshow : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // These paths are set once in initTestCase and shared by all tests.
    QString red, green, blue, broken, clip, notes;

    QString path(const QString& relative) const { return dir.filePath(relative); }

private slots:
    void initTestCase() {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(QDir().mkpath(path("show")));
        QVERIFY(QDir().mkpath(path("empty")));
        // The names a, b2 and b10 make natural order (red, green, blue) differ from plain text
        // order, which would put b10 before b2.
        red = path("show/a.png");
        green = path("show/b2.png");
        blue = path("show/b10.png");
        QVERIFY(fixtures::save_image(solid(Qt::red), red));
        QVERIFY(fixtures::save_image(solid(Qt::green), green));
        QVERIFY(fixtures::save_image(solid(Qt::blue), blue));
        // The text file sits in the show folder so that folder scans must leave it out.
        notes = path("show/notes.txt");
        QVERIFY(fixtures::write_bytes(notes, "text"));
        QVERIFY(fixtures::write_bytes(path("empty/readme.txt"), "text"));
        broken = path("broken.jpg");
        // 200 bytes of 'z' with a .jpg name will not decode as an image.
        QVERIFY(fixtures::write_bytes(broken, QByteArray(200, 'z')));
        clip = path("clip.mp4");
        // Every video test depends on this clip, so the whole run needs ffmpeg on the PATH.
        QVERIFY(make_video(clip));
    }

    void init() {
        // Each test starts from the same stored interval, order and empty recent folders, whatever
        // the last test stored.
        config().set("slideshow_interval", 5);
        config().set("slideshow_order", "sequential");
        config().set("recent_folders", Json::array());
    }

    void cleanup() {
        // The windows are collected as QPointers first. A delete can take other windows with it,
        // and deleting a pointer already cleared does nothing. GridView is matched by class name.
        QList<QPointer<QWidget>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<SlideshowView*>(widget) || qobject_cast<ImageViewer*>(widget) ||
                qobject_cast<LauncherWindow*>(widget) || widget->inherits("skava::GridView"))
                windows.append(widget);
        for (const QPointer<QWidget>& window : windows)
            delete window.data();
        // This flushes deleteLater requests so no window outlives the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // --- Stepping -------------------------------------------------------------------

    void keys_step_and_wrap_data() {
        // In the rows, three entries wrap both ways: RRR goes 0→1→2→0 and L from 0 gives 2. D
        // steps forward and A steps back, so DDA ends at 1. Six steps back is two full turns,
        // ending at 0.
        QTest::addColumn<QString>("keys");  // R, L, D, A
        QTest::addColumn<int>("index");
        QTest::newRow("right") << "R" << 1;
        QTest::newRow("right on the last shows the first") << "RRR" << 0;
        QTest::newRow("left on the first shows the last") << "L" << 2;
        QTest::newRow("left from the middle") << "RL" << 0;
        QTest::newRow("D and A") << "DDA" << 1;
        QTest::newRow("twice around backwards") << "LLLLLL" << 0;
    }
    void keys_step_and_wrap() {
        QFETCH(QString, keys);
        QFETCH(int, index);
        // Stepping by key must leave the interval timer running.
        SlideshowView show({red, green, blue}, 5);
        QCOMPARE(centre(show), QColor(Qt::red));
        for (QChar key : keys) {
            const Qt::Key code = key == u'R' ? Qt::Key_Right
                                 : key == u'L' ? Qt::Key_Left
                                 : key == u'D' ? Qt::Key_D
                                               : Qt::Key_A;
            QTest::keyClick(&show, code);
        }
        QCOMPARE(show._current_index, index);
        const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue};
        QCOMPARE(centre(show), colours[index]);
        QVERIFY(show._timer->isActive());
    }

    void picture_is_fitted_and_centred_on_black() {
        // The show opens full screen by itself.
        SlideshowView show({red});
        QVERIFY(QTest::qWaitForWindowExposed(&show));
        QVERIFY(show.isFullScreen());
        QCOMPARE(show.geometry(), show.screen()->geometry());
        QTRY_COMPARE(show._image_label->pixmap().size(), show.size());
        const QImage shown = show._image_label->pixmap().toImage();
        // The expected picture rectangle is computed with the same fit_size and floor_div the show
        // is expected to use.
        const QSize fitted = fit_size(64, 48, show.width(), show.height());
        const int top = floor_div(show.height() - fitted.height(), 2);
        const int left = floor_div(show.width() - fitted.width(), 2);
        // These probes sit 2 px inside opposite corners of the fitted picture.
        QCOMPARE(shown.pixelColor(left + 2, top + 2), QColor(Qt::red));
        QCOMPARE(shown.pixelColor(left + fitted.width() - 3, top + fitted.height() - 3), QColor(Qt::red));
        // The black-bar probes run only when the bar is at least 2 px wide. A picture that fills a
        // dimension leaves no bar there.
        if (top >= 2)
            QCOMPARE(shown.pixelColor(show.width() / 2, top - 2), QColor(Qt::black));
        if (left >= 2)
            QCOMPARE(shown.pixelColor(left - 2, show.height() / 2), QColor(Qt::black));
    }

    void empty_show_stays_black_and_ignores_the_keys() {
        SlideshowView show({});
        // Space is pressed twice, so a pause followed by a resume must still not start the timer
        // with nothing to show.
        for (Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_A, Qt::Key_D, Qt::Key_Space, Qt::Key_Space})
            QTest::keyClick(&show, key);
        QCOMPARE(show._current_index, 0);
        QVERIFY(!show._timer->isActive());
        QVERIFY(show._image_label->pixmap().isNull());
    }

    void random_order_is_shuffled_once() {
        QStringList list = {red, green, blue};
        for (int i = 0; i < 5; ++i) {
            list.append(path(QString("n%1.png").arg(i)));
            QVERIFY(fixtures::save_image(solid(QColor(i * 40, 0, 0)), list.last()));
        }
        // The list has 8 entries, and sequential order keeps them as given.
        QCOMPARE(SlideshowView(list)._file_paths, list);  // sequential keeps the order

        bool some_order_differs = false;
        for (int attempt = 0; attempt < 5; ++attempt) {
            SlideshowView show(list, 5, "random");
            // Random order reorders the entries but never adds or drops any.
            QCOMPARE(sorted(show._file_paths), sorted(list));
            // One pass is 8 Right presses, ending back at the starting entry.
            const auto one_pass = [&] {
                QStringList shown;
                for (int i = 0; i < list.size(); ++i) {
                    shown.append(entry(show));
                    QTest::keyClick(&show, Qt::Key_Right);
                }
                return shown;
            };
            const QStringList first_pass = one_pass();
            // A second pass matching the first shows the order is fixed when the show is built,
            // not reshuffled on wrap.
            QCOMPARE(one_pass(), first_pass);
            some_order_differs = some_order_differs || first_pass != list;
        }
        QVERIFY(some_order_differs);  // 5 shuffles of 8 all in order: chance 1 in 10^23
    }

    // --- Timing ---------------------------------------------------------------------

    void undecodable_image_shows_error_for_one_interval() {
        // The interval is 1 s, and the broken file is the second entry.
        SlideshowView show({red, broken}, 1);
        QTest::keyClick(&show, Qt::Key_Right);
        QCOMPARE(show._image_label->text(), QString("Error"));
        QVERIFY(show._image_label->pixmap().isNull());  // the earlier picture is gone
        QVERIFY(show._timer->isActive());
        QElapsedTimer timer;
        timer.start();
        QTRY_COMPARE_WITH_TIMEOUT(show._current_index, 0, 3000);
        // 900 ms leaves 100 ms of slack under the 1 s interval for timer timing.
        QVERIFY(timer.elapsed() >= 900);
        QCOMPARE(centre(show), QColor(Qt::red));
    }

    void timer_runs_only_for_images_and_not_while_paused() {
        // The list is an image, a video, a non-media file and an image, with a 3 s interval, or
        // 3000 ms.
        SlideshowView show({red, clip, notes, green}, 3);
        QVERIFY(show._timer->isActive());
        QCOMPARE(show._timer->interval(), 3000);

        QTest::keyClick(&show, Qt::Key_Right);  // a video: it advances at its end instead
        QVERIFY(!show._timer->isActive());
        QVERIFY(show._is_video_playing);
        QVERIFY(show._media);
        QCOMPARE(show._stack->currentWidget(), show._media->surface());

        // Leaving the video must stop its player. A non-media entry starts neither the timer nor
        // playback.
        QTest::keyClick(&show, Qt::Key_Right);  // neither image nor video
        QVERIFY(!show._timer->isActive());
        QVERIFY(!show._is_video_playing);
        QCOMPARE(media_parts::player(show._media)->playbackState(), QMediaPlayer::StoppedState);

        QTest::keyClick(&show, Qt::Key_Right);
        QVERIFY(show._timer->isActive());
        QCOMPARE(show._stack->currentWidget(), show._image_label);
        QTest::keyClick(&show, Qt::Key_Space);
        QVERIFY(show._paused);
        QVERIFY(!show._timer->isActive());
        // Right from the last entry wraps to red.
        QTest::keyClick(&show, Qt::Key_Right);  // onto an image while paused: no timer
        QCOMPARE(centre(show), QColor(Qt::red));
        QVERIFY(!show._timer->isActive());
        QTest::keyClick(&show, Qt::Key_Space);
        QVERIFY(show._timer->isActive());
        // Resuming restarts the timer at the full stored interval.
        QCOMPARE(show._timer->interval(), 3000);
    }

    void resuming_gives_a_full_interval() {
        SlideshowView show({red, green}, 1);
        // The show pauses 600 ms into a 1 s interval. At 1300 ms it must not have stepped.
        QTest::qWait(600);
        QTest::keyClick(&show, Qt::Key_Space);
        QTest::qWait(700);  // past the end of the first interval
        QCOMPARE(show._current_index, 0);
        QTest::keyClick(&show, Qt::Key_Space);
        QVERIFY(show._timer->isActive());
        // More than 900 ms remaining shows the timer restarted in full rather than with the 400 ms
        // left before the pause.
        QVERIFY(show._timer->remainingTime() > 900);
        QElapsedTimer timer;
        timer.start();
        QTRY_COMPARE_WITH_TIMEOUT(show._current_index, 1, 3000);
        QVERIFY(timer.elapsed() >= 900);
    }

    void one_image_show_decodes_it_again_each_interval() {
        const QString single = path("single.png");
        QVERIFY(fixtures::save_image(solid(Qt::red), single));
        SlideshowView show({single}, 1);
        QCOMPARE(centre(show), QColor(Qt::red));
        // The file is overwritten on disk after the first display.
        QVERIFY(fixtures::save_image(solid(Qt::blue), single));
        // Blue appearing while the index stays 0 shows the wrap back to the only entry re-reads
        // the file.
        QTRY_COMPARE_WITH_TIMEOUT(centre(show), QColor(Qt::blue), 3000);
        QCOMPARE(show._current_index, 0);
        QVERIFY(show._timer->isActive());
    }

    // --- Volume, mouse, closing -----------------------------------------------------------

    void volume_steps_stop_at_both_ends_data() {
        // Each key moves the volume by 0.1 from a start of 1.0, clamped to 0..1. Three downs give
        // 0.7. Twelve downs stop at 0.0, and one up then gives 0.1. "--++" goes 0.8 and back to
        // 1.0.
        QTest::addColumn<QString>("keys");  // + is Up, - is Down
        QTest::addColumn<double>("volume");
        QTest::newRow("starts full") << "" << 1.0;
        QTest::newRow("up at full stays full") << "+" << 1.0;
        QTest::newRow("three down") << "---" << 0.7;
        QTest::newRow("down below nothing") << QString(12, u'-') << 0.0;
        QTest::newRow("nothing, then up") << QString(12, u'-') + "+" << 0.1;
        QTest::newRow("down and up again") << "--++" << 1.0;
    }
    void volume_steps_stop_at_both_ends() {
        QFETCH(QString, keys);
        QFETCH(double, volume);
        // Even an image-only show has a media object whose volume can be read.
        SlideshowView show({red});
        for (QChar key : keys)
            QTest::keyClick(&show, key == u'+' ? Qt::Key_Up : Qt::Key_Down);
        // The tolerance absorbs floating-point drift from repeated 0.1 steps.
        QVERIFY2(qAbs(show._media->volume() - volume) < 1e-4, qPrintable(QString::number(show._media->volume())));
        QCOMPARE(show._current_index, 0);  // the arrows up and down do not step
    }

    void click_pauses_and_double_click_closes() {
        auto* show = new SlideshowView({red, green}, 5);
        // The guard becomes null once the closed show is deleted.
        QPointer<SlideshowView> guard(show);
        QVERIFY(QTest::qWaitForWindowExposed(show));
        QSignalSpy closed(show, &SlideshowView::closed);
        const QPoint middle = show->rect().center();
        QTest::mouseClick(show, Qt::LeftButton, {}, middle);
        QVERIFY(show->_paused);
        QVERIFY(!show->_timer->isActive());
        // A right click must not toggle the pause.
        QTest::mouseClick(show, Qt::RightButton, {}, middle);
        QVERIFY(show->_paused);
        QTest::mouseClick(show, Qt::LeftButton, {}, middle);
        QVERIFY(!show->_paused);
        QVERIFY(show->_timer->isActive());
        QCOMPARE(closed.count(), 0);
        QTest::mouseDClick(show, Qt::LeftButton, {}, middle);
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(closed.count(), 1);
    }

    // The show opens on the video so that closing has a player to stop.
    void escape_closes_stopping_timer_and_player() {
        auto* show = new SlideshowView({clip, red}, 5);
        QPointer<SlideshowView> guard(show);
        QSignalSpy closed(show, &SlideshowView::closed);
        QTRY_COMPARE_WITH_TIMEOUT(media_parts::player(show->_media)->playbackState(), QMediaPlayer::PlayingState, PLAY_TIMEOUT_MS);
        QMediaPlayer::PlaybackState state_at_close = QMediaPlayer::PlayingState;
        // The player's state is captured at the moment closed is emitted, to show the player was
        // already stopped then.
        connect(show, &SlideshowView::closed, this, [&] { state_at_close = media_parts::player(show->_media)->playbackState(); });
        QTest::keyClick(show, Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(state_at_close, QMediaPlayer::StoppedState);
        if (guard)
            guard->close();  // a second close reports nothing more
        QCOMPARE(closed.count(), 1);
        QTRY_VERIFY(guard.isNull());
    }

    // --- Videos ---------------------------------------------------------------------

    void video_plays_to_its_end_then_the_show_moves_on() {
        // A video entry runs without the interval timer. The 1 s interval would otherwise step off
        // before the clip ends.
        SlideshowView show({clip, red}, 1);
        QVERIFY(show._is_video_playing);
        QVERIFY(!show._timer->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(media_parts::player(show._media)->playbackState(), QMediaPlayer::PlayingState, PLAY_TIMEOUT_MS);

        // Pausing pauses the video: a one-second clip paused for longer has not ended.
        QTest::keyClick(&show, Qt::Key_Space);
        QCOMPARE(media_parts::player(show._media)->playbackState(), QMediaPlayer::PausedState);
        // After 1300 ms paused, a 1 s clip would have ended if it were still playing.
        QTest::qWait(1300);
        QVERIFY(show._is_video_playing);
        QCOMPARE(show._current_index, 0);
        QTest::keyClick(&show, Qt::Key_Space);
        QCOMPARE(media_parts::player(show._media)->playbackState(), QMediaPlayer::PlayingState);

        // When the clip ends, the show steps to red and restarts the interval timer.
        QTRY_COMPARE_WITH_TIMEOUT(show._current_index, 1, PLAY_TIMEOUT_MS);
        QVERIFY(!show._is_video_playing);
        QCOMPARE(show._stack->currentWidget(), show._image_label);
        QCOMPARE(centre(show), QColor(Qt::red));
        QVERIFY(show._timer->isActive());
    }

    void paused_show_plays_a_video_stepped_onto_then_rests() {
        // Pausing first shows that stepping onto a video plays it even while paused.
        SlideshowView show({red, clip, green}, 1);
        QTest::keyClick(&show, Qt::Key_Space);
        QTest::keyClick(&show, Qt::Key_Right);
        QVERIFY(show._is_video_playing);
        QTRY_COMPARE_WITH_TIMEOUT(media_parts::player(show._media)->playbackState(), QMediaPlayer::PlayingState, PLAY_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!show._is_video_playing, PLAY_TIMEOUT_MS);  // it ended
        // In a paused show, the clip's end does not step on.
        QCOMPARE(show._current_index, 1);

        QTest::keyClick(&show, Qt::Key_Space);  // resuming does not move on either
        QVERIFY(!show._paused);
        QVERIFY(!show._timer->isActive());
        // 1300 ms is past the 1 s interval, yet the show stays on the ended video because the
        // timer was not started.
        QTest::qWait(1300);
        QCOMPARE(show._current_index, 1);

        // Stepping by hand from the ended video onto an image starts the timer again.
        QTest::keyClick(&show, Qt::Key_Right);
        QCOMPARE(show._current_index, 2);
        QCOMPARE(centre(show), QColor(Qt::green));
        QVERIFY(show._timer->isActive());
    }

    // --- The launcher's Slideshow tab -------------------------------------------------------

    void tab_takes_the_stored_settings_data() {
        QTest::addColumn<int>("stored_interval");
        QTest::addColumn<QString>("stored_order");
        QTest::addColumn<int>("spin");
        QTest::addColumn<QString>("combo");
        // In the rows, the spin box is clamped to 1..120: 0 and −3 become 1, and 500 becomes 120.
        // Any stored order other than "random" shows as Sequential.
        QTest::newRow("zero seconds") << 0 << "sequential" << 1 << "Sequential";
        QTest::newRow("five hundred seconds") << 500 << "sequential" << 120 << "Sequential";
        QTest::newRow("inside the range") << 7 << "random" << 7 << "Random";
        QTest::newRow("negative") << -3 << "random" << 1 << "Random";
        QTest::newRow("another order text") << 120 << "shuffle" << 120 << "Sequential";
    }
    void tab_takes_the_stored_settings() {
        QFETCH(int, stored_interval);
        QFETCH(QString, stored_order);
        QFETCH(int, spin);
        QFETCH(QString, combo);
        config().set("slideshow_interval", stored_interval);
        config().set("slideshow_order", stored_order.toStdString());
        LauncherWindow launcher;
        QCOMPARE(launcher._interval_spin->value(), spin);
        QCOMPARE(launcher._order_combo->currentText(), combo);
    }

    void tab_starts_a_show_and_stores_its_settings_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("order");
        QTest::newRow("sequential") << 2 << "sequential";
        QTest::newRow("random") << 3 << "random";
    }
    void tab_starts_a_show_and_stores_its_settings() {
        QFETCH(int, interval);
        QFETCH(QString, order);
        LauncherWindow launcher;
        launcher._interval_spin->setValue(interval);
        // Combo index 1 is Random and index 0 is Sequential.
        launcher._order_combo->setCurrentIndex(order == "random" ? 1 : 0);
        QStringList captions;
        // The folder dialog is replaced by a function that records its caption and returns the
        // show folder.
        launcher.pick_folder = [&](const QString& caption) {
            captions.append(caption);
            return path("show");
        };
        QPushButton* start = start_button(launcher);
        QVERIFY(start);
        start->click();
        QCOMPARE(captions, QStringList{"Select Folder for Slideshow"});

        // Starting a show stores the interval, the order and the recent folder.
        QCOMPARE(config().get_int("slideshow_interval", -1), interval);
        QCOMPARE(config().get_string("slideshow_order", ""), order);
        QCOMPARE(recent_folders(), QStringList{path("show")});
        const QList<SlideshowView*> shows = slideshows(launcher._viewers);
        QCOMPARE(shows.size(), 1);
        SlideshowView* show = shows.first();
        QCOMPARE(show->_interval, interval);
        QCOMPARE(show->_order, order);
        // The show folder holds three images and a text file. Only the images are listed, in
        // natural order, so b2 comes before b10.
        const QStringList media = {red, green, blue};  // natural order, no text file
        if (order == "random")
            QCOMPARE(sorted(show->_file_paths), sorted(media));
        else
            QCOMPARE(show->_file_paths, media);
        QVERIFY(show->isVisible());
        // The boss key must manage the new show.
        QVERIFY(launcher._boss_key->managed_windows().contains(show));

        // Tracked: closing it reports to the launcher.
        show->close();
        // Closing the show must remove it from the launcher's viewer list.
        QVERIFY(launcher._viewers.isEmpty());
    }

    void tab_starts_nothing_without_media_data() {
        QTest::addColumn<QString>("picked");
        // An empty string stands for a cancelled dialog. The "empty" folder holds only a text
        // file.
        QTest::newRow("dialog cancelled") << "";
        QTest::newRow("folder without media") << "empty";
    }
    void tab_starts_nothing_without_media() {
        QFETCH(QString, picked);
        // The stored 9 differs from the spin box's 4, so any write to settings would show.
        config().set("slideshow_interval", 9);
        LauncherWindow launcher;
        launcher._interval_spin->setValue(4);
        launcher.pick_folder = [&](const QString&) { return picked.isEmpty() ? QString() : path(picked); };
        launcher._start_slideshow();
        QVERIFY(launcher._viewers.isEmpty());
        // Without media, nothing is stored: the interval stays 9 and no folder is recorded.
        QCOMPARE(config().get_int("slideshow_interval", -1), 9);
        QCOMPARE(recent_folders(), QStringList());
    }

    void s_key_starts_at_the_first_entry_without_storing_data() {
        QTest::addColumn<QString>("order");
        QTest::newRow("sequential") << "sequential";
        QTest::newRow("random") << "random";
    }
    void s_key_starts_at_the_first_entry_without_storing() {
        QFETCH(QString, order);
        config().set("slideshow_interval", 9);
        LauncherWindow launcher;
        launcher._interval_spin->setValue(4);
        launcher._order_combo->setCurrentIndex(order == "random" ? 1 : 0);
        const QStringList list = {red, green, blue};
        // The viewer shows blue, the third entry of its list.
        launcher._open_single(blue, list);  // showing the third of its list
        auto* viewer = qobject_cast<ImageViewer*>(launcher._viewers.value(0));
        QVERIFY(viewer);
        QTest::keyClick(viewer, Qt::Key_S);

        const QList<SlideshowView*> shows = slideshows(launcher._viewers);
        QCOMPARE(shows.size(), 1);
        SlideshowView* show = shows.first();
        // The S key takes the launcher's current spin and combo values but does not store them.
        QCOMPARE(show->_interval, 4);
        QCOMPARE(show->_order, order);
        // The show starts at the list's first entry, not at the picture the viewer had open.
        QCOMPARE(show->_current_index, 0);
        if (order == "sequential") {
            QCOMPARE(show->_file_paths, list);
            QCOMPARE(centre(*show), QColor(Qt::red));
        } else {
            QCOMPARE(sorted(show->_file_paths), sorted(list));
        }
        QCOMPARE(config().get_int("slideshow_interval", -1), 9);
        // The order stays at the value set by init(), so nothing was written.
        QCOMPARE(config().get_string("slideshow_order", ""), QString("sequential"));
        QVERIFY(viewer->isVisible());  // stays open under the show
    }

    void s_key_with_an_empty_list_starts_nothing() {
        LauncherWindow launcher;
        // The ghost file does not exist, so the viewer gets an empty file list.
        launcher._open_single(path("empty/ghost.png"));
        auto* viewer = qobject_cast<ImageViewer*>(launcher._viewers.value(0));
        QVERIFY(viewer);
        QVERIFY(viewer->_file_list.isEmpty());
        QTest::keyClick(viewer, Qt::Key_S);
        // With an empty list, S adds no show to the launcher.
        QCOMPARE(launcher._viewers.size(), 1);
    }

    void quick_host_show_uses_the_stored_settings() {
        // The quick host starts shows with the stored settings rather than a launcher's controls.
        config().set("slideshow_interval", 7);
        config().set("slideshow_order", "random");
        QuickHost host;
        host._open_single(green);
        auto* viewer = qobject_cast<ImageViewer*>(host._viewers.value(0));
        QVERIFY(viewer);
        QTest::keyClick(viewer, Qt::Key_S);
        // The show needs a launcher, which is created hidden.
        QVERIFY(host._launcher);
        QVERIFY(!host._launcher->isVisible());
        QList<SlideshowView*> shows = slideshows(host._launcher->_viewers);
        QCOMPARE(shows.size(), 1);
        QCOMPARE(shows.first()->_interval, 7);
        QCOMPARE(shows.first()->_order, QString("random"));
        QCOMPARE(sorted(shows.first()->_file_paths), sorted(viewer->_file_list));
        // The show is tracked by the launcher, not by the host.
        QCOMPARE(host._viewers.size(), 1);  // the show belongs to the launcher

        LauncherWindow* launcher = host._launcher;
        // A second S reuses the same launcher, which then holds both shows.
        QTest::keyClick(viewer, Qt::Key_S);
        QCOMPARE(host._launcher.data(), launcher);
        QCOMPARE(slideshows(launcher->_viewers).size(), 2);
    }
};

QTEST_MAIN(TestSlideshow)
#include "tst_slideshow.moc"
