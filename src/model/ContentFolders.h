#pragma once

#include <QString>
#include <QStringList>

class QDir;

// The folders that hold the user's content (shader effects, transitions,
// text presets), searched in a fixed order: the folder of the application
// image named by "APPIMAGE" when set, the program's folder, then the per-user
// data folder. Only the per-user one is ever written to.
namespace ContentFolders {

// The base folders in search order; each holds a subfolder per kind of
// content ("presets", "effects", "transitions").
QStringList searchBases();

// The folders searched for the speech model, in order: the program's
// folder, the folder of "APPIMAGE" when set, then the per-user data folder.
QStringList speechModelBases();

// The per-user data folder (not created here).
QString userBase();

// The name a library shows for a content file without a name of its own:
// the file name up to its first dot, with blanks for "_".
QString nameOfFile(const QString& fileName);

// The shader files of a content folder ("*.frag", "*.glsl", files only),
// by name ignoring case.
QStringList shaderFilesIn(const QDir& folder);

// The sub-folders of a content folder that are shader packages (hold a
// regular file "manifest.json"), by name ignoring case.
QStringList shaderPackagesIn(const QDir& folder);

} // namespace ContentFolders
