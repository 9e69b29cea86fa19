#pragma once

#include <QImage>
#include <QWidget>

class QComboBox;
class ScopeDisplay;

// Luma waveform and RGB parade of the preview's current picture. The panel
// fetches nothing itself: the main window hands it each new preview frame.
class ColorScopesWidget : public QWidget {
    Q_OBJECT

public:
    enum Mode : int { LumaWaveform = 0, RgbParade = 1 };

    explicit ColorScopesWidget(QWidget* parent = nullptr);
    ~ColorScopesWidget() override;

    // Computes the scope of one frame in the selected mode and shows it; a
    // null frame leaves the last picture on screen.
    void processImage(const QImage& image);
    void retranslateUI();

    int framesReceived() const { return received; }

private:
    void showLastSample();

    QComboBox* modeCombo = nullptr;
    ScopeDisplay* display = nullptr;
    int received = 0;
    QImage lastSample; // the last frame, reduced to the size the scopes count
};
