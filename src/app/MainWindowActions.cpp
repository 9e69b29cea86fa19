/*
 * Builds the window's commands from the action catalog and keeps them in the actions map under
 * their ids, where menus, handlers, shortcut settings and retranslation look them up. setupActions
 * has to fill that map before setupMenusAndToolbars runs, because addMenuOf skips ids it cannot
 * find. The docks must exist by then too, since the window menu borrows their toggle actions.
 * Ripple editing and auto-scroll keep their state in the timeline, and the matching action and
 * button are set from it. A language choice is stored, loaded into the translator and then written
 * over the existing labels by retranslateUI.
 */
#include "app/MainWindow.h"

#include "app/ActionCatalog.h"
#include "app/ShortcutDialog.h"
#include "app/ShortcutSettings.h"
#include "inspector/EffectControlsWidget.h"
#include "panels/AudioToolsWidget.h"
#include "panels/ColorScopesWidget.h"
#include "panels/EffectsLibraryWidget.h"
#include "panels/PresetsLibraryWidget.h"
#include "timeline/TimelineWidget.h"
#include "widgets/EditorSettings.h"
#include "widgets/Translator.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QUndoStack>

#include <functional>

namespace {

// Written by chooseLanguage and read by fillLanguageMenu to tick the current entry.
const QString kLanguageKey = QStringLiteral("Settings/Language");
// The two workspace keys are shared by saveWorkspace and loadWorkspace; renaming one leaves
// layouts already saved under the old key unread.
const QString kWorkspaceState = QStringLiteral("Workspace/State");
const QString kWorkspaceGeometry = QStringLiteral("Workspace/Geometry");

} // namespace

// The window is the parent and so owns the action. An id used twice replaces the map entry, but
// the earlier action stays attached to the window with its shortcut.
QAction* MainWindow::makeAction(const QString& id, const QString& text, const QString& shortcut,
                                bool checkable) {
    auto* action = new QAction(Translator::instance().translate(text), this);
    // Portable text is read the same on every platform and locale. An empty string gives an empty
    // sequence, which means no shortcut.
    const QKeySequence sequence = QKeySequence::fromString(shortcut, QKeySequence::PortableText);
    // Kept apart from the live shortcut, so the default can still be read after setShortcut has
    // been given another sequence.
    action->setProperty("defaultShortcut", sequence);
    action->setShortcut(sequence);
    if (checkable) {
        action->setCheckable(true);
        // Checkable commands start ticked, so the feature behind each one has to start switched on
        // as well.
        action->setChecked(true);
    }
    actions.insert(id, action);
    // Added to the window so that its shortcut works wherever the focus is.
    addAction(action);
    return action;
}

void MainWindow::setupActions() {
    // The catalog must contain "Ripple Toggle": its action is used right after this loop without a
    // null test.
    for (const ActionCatalog::Entry& entry : ActionCatalog::entries())
        makeAction(entry.id, entry.text, entry.defaultShortcut, entry.checkable);
    // Its first text is shown as written; toggling sets a translated one.
    actions.value(QStringLiteral("Ripple Toggle"))->setText(QStringLiteral("Ripple: ON"));
    // The handlers are attached after the loop because they look their actions up in the finished
    // map.
    connectActionHandlers();
    connectEditActions();
    connectClipboardActions();
}

// Binds catalog ids to window methods. Each id must match a key of the map exactly, since a
// missing one yields a null action and its command stays unconnected.
void MainWindow::connectActionHandlers() {
    const std::map<QString, std::function<void()>> handlers = {
        {QStringLiteral("New Project"), [this] { onNewProject(); }},
        {QStringLiteral("Open Project"), [this] { loadProject(); }},
        {QStringLiteral("Save Project"), [this] { saveProject(); }},
        {QStringLiteral("Save Project As"), [this] { saveProjectAs(); }},
        {QStringLiteral("Import Media"), [this] { importMedia(); }},
        {QStringLiteral("Export Video"), [this] { onExport(); }},
        {QStringLiteral("Play/Pause"), [this] { togglePlayPause(); }},
        {QStringLiteral("Next Frame"), [this] { stepFrameWhenStopped(+1); }},
        {QStringLiteral("Prev Frame"), [this] { stepFrameWhenStopped(-1); }},
        {QStringLiteral("Ripple Toggle"), [this] { toggleRippleEdit(); }},
        {QStringLiteral("Auto-Scroll"), [this] { toggleAutoScroll(); }},
        {QStringLiteral("Keyboard Shortcuts..."), [this] { openShortcutDialog(); }},
        {QStringLiteral("Toggle Manual Track"), [this] { toggleManualTrack(); }},
    };
    // connect copies each function, so the local map may be destroyed on return. Passing this as
    // context ends the connections with the window.
    for (const auto& [id, handler] : handlers)
        connect(actions.value(id), &QAction::triggered, this, handler);
}

// The title is the untranslated source text, translated here. Ids with no action in the map are
// left out silently, while kSeparator entries become dividing lines.
QMenu* MainWindow::addMenuOf(const char* title, const QStringList& ids) {
    QMenu* menu = menuBar()->addMenu(Translator::tr(title));
    for (const QString& id : ids) {
        if (id == ActionCatalog::kSeparator)
            menu->addSeparator();
        else if (QAction* action = actions.value(id))
            menu->addAction(action);
    }
    return menu;
}

void MainWindow::setupMenusAndToolbars() {
    QStringList fileIds = ActionCatalog::fileMenu();
    // Exit is taken out of the list because it is added by hand below, which puts it last. It is
    // not in the actions map, so retranslateUI renames it through exitAction.
    fileIds.removeAll(ActionCatalog::kExit);
    fileMenu = addMenuOf("File", fileIds);
    exitAction = fileMenu->addAction(Translator::tr("Exit"));
    // Leaving goes through close(), so the window's close event is still delivered and can be
    // refused there.
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    editMenu = addMenuOf("Edit", ActionCatalog::editMenu());
    playbackMenu = addMenuOf("Playback", ActionCatalog::playbackMenu());

    windowMenu = menuBar()->addMenu(Translator::tr("Window"));
    fillWindowMenu();

    languageMenu = menuBar()->addMenu(Translator::tr("Language"));
    fillLanguageMenu();

    // The toolbar with the export button is built with the export command.
}

// The order must match ActionCatalog::dockTitles, because fillWindowMenu and retranslateUI pair
// docks and titles by index. A dock added here needs a title at the same position.
QList<QDockWidget*> MainWindow::docksInMenuOrder() const {
    return {mediaBinDock,   effectsLibraryDock, presetsLibraryDock, effectControlsDock,
            audioToolsDock, colorScopesDock,    timelineDock};
}

void MainWindow::fillWindowMenu() {
    const QList<QDockWidget*> docks = docksInMenuOrder();
    const QStringList titles = ActionCatalog::dockTitles();
    for (int i = 0; i < docks.size(); ++i) {
        const QString title = Translator::instance().translate(titles[i]);
        docks[i]->setWindowTitle(title);
        // The dock owns this action and keeps its tick in step with the dock's visibility, so the
        // menu needs no handler of its own.
        QAction* toggle = docks[i]->toggleViewAction();
        toggle->setText(title);
        windowMenu->addAction(toggle);
    }
    windowMenu->addSeparator();
    saveWorkspaceAction = windowMenu->addAction(Translator::tr("Save Workspace"));
    loadWorkspaceAction = windowMenu->addAction(Translator::tr("Load Workspace"));
    resetWorkspaceAction = windowMenu->addAction(Translator::tr("Reset to Default Workspace"));
    connect(saveWorkspaceAction, &QAction::triggered, this, &MainWindow::saveWorkspace);
    connect(loadWorkspaceAction, &QAction::triggered, this, &MainWindow::loadWorkspace);
    connect(resetWorkspaceAction, &QAction::triggered, this, &MainWindow::resetWorkspace);
}

void MainWindow::fillLanguageMenu() {
    // English is assumed until a language has been stored. If the stored code is not among the
    // available languages, no entry is ticked.
    const QString current = EditorSettings::open()->value(kLanguageKey, QStringLiteral("en")).toString();
    const QMap<QString, QString> languages = Translator::instance().getAvailableLanguages();
    // QMap iterates in key order, so the entries are sorted by language code rather than by
    // displayed name.
    for (auto it = languages.cbegin(); it != languages.cend(); ++it) {
        QAction* entry = languageMenu->addAction(it.value());
        entry->setData(it.key());
        entry->setCheckable(true);
        entry->setChecked(it.key() == current);
        // The signal carries only the checked state, so the entry itself is captured to tell
        // chooseLanguage which one was picked.
        connect(entry, &QAction::triggered, this, [this, entry] { chooseLanguage(entry); });
    }
}

void MainWindow::chooseLanguage(QAction* chosen) {
    // The entries are in no exclusive group, so the single tick is kept by hand. Clicking the
    // current language would untick it, and the line after the loop puts the tick back.
    for (QAction* entry : languageMenu->actions())
        entry->setChecked(false);
    chosen->setChecked(true);
    const QString code = chosen->data().toString();
    EditorSettings::open()->setValue(kLanguageKey, code);
    // The new language must be loaded before retranslateUI, which reads its texts from the
    // translator.
    Translator::instance().loadLanguage(code);
    retranslateUI();
}

void MainWindow::saveWorkspace() {
    const std::unique_ptr<QSettings> settings = EditorSettings::open();
    // The 0 is a layout version: restoreState refuses data saved under a different number, so it
    // must agree with the one in loadWorkspace. The settings object writes pending values out when
    // it is destroyed on return.
    settings->setValue(kWorkspaceState, saveState(0));
    settings->setValue(kWorkspaceGeometry, saveGeometry());
}

void MainWindow::loadWorkspace() {
    const std::unique_ptr<QSettings> settings = EditorSettings::open();
    // Each part is restored only if it was saved, so without a stored workspace the current layout
    // stays as it is.
    if (settings->contains(kWorkspaceState))
        restoreState(settings->value(kWorkspaceState).toByteArray(), 0);
    if (settings->contains(kWorkspaceGeometry))
        restoreGeometry(settings->value(kWorkspaceGeometry).toByteArray());
}

// Relies on defaultGeometry and defaultWindowState having been captured earlier, the state with
// version 0. Empty arrays are rejected by Qt and change nothing.
void MainWindow::resetWorkspace() {
    restoreGeometry(defaultGeometry);
    restoreState(defaultWindowState, 0);
}

void MainWindow::loadShortcuts() {
    ShortcutSettings::apply(actions);
}

void MainWindow::openShortcutDialog() {
    ShortcutDialog dialog(actions, this);
    // A cancelled dialog returns before the shortcuts are applied again or the snapping default is
    // changed.
    if (dialog.exec() != QDialog::Accepted)
        return;
    loadShortcuts();
    timelineWidget->snapByDefault = dialog.getSnapByDefault();
}

void MainWindow::toggleRippleEdit() {
    // The timeline's value decides, not the action's tick, which Qt has already flipped when
    // triggered arrives. Action and button then receive the same new value.
    const bool wasOn = timelineWidget->getRippleEdit();
    timelineWidget->setRippleEdit(!wasOn);
    if (QAction* action = actions.value(QStringLiteral("Ripple Toggle"))) {
        // setChecked does not emit triggered, so this does not call the handler again.
        action->setChecked(!wasOn);
        action->setText(Translator::tr(wasOn ? "Ripple: OFF" : "Ripple: ON"));
    }
    rippleButton->setChecked(!wasOn);
}

// The direction is +1 for the next frame and -1 for the previous one. During playback the request
// is dropped.
void MainWindow::stepFrameWhenStopped(int direction) {
    if (!isPlaying)
        onArrowKeyStep(direction, false);
}

void MainWindow::toggleAutoScroll() {
    // The new value is derived from the timeline's flag, so action and button end up agreeing with
    // it whatever they showed before.
    const bool follow = !timelineWidget->followPlayhead;
    timelineWidget->followPlayhead = follow;
    if (QAction* action = actions.value(QStringLiteral("Auto-Scroll")))
        action->setChecked(follow);
    followButton->setChecked(follow);
}

// Runs after a language is loaded and expects the menus, docks, buttons and panels to exist
// already, as nearly all of them are used without a null test.
void MainWindow::retranslateUI() {
    const Translator& translator = Translator::instance();
    // Ids serve as source texts here, so renaming an id also changes what is looked up in the
    // translation.
    for (auto it = actions.cbegin(); it != actions.cend(); ++it)
        it.value()->setText(translator.translate(it.key()));

    fileMenu->setTitle(Translator::tr("File"));
    editMenu->setTitle(Translator::tr("Edit"));
    playbackMenu->setTitle(Translator::tr("Playback"));
    windowMenu->setTitle(Translator::tr("Window"));
    languageMenu->setTitle(Translator::tr("Language"));
    exitAction->setText(Translator::tr("Exit"));
    saveWorkspaceAction->setText(Translator::tr("Save Workspace"));
    loadWorkspaceAction->setText(Translator::tr("Load Workspace"));
    resetWorkspaceAction->setText(Translator::tr("Reset to Default Workspace"));
    exportButton->setText(Translator::tr("Export Video"));

    const QList<QDockWidget*> docks = docksInMenuOrder();
    const QStringList titles = ActionCatalog::dockTitles();
    for (int i = 0; i < docks.size(); ++i) {
        docks[i]->setWindowTitle(translator.translate(titles[i]));
        docks[i]->toggleViewAction()->setText(translator.translate(titles[i]));
    }

    // The table holds untranslated texts that the loop below passes to the translator, so a
    // further button needs only another row.
    const std::pair<QToolButton*, const char*> tips[] = {
        {rippleButton, "Toggle Ripple Edit"},   {snapButton, "Toggle Snapping"},
        {followButton, "Auto-Scroll Timeline"}, {flipHButton, "Flip Horizontal"},
        {flipVButton, "Flip Vertical"},         {textButton, "Add Text Generator"},
        {snapshotButton, "Take Snapshot"},      {recordButton, "Record Voiceover"}};
    for (const auto& [button, tip] : tips)
        button->setToolTip(Translator::tr(tip));
    // The label depends on the playback state, so a switch made while playing keeps showing the
    // pause wording.
    playButton->setText(Translator::tr(isPlaying ? "Pause" : "Play"));
    if (auto* header = centralWidget()->findChild<QLabel*>(QStringLiteral("previewHeader")))
        header->setText(Translator::tr("Preview Monitor"));

    effectsLibrary->refresh();
    presetsLibrary->refresh();
    colorScopes->retranslateUI();
    effectControls->retranslateUI();
    audioTools->retranslateUI();
}
