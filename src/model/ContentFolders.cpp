/*
 * Builds the ordered lists of folders to search for content, and finds the shader files and shader
 * packages within a folder. The base paths are put together without checking that the folders
 * exist.
 */
#include "model/ContentFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ContentFolders {

QStringList searchBases() {
    QStringList bases;
    // The AppImage runtime sets APPIMAGE to the path of the image file, so this gives the folder
    // the image lies in, not the one it is mounted at.
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    if (!appImage.isEmpty())
        bases << QFileInfo(appImage).absolutePath();
    bases << QCoreApplication::applicationDirPath() << userBase();
    return bases;
}

QStringList speechModelBases() {
    QStringList bases{QCoreApplication::applicationDirPath()};
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    if (!appImage.isEmpty())
        bases << QFileInfo(appImage).absolutePath();
    bases << userBase();
    return bases;
}

QString userBase() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString nameOfFile(const QString& fileName) {
    // For example, "soft_glow.v2.frag" becomes "soft glow".
    return QFileInfo(fileName).baseName().replace(QLatin1Char('_'), QLatin1Char(' '));
}

QStringList shaderFilesIn(const QDir& folder) {
    static const QStringList filters{QStringLiteral("*.frag"), QStringLiteral("*.glsl")};
    return folder.entryList(filters, QDir::Files, QDir::Name | QDir::IgnoreCase);
}

QStringList shaderPackagesIn(const QDir& folder) {
    QStringList packages;
    for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        // A folder named manifest.json does not count, as isFile is false for it.
        if (QFileInfo(folder.filePath(name + QStringLiteral("/manifest.json"))).isFile())
            packages << name;
    }
    return packages;
}

} // namespace ContentFolders
