/*
 * Checks that applying the theme named "Dark" sets the application's style, palette and style
 * sheet, and that other names leave them alone. The settings belong to the one QApplication shared
 * by all tests, so they carry over from one test to the next. The later tests apply the theme
 * again, create a widget and read its rendered pixels, geometry or font, which shows that the
 * style sheet rules really match.
 */
#include "widgets/ThemeManager.h"

#include <QtTest>

#include <QAbstractButton>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

#include <functional>

using WidgetMaker = std::function<QWidget*(QWidget* parent)>;
// Lets a factory function be a column of the data tables.
Q_DECLARE_METATYPE(WidgetMaker)
Q_DECLARE_METATYPE(QPalette::ColorRole)

class TestThemeManager : public QObject {
    Q_OBJECT

private slots:
    void otherNamesChangeNothing_data();
    // Has to stay the first test: it expects an empty application style sheet, and the tests after
    // it leave the dark one in place. Qt Test runs the slots in the order they are declared.
    void otherNamesChangeNothing();
    void darkSetsFusionAndThePalette_data();
    void darkSetsFusionAndThePalette();
    void styleSheetReachesTheWidgets_data();
    void styleSheetReachesTheWidgets();
    void doubleSpinBoxesHaveNoStepButtons();
    void dockTitleButtonsShowTheirIcons();
    void timeLabelFont();
};

void TestThemeManager::otherNamesChangeNothing_data() {
    QTest::addColumn<QString>("name");
    // The name is case sensitive, so "dark" must do nothing.
    QTest::newRow("lower case") << "dark";
    QTest::newRow("other theme") << "Light";
    QTest::newRow("empty") << "";
}

void TestThemeManager::otherNamesChangeNothing() {
    QFETCH(QString, name);
    const QString style = QApplication::style()->name();
    const QPalette palette = QApplication::palette();
    ThemeManager::applyTheme(qApp, name);
    QCOMPARE(QApplication::style()->name(), style);
    QCOMPARE(QApplication::palette(), palette);
    QVERIFY(qApp->styleSheet().isEmpty());
}

void TestThemeManager::darkSetsFusionAndThePalette_data() {
    QTest::addColumn<QPalette::ColorRole>("role");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("Window") << QPalette::Window << QColor("#141414");
    QTest::newRow("WindowText") << QPalette::WindowText << QColor("#dcdcdc");
    QTest::newRow("Base") << QPalette::Base << QColor("#111111");
    QTest::newRow("AlternateBase") << QPalette::AlternateBase << QColor("#1e1e1e");
    QTest::newRow("ToolTipBase") << QPalette::ToolTipBase << QColor("#141414");
    QTest::newRow("ToolTipText") << QPalette::ToolTipText << QColor("#dcdcdc");
    QTest::newRow("Text") << QPalette::Text << QColor("#dcdcdc");
    QTest::newRow("Button") << QPalette::Button << QColor("#2a2a2a");
    QTest::newRow("ButtonText") << QPalette::ButtonText << QColor("#dcdcdc");
    QTest::newRow("BrightText") << QPalette::BrightText << QColor("#ff0000");
    QTest::newRow("Link") << QPalette::Link << QColor("#2a82da");
    QTest::newRow("Highlight") << QPalette::Highlight << QColor("#2a82da");
    QTest::newRow("HighlightedText") << QPalette::HighlightedText << QColor("#ffffff");
}

void TestThemeManager::darkSetsFusionAndThePalette() {
    QFETCH(QPalette::ColorRole, role);
    QFETCH(QColor, colour);
    ThemeManager::applyTheme(qApp, "Dark");
    QVERIFY(!qApp->styleSheet().isEmpty());
    qApp->setStyleSheet(QString()); // unwraps the style sheet's style to show the base style
    QCOMPARE(QApplication::style()->name(), QString("fusion"));
    // The disabled group is included on purpose: the theme gives disabled widgets the same palette
    // colours as active ones.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(QApplication::palette().color(group, role), colour);
}

void TestThemeManager::styleSheetReachesTheWidgets_data() {
    QTest::addColumn<WidgetMaker>("make");
    QTest::addColumn<QColor>("colour");
    // The table holds factories, not widgets, so each widget is built inside the test, under a
    // parent and after the theme is applied.
    QTest::newRow("push button") << WidgetMaker([](QWidget* p) { return new QPushButton("Go", p); })
                                 << QColor("#2a2a2a");
    QTest::newRow("checked tool button") << WidgetMaker([](QWidget* p) {
        auto* b = new QToolButton(p);
        b->setCheckable(true);
        b->setChecked(true);
        return b;
    }) << QColor("#d48806");
    QTest::newRow("play button") << WidgetMaker([](QWidget* p) {
        auto* b = new QPushButton("Play", p);
        // The object name is what the style sheet rule selects; without it this would be an
        // ordinary push button in #2a2a2a.
        b->setObjectName("playButton");
        return b;
    }) << QColor("#2a82da");
    QTest::newRow("line edit") << WidgetMaker([](QWidget* p) { return new QLineEdit(p); })
                               << QColor("#111111");
    QTest::newRow("menu bar") << WidgetMaker([](QWidget* p) { return new QMenuBar(p); }) << QColor("#141414");
    QTest::newRow("tree view") << WidgetMaker([](QWidget* p) { return new QTreeView(p); })
                               << QColor("#1e1e1e");
    QTest::newRow("bottom panel") << WidgetMaker([](QWidget* p) {
        auto* w = new QWidget(p);
        w->setObjectName("bottomPanel");
        return w;
    }) << QColor("#1e1e1e");
    QTest::newRow("transport bar") << WidgetMaker([](QWidget* p) {
        auto* w = new QWidget(p);
        w->setObjectName("transportBar");
        return w;
    }) << QColor("#141414");
}

void TestThemeManager::styleSheetReachesTheWidgets() {
    QFETCH(WidgetMaker, make);
    QFETCH(QColor, colour);
    ThemeManager::applyTheme(qApp, "Dark");
    QWidget window;
    QWidget* widget = make(&window);
    widget->setGeometry(0, 0, 120, 60);
    window.resize(140, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage picture = widget->grab().toImage();
    // Samples the background in the middle, 10 px above the lower edge, to miss both border and
    // text. In a 120 x 60 picture that is the pixel (60, 50).
    QCOMPARE(picture.pixelColor(picture.width() / 2, picture.height() - 10), colour);
}

void TestThemeManager::doubleSpinBoxesHaveNoStepButtons() {
    ThemeManager::applyTheme(qApp, "Dark");
    QDoubleSpinBox box;
    box.resize(120, 30);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QLineEdit* edit = box.findChild<QLineEdit*>();
    // 22 px of padding at both ends and nothing else beside the text.
    QVERIFY(edit->geometry().left() >= 22);
    // right() is the last pixel inside the edit, so the left side of this check counts the free
    // pixels after it. In a box 120 wide with the edit from 22 to 97 that is 120 - 1 - 97 = 22,
    // the same as in front. Step buttons would make the right side wider.
    QCOMPARE(box.width() - 1 - edit->geometry().right(), edit->geometry().left());
}

void TestThemeManager::dockTitleButtonsShowTheirIcons() {
    ThemeManager::applyTheme(qApp, "Dark");
    QMainWindow window;
    auto* dock = new QDockWidget("Media Bin", &window);
    dock->setWidget(new QWidget);
    window.addDockWidget(Qt::LeftDockWidgetArea, dock);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage picture = dock->grab().toImage();
    // These are the object names Qt itself gives to the two title bar buttons.
    for (const char* name : {"qt_dockwidget_closebutton", "qt_dockwidget_floatbutton"}) {
        const auto* b = dock->findChild<QAbstractButton*>(name);
        QVERIFY(b);
        int strokePixels = 0;
        // The buttons are children of the dock, so their geometry is already in the coordinates of
        // its picture.
        const QRect area = b->geometry();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                strokePixels += qGray(picture.pixel(x, y)) > 90; // light strokes on #1e1e1e
        // The background #1e1e1e has a grey level of 30, far below 90, so a button without an icon
        // counts close to zero. The message gives the button and its count.
        QVERIFY2(strokePixels > 5, qPrintable(QString("%1: %2").arg(name).arg(strokePixels)));
    }
}

void TestThemeManager::timeLabelFont() {
    ThemeManager::applyTheme(qApp, "Dark");
    QLabel label("00:00:00:00");
    label.setObjectName("timeLabel");
    // The label is never shown, so the style sheet has to be applied to its font and palette by
    // hand. The object name must be set before this for the rule to match.
    label.ensurePolished();
    QCOMPARE(label.font().pixelSize(), 16);
    QVERIFY(label.font().bold());
    QCOMPARE(label.palette().color(QPalette::WindowText), QColor("#2a82da"));
}

QTEST_MAIN(TestThemeManager)
#include "tst_thememanager.moc"
