// The boss key: hiding every registered window and bringing back exactly
// those that were showing, the launcher's Ctrl+` shortcut, and the tray icon.
// The tray needs a real X server with a tray host: that part runs this same
// program again on Xvfb (see tray_under_a_tray_host).

#include "skava/boss_key.h"
#include "skava/launcher.h"
#include "support/x_server.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QtTest>

#include <memory>
#include <vector>

using namespace skava;

namespace {

// Set in the environment of the copy of this program that runs on Xvfb.
const char* const TRAY_RUN_VARIABLE = "VELMO_BOSS_KEY_TRAY_RUN";

// Records the order in which watched windows receive show events.
class ShowRecorder : public QObject {
public:
    // Each watched window is appended once per Show event, so a window shown twice appears twice.
    // Tests compare the whole list, which checks both which windows were shown and in what order.
    QList<QObject*> shown;

    // Shows that happen before this call are not recorded, so tests start watching just before the
    // hide and show they check.
    void watch(QWidget* window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            shown.append(watched);
        // Returning false lets the event go on to the window, so watching changes nothing about
        // how it is shown.
        return false;
    }
};

// Plain top-level windows, destroyed with the test.
struct Windows {
    // The windows are owned here, so each test's windows are deleted when the test function
    // returns.
    std::vector<std::unique_ptr<QWidget>> owned;

    // A window made with visible false is never shown here; it stands for a window that exists but
    // was built hidden.
    QWidget* make(const QString& name, bool visible) {
        owned.push_back(std::make_unique<QWidget>());
        QWidget* window = owned.back().get();
        window->setObjectName(name);
        window->resize(200, 150);
        if (visible)
            window->show();
        return window;
    }
};

// Names of the windows visible at this moment, in the order given, so a comparison checks order as
// well as membership.
QStringList visible_names(const QList<QWidget*>& windows) {
    QStringList names;
    for (QWidget* window : windows)
        if (window->isVisible())
            names.append(window->objectName());
    return names;
}

// The texts of a menu's items, separators left out.
QStringList item_texts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts.append(action->text());
    return texts;
}

// First action whose text matches exactly, separators included; null when none does.
QAction* item(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Ctrl with the backquote key, sent to the given widget, so the test chooses which window receives
// it.
void press_boss_key(QWidget* receiver) { QTest::keyClick(receiver, Qt::Key_QuoteLeft, Qt::ControlModifier); }

}  // namespace

class TestBossKey : public QObject {
    Q_OBJECT

private slots:
    // Windows are hidden and closed throughout these tests; this keeps the application from
    // quitting when its last window closes.
    void init() { QGuiApplication::setQuitOnLastWindowClosed(false); }

    void hide_then_show_brings_back_exactly_the_visible_windows() {
        Windows windows;
        QWidget* shown = windows.make("shown", true);
        QWidget* hidden = windows.make("hidden", false);  // like a launcher built hidden
        QWidget* minimized = windows.make("minimized", false);
        // showMinimized makes the window visible, though minimized, so it counts among the windows
        // to bring back.
        minimized->showMinimized();
        BossKey boss;
        for (QWidget* window : {shown, hidden, minimized})
            boss.register_window(window);
        const QList<QWidget*> all = {shown, hidden, minimized};

        boss.hide_all();
        QVERIFY(boss.is_hidden());
        QCOMPARE(visible_names(all), QStringList());

        boss.show_all();
        QVERIFY(!boss.is_hidden());
        QCOMPARE(visible_names(all), QStringList({"shown", "minimized"}));

        // The saved states are gone: a second round sees the windows afresh.
        shown->hide();
        // At this hide only the minimized window is showing, so only it comes back; nothing
        // recorded by the first hide may bring back shown.
        boss.hide_all();
        boss.show_all();
        QCOMPARE(visible_names(all), QStringList({"minimized"}));
    }

    // A window registered after hide_all has no state saved by that hide, yet show_all still shows
    // it, and both windows stay registered.
    void window_registered_while_hidden_is_shown() {
        Windows windows;
        BossKey boss;
        boss.register_window(windows.make("first", true));
        boss.hide_all();
        QWidget* late = windows.make("late", false);  // no saved state
        boss.register_window(late);
        boss.show_all();
        QVERIFY(late->isVisible());
        QCOMPARE(boss.managed_windows().size(), 2);
    }

    // A registered window can disappear while hidden in two ways: closed with WA_DeleteOnClose, so
    // Qt deletes it later, or deleted directly. Both must leave the managed list, and show_all
    // must then work only on what is left.
    void window_gone_while_hidden_is_dropped_and_left_alone() {
        Windows windows;
        BossKey boss;
        QWidget* keep = windows.make("keep", true);
        auto* closing = new QWidget;
        closing->setAttribute(Qt::WA_DeleteOnClose);
        closing->show();
        auto* deleted = new QWidget;
        deleted->show();
        QPointer<QWidget> closing_guard(closing);
        for (QWidget* window : {keep, closing, deleted})
            boss.register_window(window);

        boss.hide_all();
        closing->close();
        // Deletion after close is deferred, so the test waits until the guard reads null before
        // checking the list.
        QTRY_VERIFY(closing_guard.isNull());
        delete deleted;
        // Both windows have left the list before show_all runs, so BossKey must notice their
        // destruction on its own.
        QCOMPARE(boss.managed_windows(), QList<QWidget*>({keep}));

        boss.show_all();  // must not touch the destroyed windows
        QVERIFY(keep->isVisible());
        QCOMPARE(boss.managed_windows(), QList<QWidget*>({keep}));
    }

    void unregistered_window_is_no_longer_managed() {
        Windows windows;
        BossKey boss;
        QWidget* stays = windows.make("stays", true);
        QWidget* leaves = windows.make("leaves", true);
        boss.register_window(stays);
        boss.register_window(leaves);
        boss.unregister_window(windows.make("stranger", true));  // ignored
        boss.hide_all();
        // Unregistered while hidden, this window is not brought back by show_all, even though it
        // was showing at the hide.
        boss.unregister_window(leaves);
        boss.show_all();
        QVERIFY(stays->isVisible());
        QVERIFY(!leaves->isVisible());
        QCOMPARE(boss.managed_windows(), QList<QWidget*>({stays}));
    }

    // A second registration of the same window must add no second entry; two toggles are one hide
    // and one show, so exactly one Show event is expected.
    void registering_twice_keeps_one_entry() {
        Windows windows;
        BossKey boss;
        QWidget* window = windows.make("twice", true);
        boss.register_window(window);
        boss.register_window(window);
        QCOMPARE(boss.managed_windows(), QList<QWidget*>({window}));
        ShowRecorder recorder;
        recorder.watch(window);
        boss.toggle();
        boss.toggle();
        QCOMPARE(recorder.shown.size(), 1);
    }

    // The toggled signal carries the new hidden state: true after the first toggle, false after
    // the second. The last check reads is_hidden through the meta-object, so it must stay a Qt
    // property under that name.
    void toggled_reports_true_then_false() {
        Windows windows;
        BossKey boss;
        boss.register_window(windows.make("one", true));
        QSignalSpy toggled(&boss, &BossKey::toggled);
        boss.toggle();
        QVERIFY(boss.is_hidden());
        boss.toggle();
        QVERIFY(!boss.is_hidden());
        QCOMPARE(toggled.count(), 2);
        QCOMPARE(toggled.at(0).at(0).toBool(), true);
        QCOMPARE(toggled.at(1).at(0).toBool(), false);
        QCOMPARE(boss.property("is_hidden").toBool(), false);
    }

    // The window made hidden is registered but was not showing, so it is left out. The other three
    // are shown in registration order, and the last one shown ends up active.
    void show_all_shows_and_activates_in_registration_order() {
        Windows windows;
        QWidget* first = windows.make("first", true);
        QWidget* second = windows.make("second", true);
        QWidget* third = windows.make("third", true);
        QWidget* was_hidden = windows.make("was hidden", false);
        BossKey boss;
        for (QWidget* window : {first, second, third, was_hidden})
            boss.register_window(window);
        // first is made active before the hide, so the final check shows that activation follows
        // registration order rather than going back to the window that was active before.
        first->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(first));

        ShowRecorder recorder;
        for (QWidget* window : {first, second, third, was_hidden})
            recorder.watch(window);
        boss.hide_all();
        boss.show_all();
        QCOMPARE(recorder.shown, QList<QObject*>({first, second, third}));
        // The last one shown was activated last: it ends up active.
        QTRY_COMPARE(QApplication::activeWindow(), third);
    }

    // The test reaches into the launcher's members _tray, _boss_key and _on_tray_activated
    // directly. The launcher registers itself with its own boss key when built, as the first
    // comparison shows.
    void launcher_shortcut_toggles_its_boss_key() {
        LauncherWindow launcher;
        QVERIFY(!launcher._tray);  // offscreen: no system tray, and no icon
        QCOMPARE(launcher._boss_key->managed_windows(), QList<QWidget*>({&launcher}));
        auto* viewer = new QWidget;  // stands for a viewer the launcher tracks
        // viewer_owner is declared after launcher, so it deletes the viewer first when the test
        // ends.
        std::unique_ptr<QWidget> viewer_owner(viewer);
        launcher._boss_key->register_window(viewer);
        launcher.show();
        viewer->show();
        QVERIFY(QTest::qWaitForWindowActive(viewer));

        // Application-wide: the key works while another of the program's windows is active.
        press_boss_key(viewer);
        QVERIFY(launcher._boss_key->is_hidden());
        QVERIFY(!launcher.isVisible());
        QVERIFY(!viewer->isVisible());

        // With the launcher hidden, its shortcut cannot fire again.
        QWidget bystander;
        bystander.show();
        QVERIFY(QTest::qWaitForWindowActive(&bystander));
        press_boss_key(&bystander);
        // Still hidden: a press that reached a shortcut would have brought the windows back.
        QVERIFY(launcher._boss_key->is_hidden());

        // The tray's plain click brings everything back, then the key hides it again.
        launcher._on_tray_activated(QSystemTrayIcon::Trigger);
        QVERIFY(!launcher._boss_key->is_hidden());
        QVERIFY(launcher.isVisible());
        QVERIFY(viewer->isVisible());
        // Activation can arrive after the show, so the check polls; viewer was registered last, so
        // it is the window that should end up active.
        QTRY_VERIFY(QApplication::activeWindow() == viewer);
        press_boss_key(viewer);
        QVERIFY(launcher._boss_key->is_hidden());

        // Other keys with Ctrl do nothing.
        launcher._boss_key->show_all();
        QTRY_VERIFY(QApplication::activeWindow() == viewer);
        // Ctrl+1 must not be taken for the boss key; the state is checked right after the click.
        QTest::keyClick(viewer, Qt::Key_1, Qt::ControlModifier);
        QVERIFY(!launcher._boss_key->is_hidden());
    }

    // Only Trigger, a single plain click, toggles; every other activation reason leaves the
    // launcher as it was.
    void tray_activation_toggles_only_on_a_plain_click_data() {
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("plain click") << QSystemTrayIcon::Trigger << true;
        QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << false;
        QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << false;
        QTest::newRow("context menu") << QSystemTrayIcon::Context << false;
        QTest::newRow("unknown") << QSystemTrayIcon::Unknown << false;
    }
    void tray_activation_toggles_only_on_a_plain_click() {
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        QFETCH(bool, toggles);
        LauncherWindow launcher;
        launcher.show();
        // The slot is called directly, so the case works without any tray icon.
        launcher._on_tray_activated(reason);
        QCOMPARE(launcher._boss_key->is_hidden(), toggles);
        // Visibility follows the hidden state: a toggle hides the launcher that was showing, any
        // other reason leaves it visible.
        QCOMPARE(launcher.isVisible(), !toggles);
    }

    // Runs this same test program again as a child on its own virtual X server with a tray host
    // running. The environment variable makes main run the tray cases instead. This case passes
    // only if that run ends normally with exit code 0 and reports no failed and no skipped cases.
    void tray_under_a_tray_host() {
        // Skipped rather than failed where either program is not installed.
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("trayer").isEmpty())
            QSKIP("Xvfb and trayer are needed for a system tray");
        x_server::Xvfb xvfb;
        QVERIFY(xvfb.start(QSize(1024, 768)));

        QProcessEnvironment env = xvfb.environment();
        QProcess trayer;
        trayer.setProcessEnvironment(env);
        trayer.setProcessChannelMode(QProcess::MergedChannels);
        trayer.start("trayer", {});
        QVERIFY(trayer.waitForStarted(5000));
        // The guard stops the tray host on every way out of this function, including a failed
        // QVERIFY, which returns early; kill follows if terminate has no effect within five
        // seconds.
        auto stop_trayer = qScopeGuard([&] {
            trayer.terminate();
            if (!trayer.waitForFinished(5000)) {
                trayer.kill();
                trayer.waitForFinished(5000);
            }
        });

        // This program again, on that X server, running the tray cases.
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert(TRAY_RUN_VARIABLE, "1");
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        // No arguments are passed, so the child runs every case of TestTrayUnderX11.
        run.start(QCoreApplication::applicationFilePath(), {});
        const bool finished = run.waitForFinished(60000);
        // A run that is still going after a minute is killed so it cannot outlive the test; its
        // output is still read for the failure message.
        if (!finished)
            run.kill();
        const QString output = QString::fromLocal8Bit(run.readAll());
        QVERIFY2(finished, qPrintable(output));
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(output));
        // Matches the totals line that QtTest prints. A skipped tray case counts as a failure
        // here, so a tray that never came up cannot pass unnoticed.
        QVERIFY2(output.contains(" 0 failed, 0 skipped"), qPrintable(output));
    }
};

// Run on Xvfb with a tray host: the launcher's tray icon.
class TestTrayUnderX11 : public QObject {
    Q_OBJECT

private slots:
    // Fails at once unless the child runs on the xcb platform, then waits up to 15 seconds for the
    // tray host before any launcher is built, since without a tray the launcher has no icon.
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        // As at start-up: the application icon, which the tray icon shows.
        QApplication::setWindowIcon(QIcon(QStringLiteral(VELMO_SOURCE_DIR "/skava.ico")));
        QVERIFY(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 15000));
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    void tray_icon_has_tool_tip_and_menu() {
        LauncherWindow launcher;
        // The icon is a child of the launcher, so it is destroyed along with it.
        QVERIFY(launcher._tray);
        QCOMPARE(launcher._tray->parent(), &launcher);
        QCOMPARE(launcher._tray->toolTip(), QString("Velmo Viewer"));
        QVERIFY(launcher._tray->isVisible());
        QVERIFY(launcher._tray->contextMenu());
        // Exactly two items, separators left out, in this order.
        QCOMPARE(item_texts(launcher._tray->contextMenu()), QStringList({"Show / Hide", "Quit"}));
    }

    void show_hide_item_and_plain_click_toggle() {
        LauncherWindow launcher;
        QVERIFY(launcher._tray);
        launcher.show();
        QVERIFY(QTest::qWaitForWindowExposed(&launcher));
        // Each trigger of Show / Hide toggles the boss key, as the two triggers below check.
        QAction* show_hide = item(launcher._tray->contextMenu(), "Show / Hide");
        QVERIFY(show_hide);

        show_hide->trigger();
        QVERIFY(launcher._boss_key->is_hidden());
        QVERIFY(!launcher.isVisible());
        show_hide->trigger();
        QVERIFY(!launcher._boss_key->is_hidden());
        QVERIFY(launcher.isVisible());

        // The icon's activation reaches _on_tray_activated: a plain click toggles.
        emit launcher._tray->activated(QSystemTrayIcon::Trigger);
        QVERIFY(launcher._boss_key->is_hidden());
        // A double click is ignored, so the state stays hidden; the next plain click brings the
        // launcher back.
        emit launcher._tray->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(launcher._boss_key->is_hidden());
        emit launcher._tray->activated(QSystemTrayIcon::Trigger);
        QVERIFY(!launcher._boss_key->is_hidden());
        QVERIFY(launcher.isVisible());
    }

    void shortcut_hides_and_the_tray_brings_back() {
        LauncherWindow launcher;
        launcher.show();
        launcher.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&launcher));
        // Here the key goes to the launcher itself, active on a real X server; the tray menu then
        // undoes the hide.
        press_boss_key(&launcher);
        QVERIFY(launcher._boss_key->is_hidden());
        QVERIFY(!launcher.isVisible());
        item(launcher._tray->contextMenu(), "Show / Hide")->trigger();
        QVERIFY(launcher.isVisible());
    }

    void quit_item_quits_the_application() {
        LauncherWindow launcher;
        QAction* quit = item(launcher._tray->contextMenu(), "Quit");
        QVERIFY(quit);
        // Both timers fire only once exec starts the event loop. The Quit item should end the loop
        // with code 0 at once; if it does not, the second timer ends it with 7 after five seconds,
        // so the comparison fails instead of hanging.
        QTimer::singleShot(0, quit, &QAction::trigger);
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(7); });  // did not quit
        QCOMPARE(QCoreApplication::exec(), 0);
    }
};

// One program holds both test classes: the variable set by tray_under_a_tray_host selects the X11
// tray cases, and any other run gets the boss key cases. AA_Use96Dpi makes Qt assume 96 DPI
// instead of the screen's own value.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if (qEnvironmentVariableIsSet(TRAY_RUN_VARIABLE)) {
        TestTrayUnderX11 test;
        return QTest::qExec(&test, argc, argv);
    }
    TestBossKey test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_boss_key.moc"
