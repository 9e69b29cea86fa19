#pragma once

#include <QSettings>

#include <memory>

// The editor's settings store (organisation and application "Velmora").
namespace EditorSettings {

inline std::unique_ptr<QSettings> open() {
    return std::make_unique<QSettings>(QStringLiteral("Velmora"), QStringLiteral("Velmora"));
}

} // namespace EditorSettings
