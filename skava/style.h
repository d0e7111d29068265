#pragma once
// The application-wide dark style sheet. Widgets pick a variant through their
// object name: "accent" and "danger" buttons, "title" and "subtitle" labels,
// and the "dropzone" label.

#include <QString>

#include <thread>

namespace skava {

extern const QString DARK_STYLE;

// Draws the controls' symbols once on a thread of its own, with the style
// sheet's fonts, so that the font look-ups (the symbols come from fallback
// fonts) are done before the first window paints. Needs the application
// object; the returned thread is joined when it goes.
std::jthread warm_up_symbol_fonts();

}  // namespace skava
