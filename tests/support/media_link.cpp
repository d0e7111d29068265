// Part of every test program: a reference to the media library's entry point
// keeps the linker from dropping the library as unused, so the windows a
// suite makes find video playback already loaded.

#include "skava/media.h"

extern "C" skava::MediaPlayback* velmo_media_make_playback(QWidget* parent);

extern "C" void* velmo_media_link_anchor;
void* velmo_media_link_anchor = reinterpret_cast<void*>(&velmo_media_make_playback);
