/*
 * Drives a numeric field with mouse, wheel and key events and checks its value, scrub signals,
 * hover state and what reaches the widgets around it. init() builds a hidden dialog holding the
 * field and a default button; the tests on that dialog call showAt() before they send events,
 * because positions, hover and focus need a window on screen. target() and at() turn one field
 * coordinate into the receiving widget and its local point. The wheel test uses a scroll area of
 * its own instead.
 */
#include "widgets/ScrubbingSpinBox.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

// Mouse input reaches the field over its line edit (through the event
// filter) or over its own frame (its mouse handlers); both must behave alike.
enum class Road { LineEdit, Field };
Q_DECLARE_METATYPE(Road)

class TestScrubbingSpinBox : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this pair around every data row too, so no row sees a value or a drag left over
    // from the one before.
    void init();
    void cleanup();
    void zoneClicks_data();
    void zoneClicks();
    void dragNeedsMoreThanTwoPixels_data();
    void dragNeedsMoreThanTwoPixels();
    void dragAddsOneStepPerPixel_data();
    void dragAddsOneStepPerPixel();
    void jumpsOfAHundredPixelsAreIgnored();
    void pointerWrapsAtTheScreenEdges_data();
    void pointerWrapsAtTheScreenEdges();
    void plainClickPlacesTheTextCursor();
    void otherButtonsNeverScrub();
    void hoverHighlightsTheZones();
    void wheelScrollsThePanelInstead();
    void returnCommitsAndLeavesTheField();
    void keysDoNotFireShortcuts_data();
    void keysDoNotFireShortcuts();

private:
    QLineEdit* edit() const { return m_box->findChild<QLineEdit*>(); }
    QWidget* target(Road road) const;
    // x is in field coordinates for either road, so one table of positions serves both.
    QPoint at(Road road, int x) const;
    void showAt(const QPoint& topLeft);

    // Owns the field and the button as Qt children, so the two pointers below dangle after
    // cleanup() until init() sets them again.
    std::unique_ptr<QDialog> m_window;
    ScrubbingSpinBox* m_box = nullptr;
    QPushButton* m_defaultButton = nullptr;
};

// The step zones follow from this width: with 24 px at each end, x 76 is the first pixel of the
// right one (100 - 24).
static constexpr int fieldWidth = 100;
static constexpr int fieldY = 12;

void TestScrubbingSpinBox::init() {
    m_window = std::make_unique<QDialog>();
    m_window->setWindowFlag(Qt::FramelessWindowHint);
    m_box = new ScrubbingSpinBox(m_window.get());
    // The style every panel gives the field: 24 px clear at both ends for the arrows.
    m_box->setStyleSheet("QDoubleSpinBox { background: #333333; color: white; border: 1px solid #555555; "
                         "border-radius: 3px; padding: 0px 24px; min-height: 24px; max-height: 24px; }");
    m_box->setGeometry(0, 0, fieldWidth, 24);
    // A spin box starts out with 0 to 99.99, which would clamp drags to the left and the long
    // drags to the screen edges.
    m_box->setRange(-1000, 1000);
    m_box->setSingleStep(1.0);
    m_box->setDecimals(2);
    m_box->setValue(0);
    // A dialog's default button reacts to Return, so a Return that slips through the field shows
    // up as a click here.
    m_defaultButton = new QPushButton("OK", m_window.get());
    m_defaultButton->setDefault(true);
    m_defaultButton->setGeometry(0, 40, 60, 24);
    m_window->resize(150, 70);
}

void TestScrubbingSpinBox::cleanup() {
    m_window.reset();
}

void TestScrubbingSpinBox::showAt(const QPoint& topLeft) {
    m_window->move(topLeft);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

QWidget* TestScrubbingSpinBox::target(Road road) const {
    return road == Road::Field ? static_cast<QWidget*>(m_box) : edit();
}

// The point may lie outside the line edit: if the edit starts 25 px into the field, x 10 becomes
// -15. Such a press still has to count as a step zone.
QPoint TestScrubbingSpinBox::at(Road road, int x) const {
    const QPoint inField(x, fieldY);
    return road == Road::Field ? inField : edit()->mapFrom(m_box, inField);
}

// Pins the zone borders to the pixel: 24 still steps down, 25 and 75 are text, 76 steps up. At the
// ends of the range the value cannot move, but the signal pair is still expected.
void TestScrubbingSpinBox::zoneClicks_data() {
    QTest::addColumn<Road>("road");
    QTest::addColumn<int>("x");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("expected");
    QTest::addColumn<int>("scrubSignals");
    for (const Road road : {Road::LineEdit, Road::Field}) {
        const char* name = road == Road::LineEdit ? "edit" : "field";
        QTest::addRow("%s: left edge steps down", name) << road << 0 << 5.0 << 4.0 << 1;
        QTest::addRow("%s: x 24 steps down", name) << road << 24 << 5.0 << 4.0 << 1;
        QTest::addRow("%s: x 25 is text", name) << road << 25 << 5.0 << 5.0 << 0;
        QTest::addRow("%s: x 75 is text", name) << road << 75 << 5.0 << 5.0 << 0;
        QTest::addRow("%s: x 76 steps up", name) << road << 76 << 5.0 << 6.0 << 1;
        QTest::addRow("%s: right edge steps up", name) << road << 99 << 5.0 << 6.0 << 1;
        QTest::addRow("%s: at the maximum still signals", name) << road << 90 << 1000.0 << 1000.0 << 1;
        QTest::addRow("%s: at the minimum still signals", name) << road << 10 << -1000.0 << -1000.0 << 1;
    }
}

void TestScrubbingSpinBox::zoneClicks() {
    QFETCH(Road, road);
    QFETCH(int, x);
    QFETCH(double, start);
    QFETCH(double, expected);
    QFETCH(int, scrubSignals);
    showAt({300, 300});
    m_box->setValue(start);
    QSignalSpy started(m_box, &ScrubbingSpinBox::scrubStarted);
    QSignalSpy ended(m_box, &ScrubbingSpinBox::scrubEnded);
    QTest::mousePress(target(road), Qt::LeftButton, {}, at(road, x));
    QCOMPARE(m_box->value(), expected);
    QCOMPARE(started.count(), scrubSignals);
    QCOMPARE(ended.count(), scrubSignals);
    // The press has already stepped and sent both signals; a second step on release would turn 5
    // into 3 in the left zone.
    QTest::mouseRelease(target(road), Qt::LeftButton, {}, at(road, x));
    QCOMPARE(m_box->value(), expected);
    QCOMPARE(ended.count(), scrubSignals);
}

void TestScrubbingSpinBox::dragNeedsMoreThanTwoPixels_data() {
    QTest::addColumn<Road>("road");
    QTest::addColumn<int>("direction");
    QTest::newRow("edit, right") << Road::LineEdit << 1;
    QTest::newRow("edit, left") << Road::LineEdit << -1;
    QTest::newRow("field, right") << Road::Field << 1;
}

// The scrub starts on the move that takes the pointer more than two pixels from the press. Going
// right, 51 and 52 do nothing and 53, 3 px away, starts it. The first two pixels are lost, so the
// value becomes 1 and not 3.
void TestScrubbingSpinBox::dragNeedsMoreThanTwoPixels() {
    QFETCH(Road, road);
    QFETCH(int, direction);
    showAt({300, 300});
    QSignalSpy started(m_box, &ScrubbingSpinBox::scrubStarted);
    QSignalSpy ended(m_box, &ScrubbingSpinBox::scrubEnded);
    QSignalSpy changed(m_box, &QDoubleSpinBox::valueChanged);
    QWidget* w = target(road);
    QTest::mousePress(w, Qt::LeftButton, {}, at(road, 50));
    QTest::mouseMove(w, at(road, 50 + direction));
    QTest::mouseMove(w, at(road, 50 + 2 * direction));
    QCOMPARE(started.count(), 0);
    QCOMPARE(changed.count(), 0);
    QTest::mouseMove(w, at(road, 50 + 3 * direction));
    QCOMPARE(started.count(), 1);
    QCOMPARE(m_box->value(), 1.0 * direction); // only the crossing move's own pixel counts
    QCOMPARE(ended.count(), 0);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at(road, 50 + 3 * direction));
    QCOMPARE(ended.count(), 1);
    QCOMPARE(started.count(), 1);
}

// With a step of 0.05, 40 px give 40 x 0.05 = 2.0. In the last row the maximum of 1.5 is reached
// after 30 px and the rest adds nothing.
void TestScrubbingSpinBox::dragAddsOneStepPerPixel_data() {
    QTest::addColumn<Road>("road");
    QTest::addColumn<int>("distance");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("expected");
    QTest::newRow("edit, 40 px right") << Road::LineEdit << 40 << 100.0 << 2.0;
    QTest::newRow("edit, 40 px left") << Road::LineEdit << -40 << 100.0 << -2.0;
    QTest::newRow("field, 40 px right") << Road::Field << 40 << 100.0 << 2.0;
    QTest::newRow("clamped to the maximum") << Road::LineEdit << 40 << 1.5 << 1.5;
}

void TestScrubbingSpinBox::dragAddsOneStepPerPixel() {
    QFETCH(Road, road);
    QFETCH(int, distance);
    QFETCH(double, maximum);
    QFETCH(double, expected);
    showAt({500, 300});
    m_box->setRange(-100, maximum);
    m_box->setSingleStep(0.05);
    QSignalSpy started(m_box, &ScrubbingSpinBox::scrubStarted);
    QSignalSpy ended(m_box, &ScrubbingSpinBox::scrubEnded);
    QWidget* w = target(road);
    QTest::mousePress(w, Qt::LeftButton, {}, at(road, 50));
    // Moves of 4 px pass the two pixel threshold at once, so the first one counts in full: ten
    // moves of 4 x 0.05 make 2.0. The distances must be multiples of 4, or the last move would
    // stop short.
    const int stepPx = distance > 0 ? 4 : -4;
    for (int moved = stepPx; std::abs(moved) <= std::abs(distance); moved += stepPx)
        QTest::mouseMove(w, at(road, 50 + moved));
    QTest::mouseRelease(w, Qt::LeftButton, {}, at(road, 50 + distance));
    QCOMPARE(m_box->value(), expected);
    QCOMPARE(started.count(), 1);
    QCOMPARE(ended.count(), 1);
}

// An ignored jump still becomes the reference for the next move. The pointer goes 50, 150, 155,
// 55, 45; only the +5 and the -10 count, so the value ends at 5 - 10 = -5.
void TestScrubbingSpinBox::jumpsOfAHundredPixelsAreIgnored() {
    showAt({300, 300});
    QSignalSpy started(m_box, &ScrubbingSpinBox::scrubStarted);
    QLineEdit* line = edit();
    QTest::mousePress(line, Qt::LeftButton, {}, at(Road::LineEdit, 50));
    QTest::mouseMove(line, at(Road::LineEdit, 150)); // a jump cannot start a drag
    QCOMPARE(started.count(), 0);
    QCOMPARE(m_box->value(), 0.0);
    QTest::mouseMove(line, at(Road::LineEdit, 155)); // the next moves count from there
    QCOMPARE(started.count(), 1);
    QCOMPARE(m_box->value(), 5.0);
    QTest::mouseMove(line, at(Road::LineEdit, 55)); // 100 px back: ignored
    QCOMPARE(m_box->value(), 5.0);
    QTest::mouseMove(line, at(Road::LineEdit, 45));
    QCOMPARE(m_box->value(), -5.0);
    QTest::mouseRelease(line, Qt::LeftButton, {}, at(Road::LineEdit, 45));
}

void TestScrubbingSpinBox::pointerWrapsAtTheScreenEdges_data() {
    QTest::addColumn<bool>("towardsRight");
    QTest::newRow("right edge") << true;
    QTest::newRow("left edge") << false;
}

// Drags to a screen edge, expects the pointer to reappear near the opposite one, then drags on.
// The value must equal the distance dragged, without the leap across the screen.
void TestScrubbingSpinBox::pointerWrapsAtTheScreenEdges() {
    QFETCH(bool, towardsRight);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The press lands 50 px into the field. On the right that leaves 148 px to the edge point (200
    // - 50 - 2); on the left it is -108 (60 + 50 - 2).
    showAt(towardsRight ? QPoint(screen.right() - 200, 300) : QPoint(screen.left() + 60, 300));
    QLineEdit* line = edit();
    const int y = fieldY;
    auto globalToEdit = [&](int globalX) {
        return line->mapFromGlobal(QPoint(globalX, m_box->mapToGlobal(QPoint(0, y)).y()));
    };
    const int pressX = m_box->mapToGlobal(QPoint(50, y)).x();
    QTest::mousePress(line, Qt::LeftButton, {}, globalToEdit(pressX));
    const int edgeX = towardsRight ? screen.right() - 2 : screen.left() + 2;
    // Above the two pixel threshold and well below the 100 px that count as a jump, so each move
    // adds its full length.
    const int stride = towardsRight ? 20 : -20;
    for (int x = pressX + stride; towardsRight ? x < edgeX : x > edgeX; x += stride)
        QTest::mouseMove(line, globalToEdit(x));
    QTest::mouseMove(line, globalToEdit(edgeX));
    const double atEdge = edgeX - pressX;
    QCOMPARE(m_box->value(), atEdge);

    const int reentryX = towardsRight ? screen.left() + 5 : screen.right() - 5;
    QTRY_COMPARE(QCursor::pos().x(), reentryX);
    // The warp itself is no motion; further motion keeps going the same way.
    QTest::mouseMove(line, globalToEdit(reentryX + stride / 2));
    // Half a stride is 10 px, so 148 becomes 158 on the right and -108 becomes -118 on the left.
    QCOMPARE(m_box->value(), atEdge + stride / 2);
    QTest::mouseRelease(line, Qt::LeftButton, {}, globalToEdit(reentryX + stride / 2));
}

// A press and release without movement is left to the line edit, so the cursor must land where
// cursorPositionAt() puts that point. It starts at 0 to make the change visible.
void TestScrubbingSpinBox::plainClickPlacesTheTextCursor() {
    showAt({300, 300});
    m_box->setValue(123.45);
    QLineEdit* line = edit();
    line->setCursorPosition(0);
    QSignalSpy started(m_box, &ScrubbingSpinBox::scrubStarted);
    QSignalSpy ended(m_box, &ScrubbingSpinBox::scrubEnded);
    const QPoint endOfText(line->width() - 2, line->height() / 2); // right of the centred text
    QTest::mouseClick(line, Qt::LeftButton, {}, endOfText);
    QVERIFY(line->cursorPosition() > 0);
    QCOMPARE(line->cursorPosition(), line->cursorPositionAt(endOfText));
    QCOMPARE(started.count(), 0);
    QCOMPARE(ended.count(), 0);
    QCOMPARE(m_box->value(), 123.45);
}

// A left press at x 10 would step the value, and the moves to 60 are far past the drag threshold.
// With these buttons neither may happen, on either road.
void TestScrubbingSpinBox::otherButtonsNeverScrub() {
    showAt({300, 300});
    QSignalSpy started(m_box, &ScrubbingSpinBox::scrubStarted);
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        for (const Road road : {Road::LineEdit, Road::Field}) {
            QWidget* w = target(road);
            QTest::mousePress(w, button, {}, at(road, 10)); // even over a step zone
            QTest::mouseMove(w, at(road, 30));
            QTest::mouseMove(w, at(road, 60));
            QTest::mouseRelease(w, button, {}, at(road, 60));
        }
    }
    QCOMPARE(started.count(), 0);
    QCOMPARE(m_box->value(), 0.0);
}

// Brightest grey level inside a box of the field's picture.
static int brightest(const QImage& image, const QRect& box) {
    int best = 0;
    // bottom() and right() of a QRect are the last row and column inside it, hence the <= in both
    // loops.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            best = std::max(best, qGray(image.pixel(x, y)));
    return best;
}

// hoveredZone() is 1 over the left arrow, 2 over the right and 0 elsewhere. The hovered arrow is
// drawn in full white and the idle one dimmer, so the brightest pixel at each end tells which is
// lit.
void TestScrubbingSpinBox::hoverHighlightsTheZones() {
    showAt({300, 300});
    const QRect leftBox(0, 0, 24, 24);
    const QRect rightBox(fieldWidth - 24, 0, 24, 24);
    struct Step {
        int x;
        int zone;
        Qt::CursorShape shape;
    };
    for (const Step& step : {Step{10, 1, Qt::PointingHandCursor}, Step{50, 0, Qt::SizeHorCursor},
                             Step{90, 2, Qt::PointingHandCursor}}) {
        QTest::mouseMove(m_box, QPoint(step.x, fieldY)); // moves the real pointer
        QTRY_COMPARE(m_box->hoveredZone(), step.zone);
        QCOMPARE(edit()->cursor().shape(), step.shape);
        const QImage picture = m_box->grab().toImage();
        // Checks both directions: the hovered end reaches 255 and the other does not. White text
        // reaching into an end box would spoil this, so the value has to stay short.
        QCOMPARE(brightest(picture, leftBox) == 255, step.zone == 1);
        QCOMPARE(brightest(picture, rightBox) == 255, step.zone == 2);
        QVERIFY(brightest(picture, leftBox) >= 0x80); // the idle arrow is still drawn
        QVERIFY(brightest(picture, rightBox) >= 0x80);
    }
    QTest::mouseMove(m_window.get(), QPoint(75, 60)); // off the field
    QTRY_COMPARE(m_box->hoveredZone(), 0);
}

// The wheel must scroll the panel and leave the value alone, even right over the field. Content of
// 2000 px in a 300 px area leaves room for both turns.
void TestScrubbingSpinBox::wheelScrollsThePanelInstead() {
    QScrollArea area;
    auto* content = new QWidget;
    content->setFixedSize(200, 2000);
    auto* box = new ScrubbingSpinBox(content);
    box->setGeometry(10, 100, 100, 24);
    box->setValue(5);
    area.setWidget(content);
    area.resize(240, 300);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    // A real wheel turn from the X server over the text and over the frame.
    for (const QPoint pos : {QPoint(50, 12), QPoint(2, 2)}) {
        QCursor::setPos(box->mapToGlobal(pos));
        QTRY_COMPARE(QCursor::pos(), box->mapToGlobal(pos));
        const int before = area.verticalScrollBar()->value();
        // Button 5 is a wheel notch down on X11. The exit code is checked so that a missing
        // xdotool fails here and not in the scroll check.
        QCOMPARE(QProcess::execute("xdotool", {"click", "5"}), 0);
        QTRY_VERIFY(area.verticalScrollBar()->value() > before);
        QCOMPARE(box->value(), 5.0);
        // If the bar went from 0 to 60, the content moved up by 60, so the field goes from y 100
        // to 160 and appears where it was.
        box->move(box->x(),
                  box->y() + area.verticalScrollBar()->value() - before); // keep it under the pointer
    }
}

void TestScrubbingSpinBox::returnCommitsAndLeavesTheField() {
    showAt({300, 300});
    QVERIFY(TestSupport::focusWithoutWindowManager(m_box));
    QSignalSpy changed(m_box, &QDoubleSpinBox::valueChanged);
    QSignalSpy defaultClicked(m_defaultButton, &QPushButton::clicked);
    edit()->selectAll();
    QTest::keyClicks(m_box, "3.5");
    QCOMPARE(changed.count(), 0); // no value while typing
    QTest::keyClick(m_box, Qt::Key_Return);
    // Exactly one report: a spin box also commits when it loses focus, and that must not signal
    // the same value again.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_box->value(), 3.5);
    QVERIFY(!m_box->hasFocus());
    QCOMPARE(defaultClicked.count(), 0);
    QVERIFY(m_window->isVisible());
}

void TestScrubbingSpinBox::keysDoNotFireShortcuts_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("space") << int(Qt::Key_Space);
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("enter") << int(Qt::Key_Enter);
}

// A window shortcut takes its key before the focused widget does, unless that widget claims the
// key first, which the field must do for these three. Sending the same key to the button
// afterwards proves the shortcut was live, so the earlier zero means something.
void TestScrubbingSpinBox::keysDoNotFireShortcuts() {
    QFETCH(int, key);
    auto* action = new QAction(m_window.get());
    action->setShortcut(QKeySequence(key));
    action->setShortcutContext(Qt::WindowShortcut);
    m_window->addAction(action);
    showAt({300, 300});
    QVERIFY(TestSupport::focusWithoutWindowManager(m_box));
    QSignalSpy triggered(action, &QAction::triggered);
    QTest::keyClick(m_box, Qt::Key(key));
    QCOMPARE(triggered.count(), 0);
    // The same key elsewhere in the window does fire it.
    QVERIFY(TestSupport::focusWithoutWindowManager(m_defaultButton));
    QTest::keyClick(m_defaultButton, Qt::Key(key));
    QCOMPARE(triggered.count(), 1);
}

QTEST_MAIN(TestScrubbingSpinBox)
#include "tst_scrubbingspinbox.moc"
