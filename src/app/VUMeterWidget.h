#pragma once

#include <QWidget>

// The stereo master level meter of the transport bar. Fed once per render
// tick with the peaks since the previous tick; each channel shows a falling
// bar and a slower falling hold marker.
class VUMeterWidget : public QWidget {
    Q_OBJECT

public:
    explicit VUMeterWidget(QWidget* parent = nullptr);
    ~VUMeterWidget() override;

    // Peaks since the last call, 1.0 = full scale.
    void setLevels(float left, float right);

    float leftLevel() const { return levelL; }
    float rightLevel() const { return levelR; }
    float leftHold() const { return holdL; }
    float rightHold() const { return holdR; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float levelL = 0.0f;
    float levelR = 0.0f;
    float holdL = 0.0f;
    float holdR = 0.0f;
};
