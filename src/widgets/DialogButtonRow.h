#pragma once

#include <QString>

class QBoxLayout;
class QDialog;

// The closing row of the shell's forms: a stretch, "Cancel" (rejects) and the
// accepting button, which is the default one.
namespace DialogButtonRow {

void addCancelAndAccept(QDialog* dialog, QBoxLayout* layout, const QString& acceptText);

} // namespace DialogButtonRow
