#pragma once
// A virtual X server of the test's own (Xvfb), for the tests that need a real
// one: window stacking, keys sent from outside, a system tray. It picks a free
// display number itself and is stopped when this object goes.

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

namespace x_server {

struct Xvfb {
    QProcess process;
    QString display;  // ":N" once started

    // Starts the server with one screen of this size; false when it did not come up.
    bool start(QSize screen = QSize(1280, 1024)) {
        const QString geometry = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
        process.start("Xvfb", {"-displayfd", "1", "-screen", "0", geometry, "-nolisten", "tcp"});
        if (!process.waitForReadyRead(10000))
            return false;
        display = ":" + QString::fromLatin1(process.readAllStandardOutput()).trimmed();
        return display.size() > 1;
    }

    // This environment with DISPLAY set to the server.
    QProcessEnvironment environment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) const {
        env.insert("DISPLAY", display);
        return env;
    }

    ~Xvfb() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(5000);
        }
    }
};

}  // namespace x_server
