/*
 * Turns a bare icon name into a file path and loads it, so "play" becomes <application
 * folder>/icons/play.svg.
 */
#include "widgets/ProgramIcons.h"

#include <QCoreApplication>
#include <QFileInfo>

QString ProgramIcons::path(const QString& name) {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/icons/") + name + QStringLiteral(".svg");
}

QIcon ProgramIcons::icon(const QString& name) {
    const QString file = path(name);
    return QFileInfo::exists(file) ? QIcon(file) : QIcon();
}
