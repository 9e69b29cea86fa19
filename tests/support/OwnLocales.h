#pragma once

#include "widgets/Translator.h"

#include <QTemporaryDir>

namespace TestSupport {

// Points the translator at a locale folder of this test program's own, so
// that no test writes locale files beside the build's programs and programs
// running side by side never share them. For programs that link the UI.
inline void useOwnLocalesFolder() {
    static QTemporaryDir folder;
    Translator::instance().setLocalesPath(folder.filePath(QStringLiteral("locales")));
}

} // namespace TestSupport
