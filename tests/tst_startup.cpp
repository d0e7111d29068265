// Start-up: the command line, the log, the fast path and quitting. Most cases
// run the real program and read the log it writes.

#include "skava/image_viewer.h"
#include "skava/log.h"
#include "skava/main.h"
#include "skava/quick_host.h"
#include "support/fixtures.h"
#include "support/x_server.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace skava;

namespace {

// Path of the built viewer, fixed at compile time by VELMO_VIEWER_BIN; each run starts it, and the
// fast-path test expects it, regex-escaped, as the first entry of the "--- Launch:" line.
const QString PROGRAM = QStringLiteral(VELMO_VIEWER_BIN);

// One run of the program with its own temporary folder (and so its own log).
struct Run {
    // Handed to the program as TMPDIR, so each Run reads a log no other run writes. Members are
    // destroyed in reverse order, so the process below goes before this folder does.
    QTemporaryDir tmp;
    QProcess process;

    // The test expects the program to write its log under this name in whatever folder TMPDIR
    // names.
    QString log_path() const { return tmp.filePath("velmo_viewer.log"); }
    // Reads the whole file again on every call, so each check sees all that the program has
    // written so far, including the lines of earlier starts in the same folder.
    QString log() const { return QString::fromUtf8(fixtures::read_bytes(log_path())); }

    // An empty env stands for "none given", so the system environment is used. TMPDIR is
    // overwritten even in a caller's env, so the log always lands in this Run's folder.
    // QT_QPA_PLATFORM defaults to offscreen so no display is needed, but a caller's choice (xcb
    // for the Xvfb tests) is kept.
    void start(const QStringList& arguments, const QString& working_dir, QProcessEnvironment env = {}) {
        if (env.isEmpty())
            env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmp.path());
        if (!env.contains("QT_QPA_PLATFORM"))
            env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(working_dir);
        process.start(PROGRAM, arguments);
    }

    // Waits until the log holds the text (or the process ended).
    bool wait_for_log(const QString& text, int timeout_ms = 15000) {
        QElapsedTimer timer;
        timer.start();
        // Polls until the text appears, the process ends or the timeout passes. With the default
        // 15000 ms and a program that keeps running without the text, this makes roughly 300
        // rounds of 50 ms and then returns false.
        while (timer.elapsed() < timeout_ms) {
            if (log().contains(text))
                return true;
            // Once the process has ended the log can no longer change, so one last read decides.
            // The program may have written its final lines after the check above.
            if (process.state() == QProcess::NotRunning)
                return log().contains(text);
            // Serves as a 50 ms pause that returns early if the process ends, so the next round
            // sees NotRunning at once.
            process.waitForFinished(50);
        }
        return false;
    }

    // Kills a program that is still running, so no viewer outlives its test, and waits for it to
    // end. The body runs before the members are destroyed, so the process is gone before tmp
    // removes its folder.
    ~Run() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// The direct lines and records of the last start in a log.
QStringList last_start(const QString& log) {
    // Takes the text from the last "--- Launch: " marker onwards, so lines from earlier starts
    // appended to the same log are ignored.
    const qsizetype launch = log.lastIndexOf("--- Launch: ");
    return log.mid(launch).split('\n');
}

}  // namespace

// Most cases start the real viewer as a child process. The quick-host cases run a QuickHost inside
// this process and drive its event loop directly.
class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // dir holds the fixtures made once in initTestCase and is the working directory of every run,
    // so bare names like "a.png" resolve inside it.
    QString file(const QString& name) const { return dir.filePath(name); }

private slots:
    void initTestCase() {
        QVERIFY(fixtures::save_image(fixtures::ramp_image(64, 48), file("a.png")));
        QVERIFY(fixtures::save_image(fixtures::ramp_image(32, 32), file("b.jpg")));
        // The names with one blank and with two blanks feed the rows that split a path at a blank.
        // folder.jpg is a directory whose name only looks like a picture.
        QVERIFY(fixtures::save_image(fixtures::ramp_image(16, 16), file("my photo.png")));
        QVERIFY(fixtures::save_image(fixtures::ramp_image(16, 16), file("two  blanks.png")));
        QVERIFY(fixtures::write_bytes(file("notes.txt"), "text"));
        QVERIFY(QDir().mkpath(file("folder.jpg")));
    }

    void command_line_rule_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("accepted");
        const QString a = file("a.png"), b = file("b.jpg");
        // The rows expect this: only existing media files are accepted, in the given order and
        // with repeats kept. Two pieces such as ".../my" and "photo.png" are joined with one blank
        // into "my photo.png". Joining "two" and "blanks.png" gives "two blanks.png", which does
        // not exist, so nothing is accepted. When any argument is accepted on its own, no join is
        // tried.
        QTest::newRow("one file") << QStringList{a} << QStringList{a};
        QTest::newRow("order kept, repeats kept") << QStringList{b, a, b} << QStringList{b, a, b};
        QTest::newRow("others skipped") << QStringList{file("notes.txt"), a, file("missing.png")} << QStringList{a};
        QTest::newRow("split path joined") << QStringList{file("my"), "photo.png"} << QStringList{file("my photo.png")};
        QTest::newRow("two blanks not recovered")
            << QStringList{file("two"), "blanks.png"} << QStringList{};
        QTest::newRow("no join when one is accepted")
            << QStringList{file("my"), "photo.png", a} << QStringList{a};
        QTest::newRow("folder named like a picture") << QStringList{file("folder.jpg")} << QStringList{};
        QTest::newRow("not media") << QStringList{file("notes.txt")} << QStringList{};
        QTest::newRow("nothing") << QStringList{} << QStringList{};
    }
    void command_line_rule() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, accepted);
        // Calls parse_cli_files in-process; no program is started for this rule.
        QCOMPARE(parse_cli_files(arguments), accepted);
    }

    void fast_path_writes_its_lines_in_order() {
        Run run;
        run.start({"a.png"}, dir.path());
        QVERIFY(run.wait_for_log("TIMING: viewer shown at "));
        const QStringList lines = last_start(run.log());
        // The TIMING values are expected with exactly three decimals. The two decoder lines carry
        // a time-of-day prefix and the logger name in the shape format_record gives (see
        // records_have_time_level_and_logger). "(64x48)" is the size of a.png.
        const QStringList expected = {
            QString("^--- Launch: \\['%1', 'a\\.png'\\]$").arg(QRegularExpression::escape(PROGRAM)),
            "^TIMING: imports done at \\d+\\.\\d{3}s$",
            "^cli_files: \\['a\\.png'\\]$",
            "^TIMING: cli parse at \\d+\\.\\d{3}s$",
            "^FAST PATH: Opening viewer for: \\['a\\.png'\\]$",
            "^TIMING: pre-viewer at \\d+\\.\\d{3}s$",
            "^\\d\\d:\\d\\d:\\d\\d DEBUG velmo_viewer: TIMING: image decoder ready in \\d+\\.\\d{3}s$",
            "^\\d\\d:\\d\\d:\\d\\d DEBUG velmo_viewer: TIMING: image decode took \\d+\\.\\d{3}s \\(64x48\\)$",
            "^TIMING: viewer shown at \\d+\\.\\d{3}s$",
        };
        // Qt may add warnings of its own in between; our lines keep their order.
        qsizetype at = 0;
        // at only moves forward. Lines that do not match are skipped, and after a match it steps
        // past that line, so one line cannot satisfy two patterns and the patterns must appear in
        // this order. For example, [Launch, a Qt warning, imports…] still passes, because the
        // warning is skipped while looking for the imports line.
        for (const QString& pattern : expected) {
            const QRegularExpression re(pattern);
            while (at < lines.size() && !re.match(lines[at]).hasMatch())
                ++at;
            QVERIFY2(at < lines.size(), qPrintable("missing in order: " + pattern + "\n" + lines.join('\n')));
            ++at;
        }
        // Checks the whole file, not last_start, because this Run's fresh folder holds exactly one
        // start, so the log must begin with that start's empty line.
        QVERIFY(run.log().startsWith("\n--- Launch: "));  // an empty line opens every start
    }

    void joined_path_opens_end_to_end() {
        Run run;
        run.start({"my", "photo.png"}, dir.path());
        QVERIFY(run.wait_for_log("TIMING: viewer shown at "));
        // The program is given "my" and "photo.png" as two arguments; the log must show them
        // joined. "(16x16)" is the size of my photo.png, so the joined file was really decoded.
        QVERIFY(run.log().contains("cli_files: ['my photo.png']\n"));
        QVERIFY(run.log().contains("(16x16)"));
    }

    // A JPEG on the command line starts decoding before the window exists;
    // broken ones then fall back to the normal load, which shows the error.
    void jpeg_on_the_command_line_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("logged");
        // cut.jpg and magic.jpg are made below from large.jpg's bytes. For those two rows only the
        // "viewer shown" line is awaited, since no decode size is expected.
        QTest::newRow("large") << "large.jpg" << "(4000x3000)";
        QTest::newRow("cut short") << "cut.jpg" << "TIMING: viewer shown at ";
        QTest::newRow("only the magic") << "magic.jpg" << "TIMING: viewer shown at ";
    }
    void jpeg_on_the_command_line() {
        QFETCH(QString, name);
        QFETCH(QString, logged);
        // The three JPEGs are made on the first row and reused by the later rows and by
        // only_a_video_loads_the_media_code. The existence of large.jpg stands for all three.
        if (!QFileInfo::exists(file("large.jpg"))) {
            QVERIFY(fixtures::save_image(fixtures::ramp_image(4000, 3000), file("large.jpg")));
            const QByteArray whole = fixtures::read_bytes(file("large.jpg"));
            // Keeps the first third of the bytes; a 900000-byte file would leave 300000.
            QVERIFY(fixtures::write_bytes(file("cut.jpg"), whole.left(whole.size() / 3)));
            QVERIFY(fixtures::write_bytes(file("magic.jpg"), "\xff\xd8\xff"));
        }
        Run run;
        run.start({name}, dir.path());
        QVERIFY(run.wait_for_log(logged));
        // waitForFinished returns false while the process is still running after a second, so
        // neither a crash nor a quit happened.
        QVERIFY(!run.process.waitForFinished(1000));  // still running, the picture or the error on show
        QVERIFY(!run.log().contains("CRASH"));
    }

    // Showing pictures loads no video code: neither Qt Multimedia nor our
    // media library is mapped into the process; the first video loads both.
    void only_a_video_loads_the_media_code_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("media_loaded");
        QTest::newRow("a picture") << QStringList{"large.jpg"} << false;
        // Two arguments open a grid, which must load no media code either.
        QTest::newRow("a grid of pictures") << QStringList{"large.jpg", "large.jpg"} << false;
        QTest::newRow("a video") << QStringList{"clip.mp4"} << true;
    }
    void only_a_video_loads_the_media_code() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, media_loaded);
        if (!QFileInfo::exists(file("large.jpg")))
            QVERIFY(fixtures::save_image(fixtures::ramp_image(4000, 3000), file("large.jpg")));
        if (!QFileInfo::exists(file("clip.mp4"))) {
            if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
                QSKIP("ffmpeg is needed");
            QProcess ffmpeg;
            // Makes a one-second 64x48 test-pattern clip at 10 frames per second. It is made only
            // once, and a_video_without_the_media_library_ends_the_start also needs it.
            ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48:r=10", "-t", "1",
                                    "-pix_fmt", "yuv420p", file("clip.mp4")});
            QVERIFY(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0);
        }
        Run run;
        run.start(arguments, dir.path());
        QVERIFY(run.wait_for_log("TIMING: viewer shown at "));
        // /proc/<pid>/maps lists the files mapped into the running process on Linux. It is read
        // only after the viewer is shown, so the code for the shown file is already in.
        const QString maps = QString::fromUtf8(fixtures::read_bytes(QString("/proc/%1/maps").arg(run.process.processId())));
        // Proves that the maps file was read at all. Without this check, an empty read would make
        // the two "false" rows pass without testing anything.
        QVERIFY(maps.contains("libQt6Widgets"));
        QCOMPARE(maps.contains("libQt6Multimedia"), media_loaded);
        QCOMPARE(maps.contains("libvelmo-media"), media_loaded);
    }

    // A program without its media library (a broken installation) says so
    // in its log and ends instead of waiting with nothing on screen.
    void a_video_without_the_media_library_ends_the_start() {
        if (!QFileInfo::exists(file("clip.mp4")))
            QSKIP("needs the clip of only_a_video_loads_the_media_code");
        // The copy sits alone in a fresh folder, away from whatever sits beside the built program.
        // The test expects it then fails to load the media library.
        QTemporaryDir alone;
        const QString copy = alone.filePath("velmo-viewer");
        QVERIFY(QFile::copy(PROGRAM, copy));
        Run run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The environment is set by hand because start() would launch PROGRAM, not the copy.
        // TMPDIR still points at run.tmp, so run.log() reads this copy's log.
        env.insert("TMPDIR", run.tmp.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        run.process.setProcessEnvironment(env);
        run.process.setWorkingDirectory(dir.path());
        run.process.start(copy, {"clip.mp4"});
        // The copy must end by itself within 15 s and with exit code 0, not hang or crash.
        QVERIFY(run.process.waitForFinished(15000));
        QCOMPARE(run.process.exitCode(), 0);
        QVERIFY(run.log().contains("MEDIA: videos cannot play, the media library did not load: "));
        QVERIFY(!run.log().contains("CRASH"));
    }

    void without_files_the_launcher_path_runs() {
        Run run;
        run.start({}, dir.path());
        QVERIFY(run.wait_for_log("Showing launcher"));
        QVERIFY(run.log().contains("cli_files: []\n"));
        QVERIFY(!run.log().contains("FAST PATH"));
        // The launcher must still be up after its log line, not end for lack of files.
        QCOMPARE(run.process.state(), QProcess::Running);
    }

    void each_start_appends_to_the_log() {
        Run run;
        run.start({"a.png"}, dir.path());
        QVERIFY(run.wait_for_log("TIMING: viewer shown at "));
        // A QProcess cannot be started again while it runs, so the first program is killed and
        // reaped first. Both starts share run.tmp, so the second appends to the same log, and the
        // first start's "(64x48)" must still be there.
        run.process.kill();
        run.process.waitForFinished();
        run.start({"b.jpg"}, dir.path());
        QVERIFY(run.wait_for_log("(32x32)"));
        QCOMPARE(run.log().count("--- Launch: "), 2);
        QVERIFY(run.log().contains("(64x48)"));
    }

    void log_is_private_to_the_user() {
        Run run;
        run.start({"a.png"}, dir.path());
        QVERIFY(run.wait_for_log("TIMING: viewer shown at "));
        // The 0x0077 mask keeps only the group and other bits of QFileDevice::Permissions, so the
        // compare requires that none of them is set.
        QCOMPARE(QFile(run.log_path()).permissions() & 0x0077, QFileDevice::Permissions());
    }

    void log_link_planted_in_tmp_is_not_followed() {
        Run run;
        const QString victim = file("victim.txt");
        QVERIFY(fixtures::write_bytes(victim, "precious"));
        // The link is planted at the log's own path before the program starts, in the folder that
        // serves as its TMPDIR.
        QVERIFY(QFile::link(victim, run.log_path()));
        run.start({"a.png"}, dir.path());
        // The program must keep running for 1.5 s even though it cannot log, and the link's target
        // must keep its bytes.
        QVERIFY(!run.process.waitForFinished(1500));  // runs on, without a log
        QCOMPARE(fixtures::read_bytes(victim), QByteArray("precious"));
    }

    void unusable_settings_folder_does_not_stop_the_start() {
        Run run;
        const QString home_file = file("home-is-a-file");
        QVERIFY(fixtures::write_bytes(home_file, "x"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME names a plain file, so no settings folder can be made under it. The test expects
        // the viewer to show anyway and keep running.
        env.insert("HOME", home_file);
        run.start({"a.png"}, dir.path(), env);
        QVERIFY(run.wait_for_log("TIMING: viewer shown at "));
        QCOMPARE(run.process.state(), QProcess::Running);
    }

    // A video surface is a native window of its own; the grab handle must stay
    // above it, or it can be neither seen nor dragged. X lists a window's
    // children top-most first.
    void grab_handle_stays_above_the_video_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("video player") << QStringList{"red.mp4"};
        QTest::newRow("grid of videos") << QStringList{"red.mp4", "red.mp4"};
    }
    void grab_handle_stays_above_the_video() {
        QFETCH(QStringList, arguments);
        for (const char* tool : {"Xvfb", "xwininfo", "ffmpeg"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP("Xvfb, xwininfo and ffmpeg are needed");
        const QString video = file("red.mp4");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=320x180:r=25", "-t", "3",
                                "-c:v", "libx264", "-pix_fmt", "yuv420p", video});
        QVERIFY(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0);

        x_server::Xvfb xvfb;
        QVERIFY(xvfb.start());
        Run run;
        QProcessEnvironment env = xvfb.environment();
        // Uses the Xvfb display instead of offscreen, so the windows are real X windows that
        // xwininfo can list.
        env.insert("QT_QPA_PLATFORM", "xcb");
        run.start(arguments, dir.path(), env);
        QVERIFY(run.wait_for_log("TIMING: viewer shown at "));

        // The handle is the window's only 28x28 child at (12, 6); whatever is
        // listed before it covers it.
        const QRegularExpression child("^\\s+(0x[0-9a-f]+) .*\\s(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)\\s");
        // Starts as a text that fails the final compare, so a handle never found fails the test.
        QString covering = "no window of its own for the handle";
        QElapsedTimer waited;
        waited.start();
        // Gives the player time to make its surface (the first frames) before judging.
        while (waited.elapsed() < 4000 || (covering != "nothing" && waited.elapsed() < 15000)) {
            QTest::qWait(200);
            QProcess xwininfo;
            xwininfo.setProcessEnvironment(env);
            xwininfo.start("xwininfo", {"-root", "-tree"});
            QVERIFY(xwininfo.waitForFinished(5000));
            const QStringList lines = QString::fromLatin1(xwininfo.readAllStandardOutput()).split('\n');
            // The handle is found by its geometry alone: 28x28 at +12+6.
            const qsizetype handle = lines.indexOf(QRegularExpression(".*\\s28x28\\+12\\+6\\s.*"));
            if (handle < 0)
                continue;
            covering = "nothing";
            // The column of "0x" gives a window's depth in the tree. The loop walks up through the
            // lines directly above with the same indent, which are the siblings listed above the
            // handle.
            const int indent = int(lines[handle].indexOf("0x"));
            for (qsizetype i = handle - 1; i >= 0 && lines[i].indexOf("0x") == indent; --i) {
                const QRegularExpressionMatch m = child.match(lines[i]);
                // An unmatched line gives empty captures, which read as 0; the rectangle is only
                // used when the match succeeded.
                const QRect sibling(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
                // Since i counts down, the last assignment is the intersecting sibling listed
                // highest, which is the top-most one.
                if (m.hasMatch() && sibling.intersects(QRect(12, 6, 28, 28)))
                    covering = lines[i].trimmed();
            }
        }
        QCOMPARE(covering, QString("nothing"));
    }

    void process_ends_when_its_only_viewer_closes() {
        // A real X server, so a key can be sent to the window from outside.
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("Xvfb and xdotool are needed");
        x_server::Xvfb xvfb;
        QVERIFY(xvfb.start());

        Run run;
        QProcessEnvironment env = xvfb.environment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        run.start({"a.png"}, dir.path(), env);
        QVERIFY(run.wait_for_log("TIMING: viewer shown at "));

        QProcess xdotool;
        xdotool.setProcessEnvironment(env);
        QString window;
        // Tries up to 100 times, 100 ms apart, because the window may not be mapped yet. An empty
        // first output line means no visible window of this pid was found.
        for (int attempt = 0; attempt < 100 && window.isEmpty(); ++attempt) {
            xdotool.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(run.process.processId())});
            xdotool.waitForFinished(5000);
            window = QString::fromLatin1(xdotool.readAllStandardOutput()).split('\n').first().trimmed();
            if (window.isEmpty())
                QTest::qWait(100);
        }
        QVERIFY(!window.isEmpty());
        // Escape is sent to the viewer window from outside the process. The test expects the
        // process to end normally, with exit code 0, within 10 s.
        xdotool.start("xdotool", {"key", "--window", window, "Escape"});
        xdotool.waitForFinished(5000);

        QVERIFY(run.process.waitForFinished(10000));
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), 0);
    }

    // In-process: the quick host's own quit rule, apart from Qt's rule that
    // quits when the last visible window closes.
    void init() { QGuiApplication::setQuitOnLastWindowClosed(false); }
    // init and cleanup run around every test function. cleanup restores Qt's default after init
    // turned it off, so only the host's own rule can end the loops below.
    void cleanup() { QGuiApplication::setQuitOnLastWindowClosed(true); }

    void quick_host_quits_after_its_last_viewer() {
        QuickHost host;
        host._open_single(file("a.png"));
        QCOMPARE(host._viewers.size(), 1);
        // Posted with a delay of 0, so the close happens inside exec(). The 3000 ms exit(7) ends a
        // loop that the host never quits.
        QTimer::singleShot(0, &host, [&] { host._viewers.first()->close(); });
        QTimer::singleShot(3000, qApp, [] { QCoreApplication::exit(7); });  // the rule failed
        QElapsedTimer timer;
        timer.start();
        // exec() returns 0 only if the host ended the loop itself. The timer then requires that at
        // least 450 ms pass after the close before it does so.
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(timer.elapsed() >= 450);
        QVERIFY(host._viewers.isEmpty());
    }

    void untracked_viewer_keeps_the_application_alive() {
        QuickHost host;
        host._open_single(file("a.png"));
        auto* untracked = new ImageViewer(file("b.jpg"));  // like a merged grid
        QTimer::singleShot(0, &host, [&] { host._viewers.first()->close(); });
        // The 1200 ms exit code 7 must be the one that ends the loop. The host must not quit while
        // a viewer it does not track is still open.
        QTimer::singleShot(1200, qApp, [] { QCoreApplication::exit(7); });
        QCOMPARE(QCoreApplication::exec(), 7);
        delete untracked;
    }

    void destroyed_window_leaves_the_host_without_quitting() {
        QuickHost host;
        host._open_single(file("a.png"));
        // Deletes the window directly, not through close(). Its entry must leave _viewers at once.
        // No event loop runs here.
        delete host._viewers.first().data();
        QVERIFY(host._viewers.isEmpty());
    }

    void crash_entry_has_message_trace_and_blank_line() {
        QVERIFY(setup_log());
        // The log is set up, written to and shut down in-process, and then read from
        // log_file_path().
        write_crash("boom");
        shutdown_log();
        const QString log = QString::fromUtf8(fixtures::read_bytes(log_file_path()));
        const qsizetype at = log.lastIndexOf("CRASH: boom\n");
        QVERIFY(at >= 0);
        // after[0] is the "CRASH: boom" line, and after[1] must hold trace text. The log must end
        // in "\n\n", so a blank line closes the entry.
        const QStringList after = log.mid(at).split('\n');
        QVERIFY(after.size() >= 4);
        QVERIFY(!after[1].isEmpty());  // the trace
        QVERIFY(log.endsWith("\n\n"));
    }

    void records_have_time_level_and_logger() {
        const QRegularExpression form("^\\d\\d:\\d\\d:\\d\\d (DEBUG|INFO|WARNING|ERROR) velmo_viewer: msg$");
        for (QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg})
            QVERIFY(form.match(format_record(type, "velmo_viewer", "msg")).hasMatch());
        // QtCriticalMsg must be shown as ERROR.
        QVERIFY(format_record(QtCriticalMsg, "velmo_viewer", "x").contains(" ERROR "));
    }
};

// QTEST_MAIN creates an application object, which the in-process QuickHost and ImageViewer cases
// need.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
