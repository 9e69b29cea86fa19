/*
 * Puts the row in its own nested layout and appends that to the caller's layout, so call it after
 * the form's other content has been added.
 */
#include "widgets/DialogButtonRow.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

namespace DialogButtonRow {

void addCancelAndAccept(QDialog* dialog, QBoxLayout* layout, const QString& acceptText) {
    auto* row = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    auto* accept = new QPushButton(acceptText, dialog);
    // Enter presses this button unless another auto-default button has the focus.
    accept->setDefault(true);
    row->addStretch();
    row->addWidget(cancel);
    row->addWidget(accept);
    layout->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
}

} // namespace DialogButtonRow
