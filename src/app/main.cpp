#include "app/CrashHandler.h"
#include "app/MainWindow.h"
#include "app/ThemeManager.h"
#include "app/Translator.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QSettings>
#include <QStringList>

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Wayland first with X11 as the fallback, unless the caller chose a platform.
void preparePlatformEnvironment() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "wayland;xcb");
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "0");
}

// Without this check Qt aborts with a message about platform plugins, which
// does not tell the user what is missing. Wayland clients also find the
// compositor's default socket when WAYLAND_DISPLAY is unset.
bool displayMissing() {
    if (qgetenv("QT_QPA_PLATFORM") != "wayland;xcb")
        return false;
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/wayland-0"));
}

int runEditor(std::unique_ptr<QApplication>& app, int argc, char** argv) {
    say("[Main] Initializing QApplication...");
    app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setWindowIcon(QIcon(QStringLiteral("icon.ico")));

    CrashHandler::initialize();
    ThemeManager::applyTheme(app.get(), QStringLiteral("Dark"));

    QSettings settings(QStringLiteral("Velmora"), QStringLiteral("Velmora"));
    Translator::instance().loadLanguage(
        settings.value(QStringLiteral("Settings/Language"), QStringLiteral("en")).toString());

    say("[Main] creating MainWindow...");
    MainWindow window;

    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) {
        std::printf("[Main] Attempting to open project from command line: %s\n", qPrintable(arguments.at(1)));
        std::fflush(stdout);
        window.loadProjectFromFile(arguments.at(1));
    }

    say("[Main] Showing Window...");
    window.show();

    say("[Main] Executing Event Loop...");
    return QApplication::exec();
}

void showStartupFailure(const QString& text) {
    QMessageBox::critical(nullptr, QStringLiteral("Velmora Crash"), text, QMessageBox::Ok);
}

} // namespace

int main(int argc, char** argv) {
    preparePlatformEnvironment();
    say("[Main] Starting Velmora...");
    SDL_SetMainReady();

    if (CrashHandler::handleCrashRestart(argc, argv))
        return 0;

    if (displayMissing()) {
        std::fprintf(stderr, "[Main] No display found: Velmora needs a Wayland or X11 desktop session "
                             "(neither WAYLAND_DISPLAY nor DISPLAY is set).\n");
        return 1;
    }

    // Declared outside the guard so that the application object outlives the
    // failure message box.
    std::unique_ptr<QApplication> app;
    try {
        return runEditor(app, argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[Main] Critical Error: %s\n", error.what());
        if (!app)
            app = std::make_unique<QApplication>(argc, argv);
        showStartupFailure(QStringLiteral("A critical error occurred:\n") +
                           QString::fromLocal8Bit(error.what()));
    } catch (...) {
        std::fprintf(stderr, "[Main] Unknown Error during startup\n");
        if (!app)
            app = std::make_unique<QApplication>(argc, argv);
        showStartupFailure(QStringLiteral("An unknown error occurred during startup."));
    }
    return -1;
}
