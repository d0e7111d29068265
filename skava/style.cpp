/*
 * Holds the application's dark Qt style sheet and a helper that draws the window-control symbols
 * once on a worker thread with the same fonts, so that font fallback for those symbols is resolved
 * before any window paints. UI_FONT_FAMILIES and CONTROL_FONT_PIXELS mirror the style sheet's font
 * settings, and CONTROL_SYMBOLS lists the characters to draw. The caller keeps the returned thread
 * for as long as the work may run.
 */
#include "skava/style.h"

#include <QFont>
#include <QImage>
#include <QPainter>

namespace skava {

namespace {

// The families of DARK_STYLE's font-family, and the pixel size of the controls.
const QStringList UI_FONT_FAMILIES = {"Segoe UI", "SF Pro Display", "sans-serif"};
// Also used as the baseline's y position in the 32-pixel scratch image, so the glyphs land inside
// it.
constexpr int CONTROL_FONT_PIXELS = 14;
// Every symbol the window controls, grid buttons and grab handle show.
const char16_t CONTROL_SYMBOLS[] = u"\u2630\u2302\u266A\u2014\u26F6\u2715\u2261\u2501\u2550";

}  // namespace

// The lambda captures nothing and reads only constants in this namespace, so the thread needs no
// state from the caller. A returned jthread that is dropped at once joins at once, which blocks
// the caller until the drawing ends.
std::jthread warm_up_symbol_fonts() {
    // QPainter on a QImage and QFont may be used off the UI thread.
    return std::jthread([] {
        QFont font;
        font.setFamilies(UI_FONT_FAMILIES);
        font.setPixelSize(CONTROL_FONT_PIXELS);
        // Only a target for the drawing; its pixels are never read.
        QImage scratch(32, 32, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&scratch);
        painter.setFont(font);
        // The appended Latin letters make the primary family load as well, not only the fallback
        // fonts chosen for the symbols.
        painter.drawText(0, CONTROL_FONT_PIXELS, QString::fromUtf16(CONTROL_SYMBOLS) + QStringLiteral("Aa"));
    });
}

// The font-family list here must stay in step with UI_FONT_FAMILIES, or the warm-up loads fonts
// the widgets never use. Selectors written with #name match a widget's objectName. The
// :hover:!selected rule for tabs keeps the hover colour off the selected tab.
const QString DARK_STYLE = QStringLiteral(R"(
QMainWindow, QWidget {
    background-color: #0d1117;
    color: #c9d1d9;
    font-family: "Segoe UI", "SF Pro Display", sans-serif;
}
QPushButton {
    background-color: #161b22;
    color: #c9d1d9;
    border: 1px solid #30363d;
    border-radius: 6px;
    padding: 8px 16px;
    font-size: 13px;
}
QPushButton:hover {
    background-color: #1f2937;
    border-color: #58a6ff;
}
QPushButton:pressed {
    background-color: #0d419d;
}
QPushButton#accent {
    background-color: #1f6feb;
    border-color: #1f6feb;
    color: white;
}
QPushButton#accent:hover {
    background-color: #388bfd;
}
QPushButton#danger {
    background-color: #b62324;
    border-color: #f85149;
}
QPushButton#danger:hover {
    background-color: #da3633;
}
QLabel {
    color: #c9d1d9;
}
QLabel#title {
    font-size: 22px;
    font-weight: bold;
    color: #f0f6fc;
}
QLabel#subtitle {
    font-size: 12px;
    color: #8b949e;
}
QLabel#dropzone {
    border: 2px dashed #30363d;
    border-radius: 12px;
    color: #8b949e;
    font-size: 15px;
    padding: 40px;
    background-color: #0d1117;
}
QLabel#dropzone:hover {
    border-color: #58a6ff;
    color: #58a6ff;
}
QListWidget {
    background-color: #161b22;
    color: #c9d1d9;
    border: 1px solid #30363d;
    border-radius: 6px;
    padding: 4px;
    font-size: 12px;
}
QListWidget::item {
    padding: 4px 8px;
    border-radius: 4px;
}
QListWidget::item:hover {
    background-color: #1f2937;
}
QListWidget::item:selected {
    background-color: #1f6feb;
}
QGroupBox {
    border: 1px solid #30363d;
    border-radius: 6px;
    margin-top: 12px;
    padding-top: 20px;
    font-size: 13px;
    color: #8b949e;
}
QGroupBox::title {
    subcontrol-origin: margin;
    left: 12px;
    padding: 0 6px;
}
QSpinBox, QComboBox {
    background-color: #161b22;
    color: #c9d1d9;
    border: 1px solid #30363d;
    border-radius: 4px;
    padding: 4px 8px;
}
QCheckBox {
    color: #c9d1d9;
    spacing: 6px;
}
QCheckBox::indicator {
    width: 16px;
    height: 16px;
    border-radius: 3px;
    border: 1px solid #30363d;
    background: #161b22;
}
QCheckBox::indicator:checked {
    background: #1f6feb;
    border-color: #1f6feb;
}
QProgressBar {
    border: 1px solid #30363d;
    border-radius: 4px;
    background: #161b22;
    text-align: center;
    color: #c9d1d9;
    font-size: 11px;
}
QProgressBar::chunk {
    background-color: #1f6feb;
    border-radius: 3px;
}
QMenu {
    background: #161b22;
    color: #c9d1d9;
    border: 1px solid #30363d;
    padding: 4px;
}
QMenu::item:selected {
    background: #1f2937;
}
QTabWidget::pane {
    border: 1px solid #30363d;
    border-top: none;
    background: #0d1117;
}
QTabBar::tab {
    background: #161b22;
    color: #8b949e;
    border: 1px solid #30363d;
    border-bottom: none;
    padding: 8px 20px;
    margin-right: 2px;
    border-top-left-radius: 6px;
    border-top-right-radius: 6px;
    font-size: 13px;
}
QTabBar::tab:selected {
    background: #0d1117;
    color: #f0f6fc;
    border-bottom: 2px solid #58a6ff;
}
QTabBar::tab:hover:!selected {
    background: #1f2937;
    color: #c9d1d9;
}
)");

}  // namespace skava
