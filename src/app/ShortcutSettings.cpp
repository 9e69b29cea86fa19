/*
 * Keeps key bindings in the settings and puts them back on the actions. store() writes one binding
 * and apply() reads them all, both in the same group and in portable text, which does not depend
 * on the platform or language.
 */
#include "app/ShortcutSettings.h"

#include "widgets/EditorSettings.h"

#include <QAction>
#include <QSettings>

namespace ShortcutSettings {

namespace {
const QString kGroup = QStringLiteral("Shortcuts");
}

void apply(const QMap<QString, QAction*>& actions) {
    const std::unique_ptr<QSettings> settings = EditorSettings::open();
    settings->beginGroup(kGroup);
    for (auto it = actions.cbegin(); it != actions.cend(); ++it) {
        // Without contains(), a missing key would read as empty text and strip the action's
        // built-in shortcut.
        if (!it.value() || !settings->contains(it.key()))
            continue;
        const QString text = settings->value(it.key()).toString();
        it.value()->setShortcut(QKeySequence::fromString(text, QKeySequence::PortableText));
    }
    settings->endGroup();
}

// beginGroup() adds to a group already open, so the caller passes settings with none open.
void store(QSettings& settings, const QString& actionId, const QKeySequence& sequence) {
    settings.beginGroup(kGroup);
    settings.setValue(actionId, sequence.toString(QKeySequence::PortableText));
    settings.endGroup();
}

} // namespace ShortcutSettings
