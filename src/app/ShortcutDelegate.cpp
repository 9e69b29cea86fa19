/*
 * Lets a table cell that holds a key sequence as text be edited by pressing the keys. The view
 * asks for an editor, has it loaded from the cell and later written back; loading and writing use
 * the same native text format, so a sequence survives the round trip.
 */
#include "app/ShortcutDelegate.h"

#include <QKeySequenceEdit>

ShortcutDelegate::~ShortcutDelegate() = default;

QWidget* ShortcutDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex&) const {
    return new QKeySequenceEdit(parent);
}

void ShortcutDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* edit = qobject_cast<QKeySequenceEdit*>(editor)) {
        const QString text = index.data(Qt::EditRole).toString();
        edit->setKeySequence(QKeySequence::fromString(text, QKeySequence::NativeText));
    }
}

void ShortcutDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
    // A cleared editor writes an empty string, meaning no shortcut.
    if (auto* edit = qobject_cast<QKeySequenceEdit*>(editor))
        model->setData(index, edit->keySequence().toString(QKeySequence::NativeText), Qt::EditRole);
}

void ShortcutDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const {
    editor->setGeometry(option.rect);
}
