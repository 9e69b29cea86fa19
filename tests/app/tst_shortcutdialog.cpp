/*
 * Checks that edits in a table of key bindings reach the actions and the stored settings only
 * through OK, and that stored bindings can be put back onto fresh actions. Most tests hand the map
 * of their own ActionSet to a ShortcutDialog, change cells with setCell(), call the dialog's
 * handlers directly and read the outcome from the actions and from EditorSettings. The settings
 * store is the one thing the tests share, so init() empties it before each of them.
 */
#include "app/ShortcutDialog.h"
#include "app/ShortcutSettings.h"
#include "support/TestSupport.h"
#include "widgets/EditorSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QMessageBox>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>

#include <memory>

// A set of actions built the way the main window builds them: default
// shortcut in the "defaultShortcut" property and set on the action.
struct ActionSet {
    // "Flip H" covers an action without a shortcut, and "Link/Unlink Audio/Video" an id with
    // slashes, which QSettings reads as group separators. Tests below count on exactly these five
    // entries.
    ActionSet() {
        add("Copy", "Ctrl+C");
        add("Cut", "Ctrl+X");
        add("Link/Unlink Audio/Video", "U");
        add("Flip H", "");
        add("Split Clip", "S");
    }
    // The sequence goes both into the property and onto the action, so a test can rebind the
    // action and still have its default to return to.
    void add(const QString& id, const QString& shortcut) {
        auto* action = new QAction(id, &owner);
        const QKeySequence sequence(shortcut);
        action->setProperty("defaultShortcut", sequence);
        action->setShortcut(sequence);
        actions.insert(id, action);
    }
    // The id must be one that was added, since the looked-up pointer is used unchecked. An action
    // without a shortcut gives an empty string.
    QString shortcutOf(const QString& id) const { return actions.value(id)->shortcut().toString(); }

    // Parent of the actions, which it deletes with the set; the map holds plain pointers only.
    QObject owner;
    QMap<QString, QAction*> actions;
};

class TestShortcutDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void tableListsActionsInIdOrder();
    void duplicateBindingIsRefusedNamingBothActions();
    void okAppliesAndStoresEveryRow();
    void storedBindingsSurviveARestart();
    void resetShowsDefaultsButCancelKeepsBindings();
    void snapChoiceIsStored();
    void storedKeyOfUnknownActionIsIgnored();

private:
    static int rowOf(ShortcutDialog& dialog, const QString& id);
    static void setCell(ShortcutDialog& dialog, const QString& id, const QString& text);
};

void TestShortcutDialog::initTestCase() {
    // Has to come before the first init(), which already opens and clears the settings.
    QStandardPaths::setTestModeEnabled(true);
}

void TestShortcutDialog::init() {
    EditorSettings::open()->clear();
}

int TestShortcutDialog::rowOf(ShortcutDialog& dialog, const QString& id) {
    for (int row = 0; row < dialog.table()->rowCount(); ++row)
        if (dialog.table()->item(row, 0)->text() == id)
            return row;
    return -1;
}

// The id must be in the table: for an unknown one rowOf() gives -1, and there is no item at that
// row.
void TestShortcutDialog::setCell(ShortcutDialog& dialog, const QString& id, const QString& text) {
    dialog.table()->item(rowOf(dialog, id), 1)->setText(text);
}

void TestShortcutDialog::tableListsActionsInIdOrder() {
    ActionSet set;
    ShortcutDialog dialog(set.actions);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Keyboard Shortcuts"));
    QCOMPARE(dialog.table()->rowCount(), 5);
    QStringList ids;
    for (int row = 0; row < 5; ++row)
        ids << dialog.table()->item(row, 0)->text();
    // Sorted by id, not in the order of adding: "Flip H" was added after "Link/Unlink Audio/Video"
    // but comes before it.
    QCOMPARE(ids, QStringList({"Copy", "Cut", "Flip H", "Link/Unlink Audio/Video", "Split Clip"}));
    QCOMPARE(dialog.table()->item(0, 1)->text(), QStringLiteral("Ctrl+C"));
    QCOMPARE(dialog.table()->item(2, 1)->text(), QString());
    QVERIFY(!(dialog.table()->item(0, 0)->flags() & Qt::ItemIsEditable));
    QVERIFY(dialog.table()->item(0, 1)->flags() & Qt::ItemIsEditable);
}

void TestShortcutDialog::duplicateBindingIsRefusedNamingBothActions() {
    ActionSet set;
    ShortcutDialog dialog(set.actions);
    dialog.show();
    setCell(dialog, "Cut", "Ctrl+C");
    // A valid edit beside the conflicting one. "Split Clip" must still have "S" at the end, which
    // shows that a conflict holds back the whole table and not just the rows in conflict.
    setCell(dialog, "Split Clip", "");
    QString title, text;
    // Set up before onOkClicked(), because the message box appears during that call. Title and
    // text are copied out while the box still exists.
    TestSupport::ModalAnswerer answer([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    dialog.onOkClicked();
    QVERIFY(answer.answered());
    QCOMPARE(title, QStringLiteral("Shortcut Conflict"));
    QCOMPARE(text, QStringLiteral("The shortcut 'Ctrl+C' is assigned to both 'Copy' and 'Cut'.\n\n"
                                  "Please resolve this conflict."));
    QVERIFY(dialog.isVisible());
    // Rejected is also the result of a dialog that has not finished, so the visibility check above
    // is what shows that it stayed open.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(set.shortcutOf("Cut"), QStringLiteral("Ctrl+X"));
    QCOMPARE(set.shortcutOf("Split Clip"), QStringLiteral("S"));
    QVERIFY(EditorSettings::open()->allKeys().isEmpty());
}

void TestShortcutDialog::okAppliesAndStoresEveryRow() {
    ActionSet set;
    ShortcutDialog dialog(set.actions);
    setCell(dialog, "Split Clip", "");
    setCell(dialog, "Link/Unlink Audio/Video", "Ctrl+L");
    dialog.onOkClicked();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(set.shortcutOf("Split Clip"), QString());
    QCOMPARE(set.shortcutOf("Link/Unlink Audio/Video"), QStringLiteral("Ctrl+L"));

    const auto settings = EditorSettings::open();
    settings->beginGroup("Shortcuts");
    // A cleared binding is stored as an empty value. Without contains() a missing key would pass
    // the next check too, as it also reads as an empty string.
    QVERIFY(settings->contains("Split Clip"));
    QCOMPARE(settings->value("Split Clip").toString(), QString());
    QCOMPARE(settings->value("Link/Unlink Audio/Video").toString(), QStringLiteral("Ctrl+L"));
    QCOMPARE(settings->value("Copy").toString(), QStringLiteral("Ctrl+C"));
}

void TestShortcutDialog::storedBindingsSurviveARestart() {
    {
        // The scope destroys the dialog and its actions, leaving the settings as the only carrier
        // of the bindings.
        ActionSet set;
        ShortcutDialog dialog(set.actions);
        setCell(dialog, "Split Clip", "");
        setCell(dialog, "Link/Unlink Audio/Video", "Ctrl+Shift+L");
        dialog.onOkClicked();
    }
    ActionSet restarted; // fresh actions with their defaults, as after a restart
    ShortcutSettings::apply(restarted.actions);
    QCOMPARE(restarted.shortcutOf("Split Clip"), QString());
    QCOMPARE(restarted.shortcutOf("Link/Unlink Audio/Video"), QStringLiteral("Ctrl+Shift+L"));
    QCOMPARE(restarted.shortcutOf("Cut"), QStringLiteral("Ctrl+X"));

    // An id without a stored key keeps the shortcut it has.
    EditorSettings::open()->remove("Shortcuts/Cut");
    // F7 differs from both the default and the removed value, Ctrl+X, so the check tells "left
    // alone" from "set back to the default".
    restarted.actions.value("Cut")->setShortcut(QKeySequence("F7"));
    ShortcutSettings::apply(restarted.actions);
    QCOMPARE(restarted.shortcutOf("Cut"), QStringLiteral("F7"));
}

void TestShortcutDialog::resetShowsDefaultsButCancelKeepsBindings() {
    ActionSet set;
    // Both bindings differ from their defaults, Ctrl+C and none, so a reset is visible in the
    // table while the actions still hold F2 and F3.
    set.actions.value("Copy")->setShortcut(QKeySequence("F2"));
    set.actions.value("Flip H")->setShortcut(QKeySequence("F3"));
    ShortcutDialog dialog(set.actions);
    QCOMPARE(dialog.table()->item(rowOf(dialog, "Copy"), 1)->text(), QStringLiteral("F2"));
    dialog.onResetClicked();
    QCOMPARE(dialog.table()->item(rowOf(dialog, "Copy"), 1)->text(), QStringLiteral("Ctrl+C"));
    QCOMPARE(dialog.table()->item(rowOf(dialog, "Flip H"), 1)->text(), QString());
    dialog.reject();
    QCOMPARE(set.shortcutOf("Copy"), QStringLiteral("F2"));
    QCOMPARE(set.shortcutOf("Flip H"), QStringLiteral("F3"));
    QVERIFY(EditorSettings::open()->allKeys().isEmpty());

    ShortcutDialog again(set.actions); // shows the bindings last applied
    QCOMPARE(again.table()->item(rowOf(again, "Copy"), 1)->text(), QStringLiteral("F2"));
}

void TestShortcutDialog::snapChoiceIsStored() {
    ActionSet set;
    {
        ShortcutDialog dialog(set.actions);
        QVERIFY(dialog.getSnapByDefault()); // default on
        // Takes the first check box found in the dialog; with a second one there, the lookup would
        // need an object name.
        dialog.findChild<QCheckBox*>()->setChecked(false);
        dialog.onOkClicked();
        QVERIFY(!dialog.getSnapByDefault());
    }
    // A missing key would read as false as well. The reopened dialog settles it: without a stored
    // value it would show the default, on.
    QCOMPARE(EditorSettings::open()->value("Settings/SnapByDefault").toBool(), false);
    ShortcutDialog reopened(set.actions);
    QVERIFY(!reopened.getSnapByDefault());
}

void TestShortcutDialog::storedKeyOfUnknownActionIsIgnored() {
    EditorSettings::open()->setValue("Shortcuts/No Such Action", "Ctrl+Q");
    ActionSet set;
    ShortcutSettings::apply(set.actions);
    QCOMPARE(set.actions.size(), 5);
    for (QAction* action : std::as_const(set.actions))
        QVERIFY(action->shortcut() != QKeySequence("Ctrl+Q"));
}

QTEST_MAIN(TestShortcutDialog)
#include "tst_shortcutdialog.moc"
