/*
 * Leaves wheel events unaccepted, so Qt offers them to the parent widget.
 */
#include "panels/NoScrollComboAudio.h"

#include <QWheelEvent>

void NoScrollComboAudio::wheelEvent(QWheelEvent* event) {
    event->ignore();
}
