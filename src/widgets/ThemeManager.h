#pragma once

#include <QString>

class QApplication;

// The application-wide look, applied once per process before any window
// exists. Widgets may add small style sheets of their own on top.
class ThemeManager {
public:
    // The only theme is "Dark" (compared exactly); any other name leaves the
    // application untouched.
    static void applyTheme(QApplication* app, const QString& themeName);
};
