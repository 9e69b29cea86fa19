/*
 * Holds the editor's command table and the layouts of its menus as plain data. The two are joined
 * by id: a menu list names its commands by the id text in the table, so renaming an id means
 * changing it in both places. Nothing here checks that a listed id exists.
 */
#include "app/ActionCatalog.h"

namespace ActionCatalog {

const QList<Entry>& entries() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Values are given in the order id, text, shortcut, checkable; where the last is left
    // out it is false. The id and the text may differ, as for "Ripple Toggle", which is shown as
    // "Ripple: ON".
    static const QList<Entry> table = {
        {"New Project", "New Project", "Ctrl+N"},
        {"Open Project", "Open Project", "Ctrl+O"},
        {"Save Project", "Save Project", "Ctrl+S"},
        {"Save Project As", "Save Project As", "Ctrl+Shift+S"},
        {"Project Settings", "Project Settings", ""},
        {"Import Media", "Import Media", "Ctrl+I"},
        {"Export Video", "Export Video", "Ctrl+E"},
        {"Undo", "Undo", "Ctrl+Z"},
        {"Redo", "Redo", "Ctrl+Shift+Z"},
        {"Cut", "Cut", "Ctrl+X"},
        {"Copy", "Copy", "Ctrl+C"},
        {"Paste", "Paste", "Ctrl+V"},
        {"Delete", "Delete", "Delete"},
        {"Ripple Delete", "Ripple Delete", "Shift+Del"},
        {"Split Clip", "Split Clip", "S"},
        {"Select All", "Select All", "Ctrl+A"},
        {"Deselect All", "Deselect All", "Ctrl+D"},
        {"Link/Unlink Audio/Video", "Link/Unlink Audio/Video", "U"},
        {"Add Text", "Add Text", "Ctrl+T"},
        {"Toggle Manual Track", "Toggle Manual Track", "Shift+T"},
        {"Play/Pause", "Play/Pause", "Space"},
        {"Next Frame", "Next Frame", ""},
        {"Prev Frame", "Prev Frame", ""},
        {"Ripple Toggle", "Ripple: ON", "R", true},
        {"Auto-Scroll", "Auto-Scroll Timeline", "", true},
        {"Flip H", "Flip H", ""},
        {"Flip V", "Flip V", ""},
        {"Reverse Clip", "Reverse Clip", "J"},
        {"Keyboard Shortcuts...", "Keyboard Shortcuts...", ""},
    };
    return table;
}

QStringList fileMenu() {
    // "Add Text" is an ordinary entry, while the separator and the exit item have no entry in the
    // table and need handling of their own when the menu is built.
    return {"New Project",      "Open Project", "Save Project", "Save Project As",
            "Project Settings", kSeparator,     "Import Media", "Add Text",
            "Export Video",     kSeparator,     kExit};
}

QStringList editMenu() {
    return {"Undo",
            "Redo",
            kSeparator,
            "Cut",
            "Copy",
            "Paste",
            "Delete",
            "Ripple Delete",
            "Split Clip",
            kSeparator,
            "Link/Unlink Audio/Video",
            kSeparator,
            "Select All",
            "Deselect All",
            kSeparator,
            "Keyboard Shortcuts..."};
}

QStringList playbackMenu() {
    return {"Play/Pause", "Next Frame", "Prev Frame"};
}

QStringList dockTitles() {
    // These are window titles and not command ids; none of them can be looked up in the table.
    return {"Media Bin",    "Effects Library", "Titles and Presets", "Effect Controls", "Audio Tools",
            "Color Scopes", "Timeline"};
}

} // namespace ActionCatalog
