#pragma once

#include "model/SaturatingCast.h"

#include <QString>

#include <algorithm>

// Style sheets shared by the inspector's rows.
namespace InspectorStyles {

inline constexpr char kValueField[] =
    "QDoubleSpinBox { background-color: #333333; color: #ffffff; border: 1px solid #555555; border-radius: "
    "3px; padding-left: 24px; padding-right: 24px; height: 24px; } QDoubleSpinBox:focus { border: 1px solid "
    "#2a82da; }";
inline constexpr char kKeyButton[] =
    "QToolButton { background-color: #333333; border: 1px solid #555555; border-radius: 3px; color: #ffffff; "
    "padding: 0px; } QToolButton:checked { background-color: #2a82da; border: 1px solid #1c63a6; "
    "font-weight: "
    "bold; }";
inline constexpr char kCombo[] =
    "QComboBox { background-color: #333; color: white; border: 1px solid #555; border-radius: 3px; }";
// ".QFrame" matches the row's own frame only: a plain "QFrame" would frame
// every label of the row too (a QLabel is a QFrame).
inline constexpr char kRowFrame[] =
    ".QFrame { background-color: #2a2a2a; border: 1px solid #444; border-radius: 4px; margin-top: 5px; }";
inline constexpr char kRemoveButton[] = "QPushButton { background-color: #aa3333; color: white; border: "
                                        "none; border-radius: 2px; font-weight: bold; "
                                        "padding: 0px; } QPushButton:hover { background-color: #cc4444; }";

// A colour button showing the colour of three fractions. A shader may declare
// any default: the swatch shows it held to what a colour holds.
inline QString colorSwatch(double r, double g, double b) {
    const auto component = [](double fraction) { return std::clamp(saturatingCast<int>(fraction * 255), 0, 255); };
    return QStringLiteral("border: 1px solid #555; border-radius: 3px; background-color: rgb(%1, %2, %3);")
        .arg(component(r))
        .arg(component(g))
        .arg(component(b));
}

} // namespace InspectorStyles
