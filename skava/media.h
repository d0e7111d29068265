#pragma once
// Video playback lives in a library of its own, libvelmo-media, loaded the
// first time a video is shown: a start-up that opens pictures never loads Qt
// Multimedia and the sound libraries it brings (a fifth of the time to the
// first picture). The grid's video cells and the slideshow play through
// MediaPlayback; the video player window comes whole from the library.

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace skava {

// One video with its sound, shown on a surface widget.
class MediaPlayback : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The video's surface: a child of the widget the playback was made for.
    virtual QWidget* surface() const = 0;
    virtual QUrl source() const = 0;
    virtual void set_source(const QUrl& url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    // Back to the start, keeping the source (setting the same one again does nothing).
    virtual void rewind() = 0;
    virtual float volume() const = 0;
    virtual void set_volume(float volume) = 0;
    // The Qt Multimedia objects inside (a QMediaPlayer and its QAudioOutput),
    // for a look at their state; the program itself uses the calls above.
    virtual QObject* player() const = 0;
    virtual QObject* audio() const = 0;

signals:
    // The media is loaded or buffered: its surface exists from now on.
    void media_loaded();
    void media_ended();
};

// The video player window as the rest of the program sees it; the window
// itself (VideoPlayer) comes from the media library.
class VideoWindow : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

signals:
    void closed();
    void playback_finished();
};

// A playback whose surface is a child of `parent`, which owns both; null
// when the media library cannot be loaded (the reason is logged once).
MediaPlayback* make_media_playback(QWidget* parent);

// The video player window (a VideoPlayer), or null as above.
VideoWindow* make_video_player(const QString& file_path, const QStringList& file_list, bool loop);

}  // namespace skava
