// The video player window with real videos made by ffmpeg: looping for every
// container, playback without looping, errors, the list and stepping, sound,
// mouse and keys, dropping files (the player turns into a grid), a grid's
// silent video cell and the quick host opening a video.

#include "skava/button_bar.h"
#include "skava/grid_cell.h"
#include "skava/grid_view.h"
#include "skava/quick_host.h"
#include "skava/resizable.h"
#include "skava/video_player.h"
#include "support/media_parts.h"
#include "support/fixtures.h"
#include "support/log_capture.h"

#include <QApplication>
#include <QAudioOutput>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVideoWidget>
#include <QtTest>

#include <functional>

using namespace skava;

namespace {

// Generous: the first video of a run waits for the multimedia framework to start.
constexpr int PLAY_TIMEOUT_MS = 15000;

// One container to test: the suffix names the file `clip.<suffix>`, `sound` decides whether
// `make_video` adds a tone input, and `codecs` picks the encoders for that container.
struct VideoKind {
    const char* suffix;
    // When true, `make_video` adds a second lavfi input, a sine tone, so the clip has a sound
    // track; the data rows of the looping test add "with sound" to their names for these kinds.
    bool sound;
    // These arguments are appended as they stand, after the shared output options and before the
    // output path.
    QStringList codecs;
};

// One container per supported suffix, some with a sound track, some without.
const QList<VideoKind> VIDEO_KINDS = {
    {"mp4", true, {"-c:v", "libx264", "-c:a", "aac"}},
    {"webm", false, {"-c:v", "libvpx"}},
    {"mkv", true, {"-c:v", "mpeg4", "-c:a", "libvorbis"}},
    {"mov", false, {"-c:v", "libx264"}},
    {"avi", true, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}},
};

// A video of about one second, 160 x 90, of a test pattern (and a 440 Hz tone).
bool make_video(const QString& path, const VideoKind& kind) {
    // "-y" lets ffmpeg overwrite an existing file, and "-v error" keeps stderr to real errors, so
    // the warning below shows only the cause; at 10 frames per second a one-second clip has about
    // ten frames.
    QStringList args = {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=10"};
    if (kind.sound)
        args += {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"};
    // These are output options, so they come after every input; "-t 1" cuts the output to one
    // second even though the test pattern source has no end.
    args += {"-t", "1", "-pix_fmt", "yuv420p"};
    args += kind.codecs;
    // ffmpeg takes the last bare argument as the output file, so the path must come after the
    // codecs.
    args.append(path);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", args);
    // All three checks must pass: ffmpeg finished within 30 s (false if it could not start or ran
    // too long), it exited with 0, and the file exists and is not empty.
    const bool ok = ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0 && QFileInfo(path).size() > 0;
    if (!ok)
        qWarning().noquote() << "ffmpeg failed for" << path << ffmpeg.readAllStandardError();
    return ok;
}

// Every recorded emission is scanned, not only the latest, because a status such as EndOfMedia can
// be replaced quickly by the next one when the player loops.
bool saw_status(const QSignalSpy& statuses, QMediaPlayer::MediaStatus wanted) {
    for (const QList<QVariant>& arguments : statuses)
        if (arguments.at(0).value<QMediaPlayer::MediaStatus>() == wanted)
            return true;
    return false;
}

// QTest::qWaitFor keeps processing events while it polls, so the player's signals still arrive; it
// returns false when the timeout passes first.
bool wait_for(const std::function<bool()>& condition, int timeout_ms = PLAY_TIMEOUT_MS) {
    return QTest::qWaitFor(condition, timeout_ms);
}

// Waits for the end of the video and then for playback running again near its
// start (the clips last one second).
bool ends_then_restarts(QMediaPlayer* media, const QSignalSpy& statuses) {
    // The spy must have been attached before playback reached the end, or EndOfMedia is never
    // seen.
    if (!wait_for([&] { return saw_status(statuses, QMediaPlayer::EndOfMedia); }))
        return false;
    // The position window proves a real restart: at least 150 ms shows that frames are advancing
    // again, and under 700 ms rules out a position still late in the one-second clip before it
    // started over.
    return wait_for([&] {
        return media->playbackState() == QMediaPlayer::PlayingState && media->position() >= 150 &&
               media->position() < 700;
    });
}

// Both conditions are required: a player told to play may still be loading, and only BufferedMedia
// shows that frames are really flowing.
bool is_playing(const QMediaPlayer* media) {
    return media->playbackState() == QMediaPlayer::PlayingState &&
           media->mediaStatus() == QMediaPlayer::BufferedMedia;
}

// Sends only an angle delta (the pixel delta is empty) at the widget's centre; in Qt, 120 is one
// ordinary notch of the wheel.
void send_wheel(QWidget* widget, QPoint angle) {
    const QPointF pos = QPointF(widget->rect().center());
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Sends a drop of these local files, as a file manager would, after the drag entered.
bool send_drop(QWidget* widget, const QStringList& paths) {
    // The mime data stays on the stack and both events point at it; this works because sendEvent
    // delivers each event before this function returns.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    const QPoint pos = widget->rect().center();
    QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    // When the widget refuses the drag, no drop is sent and the caller gets false, so a test can
    // tell a refused drag from an ignored drop.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    return true;
}

// A player that turns into a grid makes a new top-level window, so grids are found by scanning all
// top-level widgets instead of through the player.
QList<GridView*> open_grids() {
    QList<GridView*> grids;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* grid = qobject_cast<GridView*>(widget))
            grids.append(grid);
    return grids;
}

// Applies one input per letter: U/D the arrow keys, M the M key, w/v a wheel
// step up/down, V a wheel step down with a tenfold delta, h a purely
// horizontal scroll, b a click on the bar's mute button.
void apply_sound_inputs(VideoPlayer& player, const QString& inputs) {
    // QFAIL returns from this helper only; the failure is still recorded for the test that called
    // it.
    for (const QChar input : inputs) {
        switch (input.toLatin1()) {
        case 'U': QTest::keyClick(&player, Qt::Key_Up); break;
        case 'D': QTest::keyClick(&player, Qt::Key_Down); break;
        case 'M': QTest::keyClick(&player, Qt::Key_M); break;
        case 'w': send_wheel(&player, {0, 120}); break;
        case 'v': send_wheel(&player, {0, -120}); break;
        case 'V': send_wheel(&player, {0, -1200}); break;
        case 'h': send_wheel(&player, {120, 0}); break;
        // click() emits clicked at once, so the mute button goes through the same path as a real
        // press.
        case 'b': player._mute_btn->click(); break;
        default: QFAIL("unknown input letter");
        }
    }
}

}  // namespace

// Each private slot is a test; a slot ending in `_data` supplies the rows of the test with the
// same name. The fields hold the paths that initTestCase creates once for all tests.
class TestVideoPlayer : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString media_folder;  // clip.<suffix> for every suffix
    QString mixed_folder;  // three videos among pictures and other files
    QString broken;        // random bytes named .mp4
    // A 120 x 80 PNG outside both folders, used as a dropped file that comes from elsewhere.
    QString picture;

    // The file exists only after initTestCase has run make_video for that suffix.
    QString clip(const QString& suffix) const { return QDir(media_folder).filePath("clip." + suffix); }
    QString mixed(const QString& name) const { return QDir(mixed_folder).filePath(name); }
    // Follows VIDEO_KINDS, so the order is mp4, webm, mkv, mov, avi; tests rely on it, for example
    // list[1] is the webm clip and list[2] the mkv clip.
    QStringList all_clips() const {
        QStringList clips;
        for (const VideoKind& kind : VIDEO_KINDS)
            clips.append(clip(kind.suffix));
        return clips;
    }

private slots:
    // Runs once before every test. When a QVERIFY in it fails, QtTest skips all the tests, so a
    // missing ffmpeg stops the run early.
    void initTestCase() {
        // Tests close and delete player windows, and no closed window should make the application
        // quit partway through the run.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        media_folder = dir.filePath("media");
        mixed_folder = dir.filePath("mixed");
        QVERIFY(QDir().mkpath(media_folder));
        QVERIFY(QDir().mkpath(mixed_folder));
        for (const VideoKind& kind : VIDEO_KINDS)
            QVERIFY(make_video(clip(kind.suffix), kind));

        // The names v1, v2 and v10 sort as 1, 2, 10 in natural order but as v1, v10, v2 in plain
        // text order. v3.jpg shares the prefix but is a picture, and notes.txt is not media at
        // all, so the folder list must drop both.
        QVERIFY(QFile::copy(clip("mp4"), mixed("v10.mp4")));
        QVERIFY(QFile::copy(clip("webm"), mixed("v2.webm")));
        QVERIFY(QFile::copy(clip("mkv"), mixed("v1.mkv")));
        QVERIFY(fixtures::save_image(fixtures::ramp_image(64, 48), mixed("a.png")));
        QVERIFY(fixtures::save_image(fixtures::ramp_image(64, 48), mixed("v3.jpg")));
        QVERIFY(fixtures::write_bytes(mixed("notes.txt"), "text"));

        picture = dir.filePath("picture.png");
        QVERIFY(fixtures::save_image(fixtures::ramp_image(120, 80), picture));
        // The random bytes carry a video suffix, so the player tries to play the file, but the
        // backend cannot decode them.
        broken = dir.filePath("broken.mp4");
        QRandomGenerator noise_source(20240601);  // fixed: the same bytes every run
        QByteArray noise(4096, '\0');
        for (char& byte : noise)
            byte = char(noise_source.bounded(256));
        QVERIFY(fixtures::write_bytes(broken, noise));
    }

    // QtTest calls this after each test function and after each of its data rows.
    void cleanup() {
        // A failed test may leave windows behind; later tests look for grids.
        for (GridView* grid : open_grids())
            delete grid;
    }

    // --- Playing and looping ---------------------------------------------------

    void every_container_plays_to_the_end_and_starts_over_data() {
        // Each row is named after its suffix, with "with sound" added for kinds that carry a tone.
        QTest::addColumn<QString>("suffix");
        for (const VideoKind& kind : VIDEO_KINDS)
            QTest::newRow(kind.sound ? qPrintable(QString("%1 with sound").arg(kind.suffix)) : kind.suffix)
                << QString(kind.suffix);
    }
    // The player starts playing as soon as it is built, without show(). With the default looping,
    // reaching the end must restart the clip, and it must never emit playback_finished.
    void every_container_plays_to_the_end_and_starts_over() {
        QFETCH(QString, suffix);
        VideoPlayer player(clip(suffix));
        QSignalSpy statuses(player._player, &QMediaPlayer::mediaStatusChanged);
        QSignalSpy finished(&player, &VideoPlayer::playback_finished);
        QVERIFY(ends_then_restarts(player._player, statuses));
        QCOMPARE(finished.count(), 0);
        QVERIFY(player._error_label->isHidden());
        QVERIFY(!player._paused);
    }

    // Two ways to reach the same state: turning looping off in the constructor, or turning it on
    // and then switching it off with _toggle_loop.
    void without_looping_the_end_stops_playback_data() {
        QTest::addColumn<bool>("loop_argument");
        QTest::addColumn<bool>("toggle_loop");
        QTest::newRow("constructor loop=false") << false << false;
        QTest::newRow("loop switched off after opening") << true << true;
    }
    // The second menu entry reports the loop state, which confirms the setting before playback
    // ends.
    void without_looping_the_end_stops_playback() {
        QFETCH(bool, loop_argument);
        QFETCH(bool, toggle_loop);
        VideoPlayer player(clip("webm"), {}, loop_argument);
        if (toggle_loop)
            player._toggle_loop();
        QCOMPARE(player.menu_texts().at(1), QString("Loop: OFF"));
        QSignalSpy statuses(player._player, &QMediaPlayer::mediaStatusChanged);
        QSignalSpy finished(&player, &VideoPlayer::playback_finished);
        // The clip lasts one second, so the finished signal should arrive well within the timeout.
        // The later check that the count is still 1 rules out a restart.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, PLAY_TIMEOUT_MS);
        QTest::qWait(400);  // long enough for a restart to show
        QCOMPARE(finished.count(), 1);
        QCOMPARE(player._player->mediaStatus(), QMediaPlayer::EndOfMedia);
        QCOMPARE(player._player->playbackState(), QMediaPlayer::StoppedState);
        QVERIFY(!player._paused);  // the end is not a pause
    }

    // --- Errors ----------------------------------------------------------------

    void broken_file_shows_the_error_and_right_plays_the_next() {
        // The explicit list puts the broken file at index 0 and a good clip at index 1, so
        // stepping right leaves the error behind.
        VideoPlayer player(broken, {broken, clip("webm")});
        player.show();
        // The spy is attached after construction; the wait below still catches the reports because
        // the backend sends them while events are being processed.
        QSignalSpy errors(player._player, &QMediaPlayer::errorOccurred);
        // On failure the error label takes the place of the video widget, so one is hidden
        // whenever the other is shown.
        QTRY_VERIFY_WITH_TIMEOUT(!player._error_label->isHidden(), PLAY_TIMEOUT_MS);
        QVERIFY(player._video_widget->isHidden());
        QTest::qWait(200);  // the backend reports such a failure more than once
        QVERIFY(!errors.isEmpty());
        // The first report names the cause; a repeat does not replace it.
        QCOMPARE(player._error_label->text(), "Playback error:\n" + errors.first().at(1).toString());
        QCOMPARE(player._error_label->text(), QString("Playback error:\nCould not determine type of stream."));
        QVERIFY(player._error_label->isVisible());
        QCOMPARE(player._error_label->alignment(), Qt::AlignCenter);

        // Stepping happens during the key press: the index, the error label, the video widget and
        // the new source are all updated before keyClick returns.
        QTest::keyClick(&player, Qt::Key_Right);
        QCOMPARE(player._current_index, 1);
        QVERIFY(player._error_label->isHidden());
        QVERIFY(!player._video_widget->isHidden());
        QCOMPARE(player._player->source(), QUrl::fromLocalFile(clip("webm")));
        QTRY_VERIFY_WITH_TIMEOUT(is_playing(player._player), PLAY_TIMEOUT_MS);
        // A position of at least 200 ms shows that frames really advance, not just that the state
        // says Playing.
        QTRY_VERIFY_WITH_TIMEOUT(player._player->position() >= 200, PLAY_TIMEOUT_MS);
        QVERIFY(player._error_label->isHidden());
        QVERIFY(player._video_widget->isVisible());
        // Stepping back to the broken file shows its error again.
        QTest::keyClick(&player, Qt::Key_Left);
        QTRY_VERIFY_WITH_TIMEOUT(!player._error_label->isHidden(), PLAY_TIMEOUT_MS);
        QVERIFY(player._error_label->text().startsWith("Playback error:\n"));
    }

    // --- The list ----------------------------------------------------------------

    void folder_list_holds_its_videos_in_natural_order() {
        // Opened without a list, the player lists the videos of the file's folder in natural
        // order, leaving out pictures and other files. That gives v1, v2, v10, with v2 at index 1.
        VideoPlayer player(mixed("v2.webm"));
        QCOMPARE(player._file_list, (QStringList{mixed("v1.mkv"), mixed("v2.webm"), mixed("v10.mp4")}));
        QCOMPARE(player._current_index, 1);
        QCOMPARE(player.current_file(), mixed("v2.webm"));
        // The last menu entry shows the count and a 1-based position: index 1 of 3 appears as
        // "2/3".
        QCOMPARE(player.menu_texts().last(), QString("3 files  |  2/3"));
    }

    void right_on_the_last_plays_the_first() {
        // v10.mp4 sorts last in natural order, so the player opens at index 2.
        VideoPlayer player(mixed("v10.mp4"));
        QCOMPARE(player._current_index, 2);
        QTRY_VERIFY_WITH_TIMEOUT(is_playing(player._player), PLAY_TIMEOUT_MS);
        const QRect geometry = player.geometry();
        // The volume is set to 0.4 and the sound turned on before stepping, so the test can show
        // that stepping keeps them unchanged.
        player._audio->setVolume(0.4f);
        player._audio->setMuted(false);
        // Right from the last entry, index 2, wraps to index 0, the mkv clip.
        QTest::keyClick(&player, Qt::Key_Right);
        QCOMPARE(player._current_index, 0);
        QCOMPARE(player._player->source(), QUrl::fromLocalFile(mixed("v1.mkv")));
        QTRY_VERIFY_WITH_TIMEOUT(is_playing(player._player), PLAY_TIMEOUT_MS);
        // A steps backwards: from index 0 it wraps to index 2.
        QTest::keyClick(&player, Qt::Key_A);
        QCOMPARE(player._current_index, 2);
        QCOMPARE(player._player->source(), QUrl::fromLocalFile(mixed("v10.mp4")));
        // Stepping keeps the window and the sound as they were.
        QCOMPARE(player.geometry(), geometry);
        QCOMPARE(player._audio->volume(), 0.4f);
        QVERIFY(!player._audio->isMuted());
    }

    void one_entry_list_restarts_the_same_video() {
        const QString video = clip("webm");
        VideoPlayer player(video, {video});
        // Waiting until 500 ms, halfway through the one-second clip, makes a restart clearly
        // visible as a drop in position.
        QTRY_VERIFY_WITH_TIMEOUT(player._player->position() >= 500, PLAY_TIMEOUT_MS);
        // With one entry the next file is the same file: the index stays 0 and playback jumps back
        // near the start.
        QTest::keyClick(&player, Qt::Key_Right);
        QCOMPARE(player._current_index, 0);
        QTRY_VERIFY_WITH_TIMEOUT(player._player->position() < 300, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(is_playing(player._player), PLAY_TIMEOUT_MS);

        QTest::keyClick(&player, Qt::Key_Space);  // a restart also resumes
        QVERIFY(player._paused);
        // Left on a paused one-entry list also restarts the clip and clears _paused.
        QTest::keyClick(&player, Qt::Key_Left);
        QVERIFY(!player._paused);
        QCOMPARE(player._current_index, 0);
        QTRY_VERIFY_WITH_TIMEOUT(player._player->playbackState() == QMediaPlayer::PlayingState, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(player._player->position() >= 200, PLAY_TIMEOUT_MS);
    }

    void host_list_is_used_unchanged() {
        const QStringList list = all_clips();
        // list[1] is the webm clip, so the position shows as "2/5".
        VideoPlayer player(list[1], list);
        QCOMPARE(player._file_list, list);
        QCOMPARE(player.menu_texts().last(), QString("5 files  |  2/5"));

        // Even a list without the opened file is kept; the place is then the first entry.
        const QStringList other = {mixed("v1.mkv"), mixed("v2.webm")};
        // The opened mov clip is not in the list. The list is kept unchanged, the index falls to
        // 0, and current_file follows the index while the source still plays the mov file.
        VideoPlayer outside(clip("mov"), other);
        QCOMPARE(outside._file_list, other);
        QCOMPARE(outside._current_index, 0);
        QCOMPARE(outside.current_file(), mixed("v1.mkv"));
        QCOMPARE(outside._player->source(), QUrl::fromLocalFile(clip("mov")));
    }

    void empty_player_does_nothing() {
        // A default-built player has no list and no source. Stepping leaves the index at 0 and
        // sets no source.
        VideoPlayer player;
        QVERIFY(player._file_list.isEmpty());
        QVERIFY(player.current_file().isEmpty());
        QTest::keyClick(&player, Qt::Key_Right);
        QCOMPARE(player._current_index, 0);
        QCOMPARE(player._player->source(), QUrl());
        player._open_file_location();  // no file: nothing to reveal
    }

    // --- Sound -----------------------------------------------------------------

    void sound_controls_data() {
        // Each row starts from the player's first state, muted at full volume. A key moves the
        // volume by 0.1 and a wheel step by 0.05, within 0 to 1. For example, "DDw" gives 1.0 -
        // 0.1 - 0.1 + 0.05 = 0.85.
        QTest::addColumn<QString>("inputs");
        QTest::addColumn<double>("volume");
        QTest::addColumn<bool>("muted");
        QTest::newRow("starts muted at full volume") << "" << 1.0 << true;
        QTest::newRow("up stops at 1") << "U" << 1.0 << true;
        QTest::newRow("down steps 0.1 and stays muted") << "DDD" << 0.7 << true;
        QTest::newRow("down stops at 0") << QString(12, 'D') << 0.0 << true;
        QTest::newRow("up from 0 stays muted") << QString(12, 'D') + "UU" << 0.2 << true;
        // Four downs while muted reach 0.6; M then turns the sound on at that volume.
        QTest::newRow("M unmutes at the volume set while muted") << "DDDDM" << 0.6 << false;
        QTest::newRow("M twice mutes again") << "MM" << 1.0 << true;
        QTest::newRow("wheel up stops at 1") << "w" << 1.0 << true;
        QTest::newRow("wheel down steps 0.05") << "vv" << 0.9 << true;
        QTest::newRow("large delta is one step") << "V" << 0.95 << true;
        QTest::newRow("horizontal scroll lowers") << "hh" << 0.9 << true;
        // Twenty wheel steps of 0.05 take 1.0 to 0, and the twenty-first stays at 0.
        QTest::newRow("wheel stops at 0") << QString(21, 'v') << 0.0 << true;
        QTest::newRow("wheel up after down") << "DDw" << 0.85 << true;
        QTest::newRow("mute button unmutes") << "b" << 1.0 << false;
        QTest::newRow("button and M share the state") << "bM" << 1.0 << true;
        // b turns the sound on, D gives 0.9 and v gives 0.85; changing the volume leaves the sound
        // on.
        QTest::newRow("volume change keeps sound on") << "bDv" << 0.85 << false;
    }
    void sound_controls() {
        QFETCH(QString, inputs);
        QFETCH(double, volume);
        QFETCH(bool, muted);
        VideoPlayer player(clip("mp4"));
        apply_sound_inputs(player, inputs);
        // The volume is a float changed in repeated 0.1 and 0.05 steps, so rounding builds up; the
        // check allows 1e-4 and prints the actual value when it fails.
        QVERIFY2(qAbs(player._audio->volume() - volume) < 1e-4,
                 qPrintable(QString("volume %1").arg(player._audio->volume())));
        QCOMPARE(player._audio->isMuted(), muted);
    }

    void mute_button_shows_the_state_it_set() {
        VideoPlayer player(clip("mp4"));
        QPushButton* mute = player._mute_btn;
        QVERIFY(mute);
        // The button uses WC_MUTE_STYLE while muted and WC_BTN_STYLE while the sound is on; only
        // its own clicks change that style.
        QCOMPARE(mute->styleSheet(), WC_MUTE_STYLE);
        mute->click();
        QVERIFY(!player._audio->isMuted());
        QCOMPARE(mute->styleSheet(), WC_BTN_STYLE);
        mute->click();
        QVERIFY(player._audio->isMuted());
        QCOMPARE(mute->styleSheet(), WC_MUTE_STYLE);
        // M flips only the sound; the button keeps its look.
        QTest::keyClick(&player, Qt::Key_M);
        QVERIFY(!player._audio->isMuted());
        QCOMPARE(mute->styleSheet(), WC_MUTE_STYLE);
    }

    // --- Mouse and keys ----------------------------------------------------------

    void left_press_pauses_only_away_from_the_frame_data() {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<bool>("pauses");
        // The window is 560 x 560 (70% of the 800 x 800 offscreen screen).
        QTest::newRow("middle") << QPoint(280, 280) << true;
        // The top strip covers y up to 50 inclusive: a press there starts a move, and at y 51 it
        // pauses.
        QTest::newRow("just below the top strip") << QPoint(280, 51) << true;
        QTest::newRow("top strip moves instead") << QPoint(280, 30) << false;
        QTest::newRow("y 50 is still the strip") << QPoint(280, 50) << false;
        // x = 10 and y = 550, which is 10 px from the bottom, are near the edges, so a press there
        // starts a resize instead.
        QTest::newRow("left edge resizes instead") << QPoint(10, 280) << false;
        QTest::newRow("bottom edge resizes instead") << QPoint(280, 550) << false;
    }
    void left_press_pauses_only_away_from_the_frame() {
        QFETCH(QPoint, pos);
        QFETCH(bool, pauses);
        VideoPlayer player(clip("webm"));
        player.show();
        QVERIFY(QTest::qWaitForWindowExposed(&player));
        QCOMPARE(player.size(), QSize(560, 560));
        QTRY_VERIFY_WITH_TIMEOUT(is_playing(player._player), PLAY_TIMEOUT_MS);
        // The decision is made on the press: either the playback pauses or a manual move or resize
        // starts, never both.
        QTest::mousePress(&player, Qt::LeftButton, {}, pos);
        QCOMPARE(player._paused, pauses);
        QCOMPARE(player.manual_move_running() || player.manual_resize_running(), !pauses);
        // Releasing the button must end any move or resize it started.
        QTest::mouseRelease(&player, Qt::LeftButton, {}, pos);
        QCOMPARE(player._player->playbackState(),
                 pauses ? QMediaPlayer::PausedState : QMediaPlayer::PlayingState);
        QVERIFY(!player.manual_move_running() && !player.manual_resize_running());
    }

    void second_click_resumes() {
        VideoPlayer player(clip("webm"));
        player.show();
        QVERIFY(QTest::qWaitForWindowExposed(&player));
        QTRY_VERIFY_WITH_TIMEOUT(is_playing(player._player), PLAY_TIMEOUT_MS);
        // A click in the middle pauses, and the first menu entry changes from "Pause" to "Resume".
        QTest::mouseClick(&player, Qt::LeftButton, {}, {280, 280});
        QVERIFY(player._paused);
        QCOMPARE(player.menu_texts().first(), QString("Resume"));
        QTest::qWait(100);  // the pipeline settles in its paused state
        const qint64 paused_at = player._player->position();
        QTest::qWait(300);
        // Over 300 ms the position may drift by less than 30 ms, which shows that playback is
        // really frozen.
        QVERIFY(qAbs(player._player->position() - paused_at) < 30);
        QTest::mouseClick(&player, Qt::LeftButton, {}, {300, 300});
        QVERIFY(!player._paused);
        QCOMPARE(player.menu_texts().first(), QString("Pause"));
        // After the second click the position must move at least 150 ms past the point where it
        // paused.
        QTRY_VERIFY_WITH_TIMEOUT(player._player->position() >= paused_at + 150, PLAY_TIMEOUT_MS);
    }

    void space_pauses_and_resumes() {
        VideoPlayer player(clip("mov"));
        QTRY_VERIFY_WITH_TIMEOUT(is_playing(player._player), PLAY_TIMEOUT_MS);
        // The state changes during the key press itself, with no waiting for the backend.
        QTest::keyClick(&player, Qt::Key_Space);
        QVERIFY(player._paused);
        QCOMPARE(player._player->playbackState(), QMediaPlayer::PausedState);
        QTest::keyClick(&player, Qt::Key_Space);
        QVERIFY(!player._paused);
        QCOMPARE(player._player->playbackState(), QMediaPlayer::PlayingState);
    }

    void double_click_switches_full_screen() {
        VideoPlayer player(clip("webm"));
        player.show();
        QVERIFY(QTest::qWaitForWindowExposed(&player));
        // A double-click in the middle enters full screen; F toggles it off again.
        QTest::mouseDClick(&player, Qt::LeftButton, {}, {280, 280});
        QVERIFY(player._is_fullscreen);
        QVERIFY(player.isFullScreen());
        QTest::keyClick(&player, Qt::Key_F);
        QVERIFY(!player._is_fullscreen);
        QVERIFY(!player.isFullScreen());
    }

    void escape_leaves_full_screen_then_closes() {
        // The player is on the heap because closing deletes it; the QPointer turns null once the
        // deletion has happened.
        auto* player = new VideoPlayer(clip("webm"));
        QPointer<VideoPlayer> guard(player);
        QSignalSpy closed(player, &VideoPlayer::closed);
        player->show();
        QVERIFY(QTest::qWaitForWindowExposed(player));
        // A shown player registers itself in ResizeMixin::_all_viewers.
        QVERIFY(ResizeMixin::_all_viewers().contains(player));
        QTest::keyClick(player, Qt::Key_F);
        QVERIFY(player->_is_fullscreen);
        // The first Escape only leaves full screen. The second Escape closes the window: it emits
        // closed once, stops playback and unregisters the player, and the deletion follows later.
        QTest::keyClick(player, Qt::Key_Escape);
        QVERIFY(!player->_is_fullscreen);
        QVERIFY(!player->isFullScreen());
        QCOMPARE(closed.count(), 0);
        QVERIFY(player->isVisible());
        QTest::keyClick(player, Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(player->_player->playbackState(), QMediaPlayer::StoppedState);
        QVERIFY(!ResizeMixin::_all_viewers().contains(player));
        QTRY_VERIFY(guard.isNull());  // destroyed after closing
    }

    // --- Dropping files ----------------------------------------------------------

    void dropping_a_picture_turns_the_player_into_a_grid() {
        // Records log messages so the conversion steps can be checked in order at the end.
        LogCapture log;
        auto* player = new VideoPlayer(clip("webm"));
        QPointer<VideoPlayer> guard(player);
        QMediaPlayer* media = player->_player;
        QSignalSpy closed(player, &VideoPlayer::closed);
        player->show();
        QVERIFY(QTest::qWaitForWindowExposed(player));
        // The geometry is set by hand so the test can check that the grid takes over this exact
        // position and size.
        player->setGeometry(60, 40, 500, 400);
        const QRect geometry = player->geometry();
        QTRY_VERIFY_WITH_TIMEOUT(is_playing(media), PLAY_TIMEOUT_MS);

        // Files that are not media are ignored.
        QVERIFY(send_drop(player, {mixed("notes.txt"), dir.filePath("missing.png")}));
        QTest::qWait(100);
        QVERIFY(!guard.isNull());
        QVERIFY(is_playing(media));
        QVERIFY(open_grids().isEmpty());

        QElapsedTimer since_drop;
        since_drop.start();
        // A picture triggers the conversion. Playback stops and the window hides during the drop,
        // before any grid exists, and the player is then deleted without emitting closed.
        QVERIFY(send_drop(player, {picture}));
        QCOMPARE(media->playbackState(), QMediaPlayer::StoppedState);  // at once
        QVERIFY(!player->isVisible());
        QVERIFY(open_grids().isEmpty());
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(closed.count(), 0);
        QVERIFY(!ResizeMixin::_all_viewers().contains(static_cast<QWidget*>(player)));

        // The grid is created later than the drop, at least 50 ms afterwards, and only after the
        // player is gone.
        QTRY_COMPARE(open_grids().size(), 1);
        QVERIFY(since_drop.elapsed() >= 50);
        GridView* grid = open_grids().first();
        // The grid lists the playing video first and then the dropped files.
        QCOMPARE(grid->file_paths, (QStringList{clip("webm"), picture}));
        QCOMPARE(grid->geometry(), geometry);
        QVERIFY(grid->isVisible());
        QVERIFY(ResizeMixin::_all_viewers().contains(grid));

        const QStringList expected = {"VIDEO CONVERT_TO_GRID: 2 files", "VIDEO CONVERT_TO_GRID: hiding window",
                                      "VIDEO CONVERT_TO_GRID: window hidden, scheduling delete",
                                      "VIDEO CONVERT_TO_GRID: creating grid (deferred)",
                                      "VIDEO CONVERT_TO_GRID: grid shown"};
        // indexOf finds each line's first occurrence, and each must come after the previous one. A
        // missing line gives -1, which is never greater than the starting value of -1, so it fails
        // too.
        qsizetype previous = -1;
        for (const QString& line : expected) {
            const qsizetype at = log.messages().indexOf(line);
            QVERIFY2(at > previous, qPrintable("missing or out of order: " + line));
            previous = at;
        }
        delete grid;
    }

    void convert_to_grid_counts_the_current_video_and_the_new_files() {
        LogCapture log;
        const QStringList list = all_clips();
        auto* player = new VideoPlayer(list[2], list);
        QPointer<VideoPlayer> guard(player);
        player->show();
        // Called directly with list[2], the mkv clip, playing: the count is the current video plus
        // the two new files. The rest of the player's list is left out, even though list[0] is in
        // it.
        player->_convert_to_grid({picture, list[0]});
        QVERIFY(log.contains("VIDEO CONVERT_TO_GRID: 3 files"));
        QTRY_COMPARE(open_grids().size(), 1);
        QVERIFY(guard.isNull());
        QCOMPARE(open_grids().first()->file_paths, (QStringList{list[2], picture, list[0]}));
        delete open_grids().first();
    }

    // --- Where others play videos --------------------------------------------------

    void grid_video_cell_plays_silently_and_loops() {
        // The mp4 clip has a sound track, so a volume of 0 shows that the cell itself keeps the
        // video silent.
        GridView grid({clip("mp4")});
        grid.show();
        QCOMPARE(grid._cells.size(), size_t(1));
        GridCell* cell = grid._cells.front();
        // media_parts reaches the player and audio output inside the cell's _media.
        QMediaPlayer* player = media_parts::player(cell->_media);
        QAudioOutput* audio = media_parts::audio(cell->_media);
        QVERIFY(player);
        QVERIFY(audio);
        QCOMPARE(audio->volume(), 0.0f);
        QSignalSpy statuses(player, &QMediaPlayer::mediaStatusChanged);
        QVERIFY(ends_then_restarts(player, statuses));
        QCOMPARE(audio->volume(), 0.0f);
    }

    void quick_host_opens_a_looping_muted_player() {
        QuickHost host;
        // Opening one file adds one viewer to _viewers, here a VideoPlayer that loops and is muted
        // at full volume.
        host._open_single(clip("avi"));
        QCOMPARE(host._viewers.size(), 1);
        auto* player = qobject_cast<VideoPlayer*>(host._viewers.first().data());
        QVERIFY(player);
        QVERIFY(player->isVisible());
        QVERIFY(player->_loop);
        QVERIFY(player->_audio->isMuted());
        QCOMPARE(player->_audio->volume(), 1.0f);
        QStringList folder = all_clips();
        // Plain sorting matches natural order here because the clip names differ only in their
        // suffix.
        folder.sort();  // the folder's videos, in natural order of their names
        QCOMPARE(player->_file_list, folder);
        QCOMPARE(player->current_file(), clip("avi"));
        QSignalSpy statuses(player->_player, &QMediaPlayer::mediaStatusChanged);
        QVERIFY(ends_then_restarts(player->_player, statuses));

        QPointer<VideoPlayer> guard(player);
        // Closing removes the player from the host's list at once; the deletion follows later.
        player->close();
        QVERIFY(host._viewers.isEmpty());
        QTRY_VERIFY(guard.isNull());
    }
};

// QTEST_MAIN creates the application and runs the private slots in the order they are declared.
// The moc include is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestVideoPlayer)
#include "tst_video_player.moc"
