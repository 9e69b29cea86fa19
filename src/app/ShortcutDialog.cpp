/*
 * Shows the action ids beside their shortcuts and lets the user change them. The table is the
 * working copy: fillTable() loads it from the actions, editing and resetting touch only its cells,
 * and onOkClicked() checks it with findConflict() before applyAndStore() carries it to the actions
 * and the settings. The id in column 0 links a row to its action in all of these steps. The snap
 * check box is read from the settings at the start and saved along with the table.
 */
#include "app/ShortcutDialog.h"

#include "app/ShortcutDelegate.h"
#include "app/ShortcutSettings.h"
#include "widgets/EditorSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString kSnapKey = QStringLiteral("Settings/SnapByDefault");

QKeySequence parseNative(const QString& text) {
    return QKeySequence::fromString(text, QKeySequence::NativeText);
}

} // namespace

// The map is held by reference, so it must outlive the dialog.
ShortcutDialog::ShortcutDialog(QMap<QString, QAction*>& actions, QWidget* parent)
    : QDialog(parent), m_actions(actions) {
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    resize(500, 400);
    auto* layout = new QVBoxLayout(this);

    m_table = new QTableWidget(0, 2, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Action"), QStringLiteral("Shortcut")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setAlternatingRowColors(true);
    // A view does not take ownership of its delegate; the table as parent deletes it. Column 0
    // keeps the default delegate.
    m_table->setItemDelegateForColumn(1, new ShortcutDelegate(m_table));
    fillTable();
    layout->addWidget(m_table);

    m_snapCheck =
        new QCheckBox(QStringLiteral("Snap clips and playhead by default (Hold Shift to invert)"), this);
    const std::unique_ptr<QSettings> settings = EditorSettings::open();
    // Snapping counts as on until a value has been stored.
    m_snapCheck->setChecked(settings->value(kSnapKey, true).toBool());
    layout->addWidget(m_snapCheck);

    auto* buttons = new QHBoxLayout;
    auto* reset = new QPushButton(QStringLiteral("Reset to Defaults"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    buttons->addWidget(reset);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(reset, &QPushButton::clicked, this, &ShortcutDialog::onResetClicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &ShortcutDialog::onOkClicked);
}

// Gives the box as it stands, even after Cancel, when nothing was stored.
bool ShortcutDialog::getSnapByDefault() const {
    return m_snapCheck->isChecked();
}

void ShortcutDialog::fillTable() {
    // Every row gets both items below, which the other methods rely on when they use item()
    // without a null test. QMap iterates in key order, so the rows are sorted by id.
    m_table->setRowCount(int(m_actions.size()));
    int row = 0;
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it, ++row) {
        auto* idItem = new QTableWidgetItem(it.key());
        // Read-only because this text is the key for finding the action again; an edited id would
        // match none.
        idItem->setFlags(idItem->flags() & ~Qt::ItemIsEditable);
        m_table->setItem(row, 0, idItem);
        const QString shortcut =
            it.value() ? it.value()->shortcut().toString(QKeySequence::NativeText) : QString();
        m_table->setItem(row, 1, new QTableWidgetItem(shortcut));
    }
}

void ShortcutDialog::onResetClicked() {
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QAction* action = m_actions.value(m_table->item(row, 0)->text());
        // value() gives null for an id mapped to no action, and such a row keeps its text.
        if (!action)
            continue;
        // An action without this property yields an empty sequence, so resetting clears its cell.
        const QKeySequence defaults = action->property("defaultShortcut").value<QKeySequence>();
        m_table->item(row, 1)->setText(defaults.toString(QKeySequence::NativeText));
    }
}

// Walks the rows once and remembers the first owner of each sequence. If "Copy" and "Cut" are both
// on Ctrl+X, "Copy" is entered first, "Cut" then finds it, and the result is Ctrl+X, "Copy",
// "Cut". Later conflicts surface on the next OK.
ShortcutDialog::Conflict ShortcutDialog::findConflict() const {
    QMap<QKeySequence, QString> owners;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QString text = m_table->item(row, 1)->text();
        // Any number of actions may go without a shortcut, so empty cells do not clash.
        if (text.isEmpty())
            continue;
        const QKeySequence sequence = parseNative(text);
        const QString id = m_table->item(row, 0)->text();
        if (owners.contains(sequence))
            return {sequence.toString(QKeySequence::NativeText), owners.value(sequence), id};
        owners.insert(sequence, id);
    }
    return {};
}

void ShortcutDialog::onOkClicked() {
    // Closes an open editor so that its value reaches the table.
    m_table->setCurrentItem(nullptr);
    const Conflict conflict = findConflict();
    if (!conflict.firstId.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Shortcut Conflict"),
                             QStringLiteral("The shortcut '%1' is assigned to both '%2' and '%3'.\n\n"
                                            "Please resolve this conflict.")
                                 .arg(conflict.sequence, conflict.firstId, conflict.secondId),
                             QMessageBox::Ok);
        // Returning without accept() keeps the dialog open with the user's edits, and nothing has
        // been applied yet.
        return;
    }
    applyAndStore();
    accept();
}

void ShortcutDialog::applyAndStore() {
    const std::unique_ptr<QSettings> settings = EditorSettings::open();
    // Written under its full key, outside the group that ShortcutSettings::store() opens and
    // closes for each binding.
    settings->setValue(kSnapKey, m_snapCheck->isChecked());
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QString id = m_table->item(row, 0)->text();
        QAction* action = m_actions.value(id);
        if (!action)
            continue;
        // An empty cell parses to an empty sequence, which removes the action's shortcut and is
        // stored as such.
        const QKeySequence sequence = parseNative(m_table->item(row, 1)->text());
        action->setShortcut(sequence);
        ShortcutSettings::store(*settings, id, sequence);
    }
}
