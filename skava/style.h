#pragma once
// The application-wide dark style sheet. Widgets pick a variant through their
// object name: "accent" and "danger" buttons, "title" and "subtitle" labels,
// and the "dropzone" label.

#include <QString>

namespace skava {

extern const QString DARK_STYLE;

}  // namespace skava
