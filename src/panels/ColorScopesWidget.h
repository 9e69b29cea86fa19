#pragma once

#include <QWidget>

class QImage;

// Luma waveform and RGB parade of the preview's current picture.
class ColorScopesWidget : public QWidget {
    Q_OBJECT

public:
    explicit ColorScopesWidget(QWidget* parent = nullptr);
    ~ColorScopesWidget() override;

    // Computes and shows the scope of one frame.
    void processImage(const QImage& image);
    void retranslateUI();

    int framesReceived() const { return received; }

private:
    int received = 0;
};
