// The smallest stand-in for the viewer's fast path: a frameless window with
// a label, filled with magenta (#ff00ff) so that a pixel probe sees it on the
// screen. bench/startup.sh builds it several times, linked with more or fewer
// Qt modules, to show what loading them costs before main() runs.
//
//   startup_window               show the window; exit 0.3 s after its first paint
//   startup_window --exit-early  return at the start of main(): only the
//                                program's loading, relocation and exit are timed
//   startup_window --media       (built with WITH_MEDIA only) create a media
//                                player, audio output and video widget first,
//                                as a start-up that did not defer them would
//
// Prints the milliseconds from main() to the end of the first paint.

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <cstring>

#ifdef WITH_MEDIA
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoWidget>
#endif

namespace {

QElapsedTimer since_main;

class MarkedLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        if (_painted)
            return;
        _painted = true;
        std::printf("%.1f\n", since_main.nsecsElapsed() / 1e6);
        std::fflush(stdout);
        QTimer::singleShot(300, qApp, &QCoreApplication::quit);
    }

private:
    bool _painted = false;
};

}  // namespace

int main(int argc, char** argv) {
    since_main.start();
    bool media = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--exit-early") == 0)
            return 0;
        if (std::strcmp(argv[i], "--media") == 0)
            media = true;
    }

    QApplication app(argc, argv);
#ifdef WITH_MEDIA
    QMediaPlayer* player = nullptr;
    if (media) {
        player = new QMediaPlayer(&app);
        player->setAudioOutput(new QAudioOutput(player));
        auto* video = new QVideoWidget;
        player->setVideoOutput(video);
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [video] { delete video; });
    }
#else
    if (media) {
        std::fprintf(stderr, "built without multimedia\n");
        return 2;
    }
#endif

    MarkedLabel window;
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    window.setStyleSheet(QStringLiteral("background-color: #ff00ff;"));
    window.resize(640, 480);
    window.show();
    return QApplication::exec();
}
