#pragma once

#include <QComboBox>

// A list that ignores the wheel, so that turning it over the list scrolls
// the panel around it instead of changing the choice.
class NoScrollComboAudio : public QComboBox {
    Q_OBJECT

public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* event) override;
};
