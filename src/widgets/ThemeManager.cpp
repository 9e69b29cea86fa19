/*
 * Gives the application its dark look through the Fusion style, a palette and one large style
 * sheet. applyTheme is the way in; it registers the icon resources, then sets the style, the
 * palette and the sheet in that order. The palette and the sheet repeat many of the same colours,
 * such as the accent #2a82da, because some painting reads the palette and some follows the sheet.
 * A colour changed in one usually has to be changed in the other.
 */
#include "widgets/ThemeManager.h"

#include <QApplication>
#include <QColor>
#include <QPalette>

#include <utility>

// The dock title icons live in the layer's resources; a static library must
// register them itself.
static void registerThemeResources() {
    // The macro declares a function that must be found in the global namespace, which is why this
    // wrapper stands outside the unnamed namespace below; inside it the program would not link.
    // The argument has to match the base name of the resource file. The icons are the ones the
    // sheet names under :/theme/.
    Q_INIT_RESOURCE(theme);
}

namespace {

// Works on its own copy of the palette, so roles missing from the table keep the colours they came
// in with.
QPalette darkPalette(QPalette palette) {
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::Window, QColor(0x14, 0x14, 0x14)},
        {QPalette::WindowText, QColor(0xdc, 0xdc, 0xdc)},
        {QPalette::Base, QColor(0x11, 0x11, 0x11)},
        {QPalette::AlternateBase, QColor(0x1e, 0x1e, 0x1e)},
        {QPalette::ToolTipBase, QColor(0x14, 0x14, 0x14)},
        {QPalette::ToolTipText, QColor(0xdc, 0xdc, 0xdc)},
        {QPalette::Text, QColor(0xdc, 0xdc, 0xdc)},
        {QPalette::Button, QColor(0x2a, 0x2a, 0x2a)},
        {QPalette::ButtonText, QColor(0xdc, 0xdc, 0xdc)},
        {QPalette::BrightText, QColor(0xff, 0x00, 0x00)},
        {QPalette::Link, QColor(0x2a, 0x82, 0xda)},
        {QPalette::Highlight, QColor(0x2a, 0x82, 0xda)},
        {QPalette::HighlightedText, QColor(0xff, 0xff, 0xff)},
    };
    // QPalette::All covers the active, inactive and disabled groups together, so this palette
    // gives disabled text the same #dcdcdc as enabled text.
    for (const auto& [role, colour] : roles)
        palette.setColor(QPalette::All, role, colour);
    return palette;
}

// Rules of equal weight are settled by order, the later one winning. A QDoubleSpinBox also matches
// the QAbstractSpinBox rule, with its side padding of 6px, and gets 22px only because its own rule
// comes after; swapping the two would undo that. Its up and down buttons are shrunk to nothing, as
// ScrubbingSpinBox steps through zones at its ends. Selectors with "#", such as
// QPushButton#playButton, match a widget's objectName, so renaming the widget drops its styling
// without any message.
QString darkStyleSheet() {
    // The raw string ends at the first closing parenthesis followed directly by a double quote, so
    // that pair must not occur inside the sheet, for instance after a quoted url.
    return QStringLiteral(R"(
QWidget {
    color: #dcdcdc;
    font-family: "Segoe UI", "Helvetica Neue", Helvetica, Arial, sans-serif;
    font-size: 12px;
}
QMainWindow { background: #141414; }
QMenuBar { background: #141414; border-bottom: 1px solid #111111; }
QMenuBar::item { spacing: 3px; padding: 6px 14px; background: transparent; }
QMenuBar::item:selected { background: #2a2a2a; border-radius: 3px; }
QMenu { background: #1e1e1e; border: 1px solid #333333; padding: 4px 0px; }
QMenu::item { padding: 6px 32px 6px 24px; }
QMenu::item:selected { background: #2a82da; color: white; }
QToolBar { background: #141414; border-bottom: 1px solid #111111; padding: 4px; spacing: 8px; }
QToolBar::separator { width: 1px; background: #333333; margin: 4px 12px; }
QPushButton {
    background: #2a2a2a; border: none; border-radius: 3px; padding: 6px 14px; color: #dcdcdc;
}
QToolButton { background: #2a2a2a; border: none; border-radius: 3px; padding: 2px; color: #dcdcdc; }
QPushButton:hover, QToolButton:hover { background: #383838; }
QPushButton:pressed, QToolButton:pressed { background: #1c1c1c; }
QPushButton:checked, QToolButton:checked { background: #d48806; color: white; }
QLineEdit, QComboBox, QSpinBox, QAbstractSpinBox {
    background: #111111; border: 1px solid #333333; border-radius: 3px; padding: 4px 6px; color: #dcdcdc;
}
QDoubleSpinBox {
    background: #111111; border: 1px solid #333333; border-radius: 3px; padding: 4px 22px; color: #dcdcdc;
}
QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QAbstractSpinBox:focus, QDoubleSpinBox:focus {
    border: 1px solid #2a82da; background: #141414;
}
QComboBox QAbstractItemView {
    background: #1e1e1e; border: 1px solid #333333;
    selection-background-color: #2a82da; selection-color: #ffffff;
}
QDoubleSpinBox::up-button, QDoubleSpinBox::down-button { width: 0px; border: none; background: none; }
QDockWidget {
    color: #a0a0a0; font-weight: bold; text-transform: uppercase; border: none;
    titlebar-close-icon: url(:/theme/dock-close.svg);
    titlebar-normal-icon: url(:/theme/dock-float.svg);
}
QDockWidget::title { text-align: left; background: #1e1e1e; padding: 6px 10px; font-weight: bold; }
QDockWidget::close-button, QDockWidget::float-button {
    background: transparent; padding: 1px; icon-size: 22px; border-radius: 3px;
}
QDockWidget::close-button:hover, QDockWidget::float-button:hover { background: #333333; }
QMainWindow::separator { background: transparent; width: 6px; height: 6px; }
QMainWindow::separator:hover { background: #3a3a3a; }
QSplitter::handle { background: transparent; }
QSplitter::handle:hover { background: #3a3a3a; }
QTabWidget::pane { border: none; background: #1e1e1e; border-top: 1px solid #111111; }
QTabBar::tab {
    background: #141414; color: #777777; padding: 8px 18px; border: none; border-top: 2px solid transparent;
}
QTabBar::tab:selected { background: #1e1e1e; color: #ffffff; border-top: 2px solid #2a82da; }
QTabBar::tab:!selected:hover { background: #181818; color: #c0c0c0; }
QSlider::groove:horizontal { height: 4px; background: #111111; border-radius: 2px; border: none; }
QSlider::handle:horizontal { background: #777777; width: 12px; margin: -4px 0px; border-radius: 6px; }
QSlider::handle:horizontal:hover { background: #2a82da; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0px; }
QScrollBar::handle:vertical { background: #4a4a4a; min-height: 24px; border-radius: 5px; }
QScrollBar::handle:horizontal { background: #4a4a4a; min-width: 24px; border-radius: 5px; }
QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover { background: #6a6a6a; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
#bottomPanel { background: #1e1e1e; border-top: 1px solid #111111; }
#transportBar { background: #141414; border-bottom: 1px solid #111111; }
QLabel#timeLabel {
    font-family: 'Consolas', 'Courier New', monospace; font-size: 16px; font-weight: bold;
    color: #2a82da; letter-spacing: 1px;
}
QLabel#previewHeader {
    background: #1e1e1e; padding: 6px 10px; font-weight: bold; text-transform: uppercase; color: #a0a0a0;
}
QPushButton#playButton {
    font-weight: bold; font-size: 13px; background: #2a82da; color: white; border-radius: 3px;
}
QPushButton#playButton:hover { background: #3b94eb; }
QPushButton#playButton:pressed { background: #1c63a6; }
QTreeView, QListView, QTableView { background: #1e1e1e; border: none; outline: 0; }
QTreeView::item:selected, QListView::item:selected { background: #2a2a2a; color: #2a82da; }
)");
}

} // namespace

// A null application or a name such as "dark" in lower case returns before anything is changed.
void ThemeManager::applyTheme(QApplication* app, const QString& themeName) {
    if (!app || themeName != QLatin1String("Dark"))
        return;
    // Comes before the sheet is set, so that the icon paths in it can be resolved.
    registerThemeResources();
    // Fusion draws its controls from the palette, which native styles may ignore. It is set before
    // the palette is read below, so roles absent from the table keep the values they have under
    // this style.
    QApplication::setStyle(QStringLiteral("Fusion"));
    app->setPalette(darkPalette(app->palette()));
    // This replaces any sheet the application already had; it does not add to it.
    app->setStyleSheet(darkStyleSheet());
}
