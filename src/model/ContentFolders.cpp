#include "model/ContentFolders.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace ContentFolders {

QStringList searchBases() {
    QStringList bases;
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
    return QFileInfo(fileName).baseName().replace(QLatin1Char('_'), QLatin1Char(' '));
}

} // namespace ContentFolders
