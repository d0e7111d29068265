// The media library's side: MediaPlayback on Qt Multimedia, and the entry
// points the program looks up when it loads the library.

#include "skava/media.h"
#include "skava/video_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include <QVideoWidget>

namespace skava {

namespace {

class QtMediaPlayback final : public MediaPlayback {
public:
    explicit QtMediaPlayback(QWidget* parent)
        : MediaPlayback(parent),
          _surface(new QVideoWidget(parent)),
          _player(new QMediaPlayer(this)),
          _audio(new QAudioOutput(this)) {
        _player->setAudioOutput(_audio);
        _player->setVideoOutput(_surface.data());
        connect(_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
                emit media_loaded();
            else if (status == QMediaPlayer::EndOfMedia)
                emit media_ended();
        });
    }

    ~QtMediaPlayback() override {
        // Often destroyed with the widget that holds it: whatever the player
        // reports while it is torn down must not reach that half-destroyed widget.
        blockSignals(true);
        delete _surface.data();  // unless its parent has deleted it already
    }

    QWidget* surface() const override { return _surface; }
    QUrl source() const override { return _player->source(); }
    void set_source(const QUrl& url) override { _player->setSource(url); }
    void play() override { _player->play(); }
    void pause() override { _player->pause(); }
    void stop() override { _player->stop(); }
    void rewind() override { _player->setPosition(0); }
    float volume() const override { return _audio->volume(); }
    void set_volume(float volume) override { _audio->setVolume(volume); }
    QObject* player() const override { return _player; }
    QObject* audio() const override { return _audio; }

private:
    QPointer<QVideoWidget> _surface;
    QMediaPlayer* _player;
    QAudioOutput* _audio;
};

}  // namespace

}  // namespace skava

extern "C" Q_DECL_EXPORT skava::MediaPlayback* velmo_media_make_playback(QWidget* parent) {
    return new skava::QtMediaPlayback(parent);
}

extern "C" Q_DECL_EXPORT skava::VideoWindow* velmo_media_make_video_player(const QString& file_path,
                                                                            const QStringList& file_list,
                                                                            bool loop) {
    return new skava::VideoPlayer(file_path, file_list, loop);
}
