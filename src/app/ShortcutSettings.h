#pragma once

#include <QKeySequence>
#include <QMap>
#include <QString>

class QAction;
class QSettings;

// The user's key bindings in the settings group "Shortcuts": one key per
// action id, the sequence in portable text, empty for none. Ids contain "/"
// ("Link/Unlink Audio/Video"), which QSettings stores as nested groups, so
// keys are looked up with contains() and value(), never listed.
namespace ShortcutSettings {

// Applies the stored bindings over the actions. An id without a stored key
// keeps its current shortcut; an empty stored text removes it.
void apply(const QMap<QString, QAction*>& actions);

// Stores one binding (empty sequence = no shortcut).
void store(QSettings& settings, const QString& actionId, const QKeySequence& sequence);

} // namespace ShortcutSettings
