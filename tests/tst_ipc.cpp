// The single-instance channel: the bytes on the wire, the owner check, and
// two real instances handing files over.

#include "skava/ipc.h"
#include "skava/quick_host.h"
#include "support/fixtures.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace skava;

namespace {

// The program path comes from a build-time macro, and every real instance in this file is started
// from it.
const QString PROGRAM = QStringLiteral(VELMO_VIEWER_BIN);

// Sends raw bytes to the listener and returns what it answered before closing.
QByteArray exchange(const QList<QByteArray>& pieces, int pause_ms = 0) {
    // Returns "<no connection>" when the listener does not accept within 2 s, so a comparison
    // fails with a readable value. Each piece is written and flushed before the optional pause, so
    // a pause splits one request into separate arrivals. Reading continues until the listener
    // closes or 3 s pass; an empty result means it closed without answering.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, ipc_port());
    if (!socket.waitForConnected(2000))
        return "<no connection>";
    for (const QByteArray& piece : pieces) {
        socket.write(piece);
        socket.waitForBytesWritten(2000);
        if (pause_ms)
            QThread::msleep(ulong(pause_ms));
    }
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3000 && socket.state() == QAbstractSocket::ConnectedState) {
        if (socket.waitForReadyRead(200))
            reply += socket.readAll();
    }
    reply += socket.readAll();
    return reply;
}

}  // namespace

// initTestCase starts one instance that lives through every slot. The later cases start second
// instances or talk to its listener directly, then look for lines in the shared log file.
class TestIpc : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess instance;

    // The log is read from the system temp folder, where the running instance and the second
    // starts are expected to write.
    QString log() const { return QString::fromUtf8(fixtures::read_bytes(QDir(QDir::tempPath()).filePath("velmo_viewer.log"))); }

    // Rereads the whole log every 50 ms until text appears at least count times. Returns false
    // once the timeout passes, which is 15 s by default.
    bool wait_for_log(const QString& text, int count = 1, int timeout_ms = 15000) const {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeout_ms) {
            if (log().count(text) >= count)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // Runs a second start and returns its exit code (-1 when it did not end).
    int second_start(const QStringList& arguments, const QString& working_dir) {
        // A second start that hangs is killed after 15 s and reported as -1, and so is one that
        // crashes.
        QProcess second;
        second.setWorkingDirectory(working_dir);
        second.start(PROGRAM, arguments);
        if (!second.waitForFinished(15000)) {
            second.kill();
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

private slots:
    // The 33x21 and 37x23 sizes are unique, so a log line with a size shows which file the running
    // instance opened.
    void initTestCase() {
        QVERIFY(QDir().mkpath(dir.filePath("pics/sub")));
        QVERIFY(fixtures::save_image(fixtures::ramp_image(64, 48), dir.filePath("pics/first.png")));
        QVERIFY(fixtures::save_image(fixtures::ramp_image(33, 21), dir.filePath("pics/handed.png")));
        QVERIFY(fixtures::save_image(fixtures::ramp_image(37, 23), dir.filePath("pics/sub/relative.png")));
        for (int i = 1; i <= 3; ++i)
            QVERIFY(fixtures::save_image(fixtures::ramp_image(20 + i, 20), dir.filePath(QString("pics/g%1.png").arg(i))));

        // The running instance, in a working folder of its own.
        QVERIFY(QDir().mkpath(dir.filePath("elsewhere")));
        // The running instance works in its own folder, so a relative path from a second start
        // cannot resolve there by accident.
        instance.setWorkingDirectory(dir.filePath("elsewhere"));
        instance.start(PROGRAM, {dir.filePath("pics/first.png")});
        // The cases below assume that the instance is up and listening once this line has been
        // logged.
        QVERIFY(wait_for_log("TIMING: viewer shown at "));
    }

    void cleanupTestCase() {
        instance.kill();
        instance.waitForFinished(5000);
    }

    void request_bytes_data() {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("one") << QStringList{"/a/b.jpg"} << QByteArray("[\"/a/b.jpg\"]");
        QTest::newRow("comma and blank") << QStringList{"a", "b"} << QByteArray("[\"a\", \"b\"]");
        QTest::newRow("empty") << QStringList{} << QByteArray("[]");
        QTest::newRow("non-ASCII escaped") << QStringList{QString::fromUtf8("caf\xc3\xa9.png")} << QByteArray("[\"caf\\u00e9.png\"]");
        QTest::newRow("beyond U+FFFF as a pair") << QStringList{QString::fromUtf8("\xf0\x9f\x98\x80.png")}
                                                 << QByteArray("[\"\\ud83d\\ude00.png\"]");
        QTest::newRow("quote, backslash, line break") << QStringList{"C:\\x\"\n"} << QByteArray("[\"C:\\\\x\\\"\\n\"]");
    }
    // Each row is checked both ways: encoding gives the bytes, decoding the bytes gives the paths
    // back, and request_complete accepts them.
    void request_bytes() {
        QFETCH(QStringList, paths);
        QFETCH(QByteArray, bytes);
        QCOMPARE(encode_request(paths), bytes);
        QCOMPARE(decode_request(bytes), std::optional<QStringList>(paths));
        QVERIFY(request_complete(bytes));
    }

    // Anything other than a JSON array of strings in valid UTF-8 decodes to an empty optional.
    // That includes empty input and an array cut off in the middle of a string.
    void bad_requests_are_refused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("hello");
        QTest::newRow("object") << QByteArray("{\"a\": \"b\"}");
        QTest::newRow("number in the array") << QByteArray("[\"a\", 1]");
        QTest::newRow("not UTF-8") << QByteArray("[\"\xff\xfe\"]");
        QTest::newRow("cut short") << QByteArray("[\"a\", \"b");
        QTest::newRow("nothing") << QByteArray();
    }
    void bad_requests_are_refused() {
        QFETCH(QByteArray, bytes);
        QVERIFY(!decode_request(bytes));
    }

    // A real loopback connection is looked up in /proc/net/tcp by the client's local port and the
    // server's port. Its owner must be this process's effective uid, and a wrong remote port must
    // find no row.
    void owner_of_a_real_socket_is_us() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(client.waitForConnected(2000));
        QVERIFY(server.waitForNewConnection(2000));
        QFile table("/proc/net/tcp");
        QVERIFY(table.open(QIODevice::ReadOnly));
        const QByteArray rows = table.readAll();
        QCOMPARE(tcp_socket_owner(rows, client.localPort(), server.serverPort()), std::optional<uint>(::geteuid()));
        QVERIFY(!tcp_socket_owner(rows, client.localPort(), quint16(server.serverPort() + 1)));
        // peer_is_our_user takes the ports in the other order: the server's port first, then the
        // client's.
        QVERIFY(peer_is_our_user(server.serverPort(), client.localPort()));
    }

    // Rows are matched by the hex local and remote ports after each colon. Row 1, with local 9C40
    // and remote CBD8, is owned by uid 1001.
    void owner_rows_are_read_by_address_and_port() {
        const QByteArray rows =
            "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
            "   0: 0100007F:CBD8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
            "   1: 0100007F:9C40 0100007F:CBD8 01 00000000:00000000 00:00000000 00000000  1001        0 2 1\n";
        QCOMPARE(tcp_socket_owner(rows, 0x9C40, 0xCBD8), std::optional<uint>(1001));
        // Swapping the ports matches no row: row 0 has local port CBD8, but its remote port is
        // 0000, not 9C40.
        QVERIFY(!tcp_socket_owner(rows, 0xCBD8, 0x9C40));
    }

    // The exit code and the handoff line come from the second start. The running instance then
    // logs the handed picture's size and how many files it received.
    void second_start_hands_one_image_over() {
        QCOMPARE(second_start({dir.filePath("pics/handed.png")}, dir.path()), 0);
        QVERIFY(log().contains("Handed off to existing instance\n"));
        QVERIFY(wait_for_log("(33x21)"));
        QVERIFY(log().contains("IPC: received 1 files"));
    }

    // Three handed files arrive as one request and open a single grid of three cells.
    void three_files_open_one_grid() {
        const QStringList files = {dir.filePath("pics/g1.png"), dir.filePath("pics/g2.png"), dir.filePath("pics/g3.png")};
        QCOMPARE(second_start(files, dir.path()), 0);
        QVERIFY(wait_for_log("IPC: received 3 files"));
        QVERIFY(wait_for_log("GRID: creating 3 cells"));
    }

    // The second start runs in "pics", so "sub/relative.png" must be resolved against that folder
    // to reach the 37x23 picture.
    void relative_path_opens_the_right_file() {
        QCOMPARE(second_start({"sub/relative.png"}, dir.filePath("pics")), 0);
        QVERIFY(wait_for_log("(37x23)"));
    }

    // A refused request gets no reply at all, while an accepted one gets "OK", even an empty
    // array. The 70000-character path is the over-long case. "two pieces" arrives in halves 100 ms
    // apart and must still be read as one request.
    void listener_judges_raw_requests_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("malformed") << QList<QByteArray>{"\x01\x02garbage"} << QByteArray();
        QTest::newRow("object") << QList<QByteArray>{"{\"path\": \"x.png\"}"} << QByteArray();
        QTest::newRow("number") << QList<QByteArray>{"[1]"} << QByteArray();
        QTest::newRow("too long") << QList<QByteArray>{"[\"" + QByteArray(70000, 'a') + "\"]"} << QByteArray();
        QTest::newRow("empty array") << QList<QByteArray>{"[]"} << QByteArray("OK");
        QTest::newRow("two pieces") << QList<QByteArray>{"[\"/nowhere/a.t", "xt\"]"} << QByteArray("OK");
    }
    void listener_judges_raw_requests() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QByteArray, reply);
        // A fresh "[]" after each row shows that the listener keeps serving after a refusal.
        QCOMPARE(exchange(pieces, 100), reply);
        QCOMPARE(exchange({"[]"}), QByteArray("OK"));  // and it goes on serving
    }

    // A connection is opened and left idle. Another client must still get its OK in under 2.5 s,
    // so the listener does not wait on the idle peer first.
    void silent_peer_does_not_hold_the_listener() {
        QTcpSocket silent;
        silent.connectToHost(QHostAddress::LocalHost, ipc_port());
        QVERIFY(silent.waitForConnected(2000));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(exchange({"[]"}), QByteArray("OK"));
        QVERIFY(timer.elapsed() < 2500);
        // The silent one is dropped after its second, without a reply.
        QVERIFY(silent.waitForDisconnected(3000));
        QCOMPARE(silent.readAll(), QByteArray());
    }

    // Quitting on last window closed is switched off so that minimising or deleting windows cannot
    // end the test. One image opens one viewer, and a request with nothing to open only restores
    // the minimised newest window.
    void received_files_open_and_bring_the_newest_window_back() {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QuickHost host;
        IPCBridge bridge(&host);
        bridge._open_files({dir.filePath("pics/first.png")});
        QCOMPARE(host._viewers.size(), 1);
        QWidget* newest = host._viewers.last();
        newest->showMinimized();
        QTRY_VERIFY(newest->isMinimized());

        bridge._open_files({dir.filePath("pics/notes.txt")});  // nothing to open: only the restore
        QCOMPARE(host._viewers.size(), 1);
        QVERIFY(!newest->isMinimized());

        // An empty list opens nothing. Two images open a GridView as the newest window.
        bridge._open_files({});
        QCOMPARE(host._viewers.size(), 1);
        bridge._open_files({dir.filePath("pics/g1.png"), dir.filePath("pics/g2.png")});
        QCOMPARE(host._viewers.size(), 2);
        QVERIFY(host._viewers.last()->inherits("skava::GridView"));
        // The windows are deleted here so that none of them carries over into a later case.
        for (const QPointer<QWidget>& window : host._viewers)
            delete window.data();
    }

    // The deaf server accepts connections but never replies, and the environment variable points
    // the sender at its port. The send must give up and report failure in under 3 s. After the
    // server is closed, the connection is refused and the send fails again.
    void sender_gets_no_ok_without_a_listener() {
        QTcpServer deaf;  // holds a port and never answers
        QVERIFY(deaf.listen(QHostAddress::LocalHost));
        qputenv("VELMO_IPC_PORT", QByteArray::number(deaf.serverPort()));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!_try_send_to_existing({dir.filePath("pics/first.png")}));
        QVERIFY(timer.elapsed() < 3000);
        deaf.close();
        QVERIFY(!_try_send_to_existing({dir.filePath("pics/first.png")}));  // refused at once
    }
};

QTEST_MAIN(TestIpc)
#include "tst_ipc.moc"
