#pragma once

#include <QImage>
#include <QWidget>

// Paints a scope picture stretched over the widget, on a dark background
// with a dashed graticule at the 25, 50 and 75 % levels.
class ScopeDisplay : public QWidget {
    Q_OBJECT

public:
    explicit ScopeDisplay(QWidget* parent = nullptr);
    ~ScopeDisplay() override;

    void setScopeImage(const QImage& image);
    // The picture shown; null until the first one arrives.
    const QImage& currentImage() const { return scopeImage; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage scopeImage;
};
