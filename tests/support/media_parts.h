#pragma once
// The Qt Multimedia objects behind a MediaPlayback, for the suites that look
// at how grid cells and the slideshow play videos.

#include "skava/media.h"

#include <QAudioOutput>
#include <QMediaPlayer>

namespace media_parts {

inline QMediaPlayer* player(const skava::MediaPlayback* media) {
    return media ? qobject_cast<QMediaPlayer*>(media->player()) : nullptr;
}

inline QAudioOutput* audio(const skava::MediaPlayback* media) {
    return media ? qobject_cast<QAudioOutput*>(media->audio()) : nullptr;
}

}  // namespace media_parts
