/*
 * Checks a dialog that edits a title's text, font, colours, outline, shadow and animation as one
 * TextProperties value. The tests put values in through setProperties() or the child controls,
 * found by object name, and read them back through getProperties(), often without showing the
 * dialog. Where a click opens a modal dialog, a ModalAnswerer is created beforehand to act on it,
 * because the click or exec() comes back only once that dialog is closed.
 */
#include "support/TestSupport.h"
#include "widgets/ScrubbingSpinBox.h"
#include "widgets/TextEditorDialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

namespace {

// Null when no child of that type has the name. The object names tie these tests to the dialog, so
// renaming a control there breaks the lookup here.
template <typename T> T* child(const QWidget& parent, const char* name) {
    return parent.findChild<T*>(QString::fromLatin1(name));
}

// Matches the whole visible text, including any "&", and returns the first hit, or null if there
// is none.
QPushButton* buttonWithText(const QWidget& parent, const QString& text) {
    for (QPushButton* button : parent.findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// A title with every controlled field away from its default.
TextProperties styledTitle() {
    // The partly transparent colours and the switched flags make a dropped alpha or an ignored
    // check box show up. A speed of 15.25 has the two decimals its field keeps, so it comes back
    // unrounded.
    TextProperties props;
    props.text = QStringLiteral("Line one\nLine two");
    props.fontFamily = QStringLiteral("DejaVu Serif");
    props.size = 120;
    props.color = QColor(10, 20, 30, 40);
    props.bold = false;
    props.italic = true;
    props.align = TextProperties::AlignRight;
    props.outline = false;
    props.outC = QColor(200, 100, 50, 255);
    props.outW = 17;
    props.shadow = false;
    props.shadC = QColor(1, 2, 3, 4);
    props.animStyle = TextProperties::RollingCreditsUp;
    props.animSpeed = 15.25;
    return props;
}

// Has to match the dialog's own string character for character, since whole style sheets are
// compared. HexArgb puts the alpha first: QColor(10, 20, 30, 40) becomes #280a141e.
QString buttonStyle(const QColor& color) {
    return QStringLiteral("background-color: %1; border: 1px solid #555; border-radius: 3px;")
        .arg(color.name(QColor::HexArgb));
}

} // namespace

Q_DECLARE_METATYPE(TextProperties)

class TestTextEditorDialog : public QObject {
    Q_OBJECT

private slots:
    void untouchedDialogYieldsTheDefaults();
    void controlsStartAsDescribed();
    void roundTripKeepsEveryControlledField_data();
    void roundTripKeepsEveryControlledField();
    void outOfRangeValuesComeBackClamped_data();
    void outOfRangeValuesComeBackClamped();
    void styleLabelShowsItsAmpersand();
    void fieldsWithoutControlComeBackAtTheirDefaults();
    void sizesAreWholeNumbersAndSpeedKeepsTwoDecimals();
    void colourButtonsShowTheirColour();
    void cancelledColourDialogKeepsTheColour_data();
    void cancelledColourDialogKeepsTheColour();
    void chosenColourIsStoredWithItsAlpha();
    void buttonsAcceptAndReject();
};

void TestTextEditorDialog::untouchedDialogYieldsTheDefaults() {
    TextEditorDialog dialog;
    const TextProperties props = dialog.getProperties();
    QCOMPARE(props.text, QString());
    // The initial family depends on the fonts installed, so the expected name is taken from a
    // fresh font box on the same machine instead of being written down.
    QFontComboBox reference;
    QCOMPARE(props.fontFamily, reference.currentText());
    QVERIFY(props.fontFamily != QStringLiteral("Arial"));
    QCOMPARE(props.size, 72);
    QCOMPARE(props.color, QColor(255, 255, 255, 255));
    QVERIFY(props.bold);
    QVERIFY(!props.italic);
    // The field holds a plain int and QCOMPARE wants the same type on both sides, hence the cast
    // of the enum value.
    QCOMPARE(props.align, int(TextProperties::AlignCenter));
    QVERIFY(props.outline);
    QCOMPARE(props.outC, QColor(0, 0, 0, 255));
    QCOMPARE(props.outW, 3);
    QVERIFY(props.shadow);
    QCOMPARE(props.shadC, QColor(0, 0, 0, 150));
    QCOMPARE(props.animStyle, int(TextProperties::Static));
    QCOMPARE(props.animSpeed, 15.0);
}

void TestTextEditorDialog::controlsStartAsDescribed() {
    TextEditorDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Text Generator"));
    auto* text = child<QTextEdit>(dialog, "textEdit");
    QCOMPARE(text->placeholderText(), QStringLiteral("Enter your text here..."));
    QCOMPARE(text->minimumHeight(), 80);

    struct Range {
        const char* name;
        double minimum, maximum;
        int decimals;
    };
    for (const Range& range : {Range{"sizeSpin", 10, 500, 0}, Range{"outlineWidthSpin", 1, 50, 0},
                               Range{"speedSpin", 1, 500, 2}}) {
        auto* field = child<ScrubbingSpinBox>(dialog, range.name);
        // Names the missing control in the failure message and stops before the null pointer is
        // used.
        QVERIFY2(field, range.name);
        QCOMPARE(field->minimum(), range.minimum);
        QCOMPARE(field->maximum(), range.maximum);
        QCOMPARE(field->decimals(), range.decimals);
        QCOMPARE(field->singleStep(), 1.0);
        QVERIFY(field->styleSheet().contains(QStringLiteral("padding-left: 24px; padding-right: 24px")));
    }

    auto* align = child<QComboBox>(dialog, "alignCombo");
    QCOMPARE(align->count(), 3);
    QCOMPARE(align->itemText(0), QStringLiteral("Left"));
    QCOMPARE(align->itemText(2), QStringLiteral("Right"));
    auto* anim = child<QComboBox>(dialog, "animCombo");
    QCOMPARE(anim->itemText(0), QStringLiteral("Static (No Animation)"));
    QCOMPARE(anim->itemText(1), QStringLiteral("Typewriter"));
    QCOMPARE(anim->itemText(2), QStringLiteral("Rolling Credits (Up)"));

    QPushButton* ok = buttonWithText(dialog, QStringLiteral("OK / Apply"));
    // The pointer is tested first, so a missing button fails the check instead of crashing it.
    QVERIFY(ok && ok->isDefault());
    QPushButton* cancel = buttonWithText(dialog, QStringLiteral("Cancel"));
    QVERIFY(cancel && !cancel->isDefault());
}

void TestTextEditorDialog::roundTripKeepsEveryControlledField_data() {
    QTest::addColumn<TextProperties>("props");
    QTest::newRow("every field changed") << styledTitle();
    // Sits on the limits of the number fields, size 10, outline 50 and speed 500, to show that the
    // end values themselves are accepted and not clamped or rounded.
    TextProperties typewriter;
    typewriter.text = QStringLiteral("Hello");
    typewriter.animStyle = TextProperties::Typewriter;
    typewriter.align = TextProperties::AlignLeft;
    typewriter.size = 10;
    typewriter.outW = 50;
    typewriter.animSpeed = 500.0;
    QTest::newRow("range ends") << typewriter;
    // Not installed here: the family must survive all the same.
    TextProperties missingFont;
    missingFont.fontFamily = QStringLiteral("Arial");
    QTest::newRow("font not installed") << missingFont;
}

// The dialog is never shown, so the values must pass through the controls without any help from a
// show event. The comparison covers the whole struct.
void TestTextEditorDialog::roundTripKeepsEveryControlledField() {
    QFETCH(TextProperties, props);
    TextEditorDialog dialog;
    dialog.setProperties(props);
    QCOMPARE(dialog.getProperties(), props);
}

void TestTextEditorDialog::outOfRangeValuesComeBackClamped_data() {
    QTest::addColumn<TextProperties>("stored");
    QTest::addColumn<TextProperties>("expected");
    // A hand-edited project: each value outside what the dialog offers comes
    // back at the nearest value it offers, everything else as it was.
    const auto row = [](const char* name, auto field, auto outside, auto nearest) {
        // Both copies start out the same and differ in one field, so a row also fails if clamping
        // that field disturbs another one.
        TextProperties stored = styledTitle();
        TextProperties expected = styledTitle();
        // field is a pointer to member; the auto parameters let one lambda serve the int fields
        // and the double speed.
        stored.*field = outside;
        expected.*field = nearest;
        QTest::newRow(name) << stored << expected;
    };
    row("alignment 7", &TextProperties::align, 7, int(TextProperties::AlignRight));
    row("alignment -1", &TextProperties::align, -1, int(TextProperties::AlignLeft));
    row("animation 9", &TextProperties::animStyle, 9, int(TextProperties::RollingCreditsUp));
    row("animation -3", &TextProperties::animStyle, -3, int(TextProperties::Static));
    row("size 4", &TextProperties::size, 4, 10);
    row("size 900", &TextProperties::size, 900, 500);
    row("outline 0", &TextProperties::outW, 0, 1);
    row("outline 80", &TextProperties::outW, 80, 50);
    row("speed 0.5", &TextProperties::animSpeed, 0.5, 1.0);
}

void TestTextEditorDialog::outOfRangeValuesComeBackClamped() {
    QFETCH(TextProperties, stored);
    TextEditorDialog dialog;
    dialog.setProperties(stored);
    // QTEST fetches the "expected" column of the current row itself and compares it with the first
    // argument.
    QTEST(dialog.getProperties(), "expected");
}

void TestTextEditorDialog::styleLabelShowsItsAmpersand() {
    TextEditorDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLabel* label = nullptr;
    for (QLabel* candidate : dialog.findChildren<QLabel*>()) {
        // Finds the label whether its text is written with "&" or "&&", since both begin like
        // this.
        if (candidate->text().startsWith(QStringLiteral("Color &")))
            label = candidate;
    }
    QVERIFY(label);
    // Drawn as written unless a buddy makes "&" a shortcut marker.
    QString shown = label->text();
    // A label with a buddy draws "&&" as a single "&" and takes a lone "&" as a shortcut marker.
    // Without a buddy the text is drawn as it is, so it must not be reduced here.
    if (label->buddy())
        shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
    QCOMPARE(shown, QStringLiteral("Color & Style:"));
    // What is on screen: the same as a plain label with that text.
    QLabel plain(QStringLiteral("Color & Style:"));
    // Font, palette, size and alignment are copied so that the text is the one thing left that can
    // make the two pictures differ.
    plain.setFont(label->font());
    plain.setPalette(label->palette());
    plain.resize(label->size());
    plain.setAlignment(label->alignment());
    QCOMPARE(label->grab().toImage().convertToFormat(QImage::Format_RGB32),
             plain.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

void TestTextEditorDialog::fieldsWithoutControlComeBackAtTheirDefaults() {
    // The fields set below have no control in the dialog, so getProperties() returns their
    // defaults and not what was passed in. Each gets a value unlike its default, such as 9 against
    // 5 for shadX, or the reset would go unseen.
    TextProperties props = styledTitle();
    props.posY = 300.0;
    props.useHighlight = true;
    props.highlightColor = QColor(255, 0, 0);
    props.words = {WordTiming{QStringLiteral("Line"), 0.0, 0.5}};
    props.shadX = 9;
    props.shadY = -2;
    TextEditorDialog dialog;
    dialog.setProperties(props);
    const TextProperties back = dialog.getProperties();
    const TextProperties defaults;
    QCOMPARE(back.posY, defaults.posY);
    QCOMPARE(back.useHighlight, false);
    QCOMPARE(back.highlightColor, QColor(0, 255, 0, 255));
    QVERIFY(back.words.isEmpty());
    QCOMPARE(back.shadX, 5);
    QCOMPARE(back.shadY, 5);
    // Shows that setProperties() did take effect, so the defaults above are not just those of an
    // untouched dialog.
    QCOMPARE(back.text, props.text);
}

void TestTextEditorDialog::sizesAreWholeNumbersAndSpeedKeepsTwoDecimals() {
    TextEditorDialog dialog;
    // A field with no decimals rounds what it is given: 99.4 becomes 99 and 7.3 becomes 7, while
    // the speed keeps 15.25.
    child<ScrubbingSpinBox>(dialog, "sizeSpin")->setValue(99.4);
    child<ScrubbingSpinBox>(dialog, "outlineWidthSpin")->setValue(7.3);
    child<ScrubbingSpinBox>(dialog, "speedSpin")->setValue(15.25);
    const TextProperties props = dialog.getProperties();
    QCOMPARE(props.size, 99);
    QCOMPARE(props.outW, 7);
    QCOMPARE(props.animSpeed, 15.25);
}

void TestTextEditorDialog::colourButtonsShowTheirColour() {
    TextEditorDialog dialog;
    QCOMPARE(child<QPushButton>(dialog, "colorButton")->styleSheet(), buttonStyle(QColor(255, 255, 255)));
    // Written out in full to pin the format independently of buttonStyle(): the default shadow
    // alpha of 150 is 96 in hex and comes before the colour.
    QCOMPARE(child<QPushButton>(dialog, "shadowColorButton")->styleSheet(),
             QStringLiteral("background-color: #96000000; border: 1px solid #555; border-radius: 3px;"));
    const TextProperties props = styledTitle();
    dialog.setProperties(props);
    QCOMPARE(child<QPushButton>(dialog, "colorButton")->styleSheet(), buttonStyle(props.color));
    QCOMPARE(child<QPushButton>(dialog, "outlineColorButton")->styleSheet(), buttonStyle(props.outC));
    QCOMPARE(child<QPushButton>(dialog, "shadowColorButton")->styleSheet(), buttonStyle(props.shadC));
    for (const char* name : {"colorButton", "outlineColorButton", "shadowColorButton"})
        QCOMPARE(child<QPushButton>(dialog, name)->size(), QSize(60, 24));
}

void TestTextEditorDialog::cancelledColourDialogKeepsTheColour_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::newRow("text") << "colorButton" << "Text Color";
    QTest::newRow("outline") << "outlineColorButton" << "Outline Color";
    QTest::newRow("shadow") << "shadowColorButton" << "Shadow Color";
}

void TestTextEditorDialog::cancelledColourDialogKeepsTheColour() {
    QFETCH(QString, button);
    QFETCH(QString, title);
    TextEditorDialog dialog;
    dialog.show();
    const TextProperties before = dialog.getProperties();
    // The temporary byte array lives until the end of the full expression, so the name stays valid
    // for the lookup.
    const QString styleBefore = child<QPushButton>(dialog, button.toLatin1().constData())->styleSheet();
    QString shownTitle;
    bool alphaShown = false;
    // Runs while click() below is still waiting. The findings are copied to the locals above and
    // compared after the click has returned.
    TestSupport::ModalAnswerer answer([&](QWidget* modal) {
        auto* colours = qobject_cast<QColorDialog*>(modal);
        QVERIFY(colours);
        shownTitle = colours->windowTitle();
        alphaShown = colours->testOption(QColorDialog::ShowAlphaChannel);
        // Picks another colour before rejecting, so the test shows that a choice is thrown away
        // and not just that nothing was chosen.
        colours->setCurrentColor(Qt::red);
        colours->reject();
    });
    child<QPushButton>(dialog, button.toLatin1().constData())->click();
    QVERIFY(answer.answered());
    QCOMPARE(shownTitle, title);
    QVERIFY(alphaShown);
    QCOMPARE(dialog.getProperties(), before);
    QCOMPARE(child<QPushButton>(dialog, button.toLatin1().constData())->styleSheet(), styleBefore);
}

void TestTextEditorDialog::chosenColourIsStoredWithItsAlpha() {
    TextEditorDialog dialog;
    dialog.show();
    const QColor chosen(12, 34, 56, 78);
    TestSupport::ModalAnswerer answer([&](QWidget* modal) {
        auto* colours = qobject_cast<QColorDialog*>(modal);
        QVERIFY(colours);
        // The colour dialog has to open on the button's present colour, here the default outline
        // of opaque black.
        QCOMPARE(colours->currentColor(), QColor(0, 0, 0, 255));
        colours->setCurrentColor(chosen);
        colours->accept();
    });
    child<QPushButton>(dialog, "outlineColorButton")->click();
    QVERIFY(answer.answered());
    QCOMPARE(dialog.getProperties().outC, chosen);
    QCOMPARE(child<QPushButton>(dialog, "outlineColorButton")->styleSheet(), buttonStyle(chosen));
}

void TestTextEditorDialog::buttonsAcceptAndReject() {
    for (const auto& [text, result] : {std::pair{QStringLiteral("OK / Apply"), int(QDialog::Accepted)},
                                       std::pair{QStringLiteral("Cancel"), int(QDialog::Rejected)}}) {
        // A new dialog for each button, so the second round does not start from a finished one.
        TextEditorDialog dialog;
        // The init-capture copies the structured binding, because C++17 does not let a lambda
        // capture one directly.
        TestSupport::ModalAnswerer answer([&, text = text](QWidget* modal) {
            QCOMPARE(modal, &dialog);
            buttonWithText(dialog, text)->click();
        });
        // exec() blocks until the answerer clicks the button, then returns the code that click
        // produced.
        QCOMPARE(dialog.exec(), result);
        QVERIFY(answer.answered());
    }
}

QTEST_MAIN(TestTextEditorDialog)
#include "tst_texteditordialog.moc"
