#pragma once

#include <QIcon>
#include <QString>

// The program's SVG icons, read from the "icons" folder beside the executable.
// A missing file gives a null icon: its button or header simply shows none.
class ProgramIcons {
public:
    static QString path(const QString& name);
    static QIcon icon(const QString& name);
};
