/*
 * Drives the project settings dialog through its own widgets and checks what it hands back as
 * ProjectSettings. The preset list, the two size fields and the rate field depend on each other: a
 * preset fills and locks the size, while the last entry, Custom at index 5, unlocks it, and the
 * rate stays independent. The tests follow this in both directions, from widgets to settings and
 * from settings to widgets, and finally close the dialog through its buttons.
 */
#include "app/ProjectSettingsDialog.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

namespace {

// Borrowed pointers: the dialog owns the widgets, so they are valid only as long as it lives.
struct Fields {
    QComboBox* preset;
    QSpinBox* width;
    QSpinBox* height;
    QDoubleSpinBox* fps;
};

// Finds the widgets by object name. A name that is changed in the dialog gives a null pointer
// here, and the tests would crash on first use.
Fields fieldsOf(const ProjectSettingsDialog& dialog) {
    return {dialog.findChild<QComboBox*>(QStringLiteral("presetCombo")),
            dialog.findChild<QSpinBox*>(QStringLiteral("widthSpin")),
            dialog.findChild<QSpinBox*>(QStringLiteral("heightSpin")),
            dialog.findChild<QDoubleSpinBox*>(QStringLiteral("fpsSpin"))};
}

} // namespace

class TestProjectSettingsDialog : public QObject {
    Q_OBJECT

private slots:
    void startsAtFullHdWithTheSizeLocked();
    void presetsSetTheSize_data();
    void presetsSetTheSize();
    void customKeepsThePreviousSizeEditable();
    void settingsSelectTheirPreset_data();
    void settingsSelectTheirPreset();
    void customSizeAndRateAreRead();
    void okAcceptsAndCancelRejects();
};

void TestProjectSettingsDialog::startsAtFullHdWithTheSizeLocked() {
    ProjectSettingsDialog dialog;
    const Fields f = fieldsOf(dialog);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Project Settings"));
    // Five fixed sizes and Custom.
    QCOMPARE(f.preset->count(), 6);
    QCOMPARE(f.preset->currentIndex(), 0);
    QCOMPARE(f.width->value(), 1920);
    QCOMPARE(f.height->value(), 1080);
    QVERIFY(!f.width->isEnabled() && !f.height->isEnabled());
    QCOMPARE(f.width->minimum(), 100);
    QCOMPARE(f.height->maximum(), 8192);
    QCOMPARE(f.fps->minimum(), 1.0);
    QCOMPARE(f.fps->maximum(), 240.0);
    QCOMPARE(f.fps->decimals(), 3);
}

// The indexes are part of what is tested, since the other tests select presets by number.
void TestProjectSettingsDialog::presetsSetTheSize_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("0") << 0 << "1080p HD (1920x1080)" << 1920 << 1080;
    QTest::newRow("1") << 1 << "Vertical / TikTok (1080x1920)" << 1080 << 1920;
    QTest::newRow("2") << 2 << "4K UHD (3840x2160)" << 3840 << 2160;
    QTest::newRow("3") << 3 << "720p HD (1280x720)" << 1280 << 720;
    QTest::newRow("4") << 4 << "Square / Instagram (1080x1080)" << 1080 << 1080;
}

void TestProjectSettingsDialog::presetsSetTheSize() {
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, height);
    ProjectSettingsDialog dialog;
    const Fields f = fieldsOf(dialog);
    // Starts from Custom because a combo box sends no change signal when its current index is set
    // again. Without this step the row for index 0 would test nothing, and the size fields would
    // never have been unlocked.
    f.preset->setCurrentIndex(5);
    f.fps->setValue(24.0);
    f.preset->setCurrentIndex(index);
    QCOMPARE(f.preset->currentText(), text);
    QVERIFY(!f.width->isEnabled() && !f.height->isEnabled());
    // No preset touches the rate.
    QCOMPARE(dialog.getSettings(), (ProjectSettings{width, height, 24.0}));
}

void TestProjectSettingsDialog::customKeepsThePreviousSizeEditable() {
    ProjectSettingsDialog dialog;
    const Fields f = fieldsOf(dialog);
    // Goes through 4K first: coming straight from the initial preset, 1920 x 1080 could be either
    // a kept size or a reset one.
    f.preset->setCurrentIndex(2);
    f.preset->setCurrentIndex(5);
    QCOMPARE(f.preset->currentText(), QStringLiteral("Custom"));
    QVERIFY(f.width->isEnabled() && f.height->isEnabled());
    QCOMPARE(f.width->value(), 3840);
    QCOMPARE(f.height->value(), 2160);
}

// A preset is found only if width and height both match in this order: 1280 x 720 gives index 3,
// while 720 x 1280 has no entry and falls back to 5.
void TestProjectSettingsDialog::settingsSelectTheirPreset_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("preset");
    QTest::newRow("720p") << 1280 << 720 << 3;
    QTest::newRow("vertical") << 1080 << 1920 << 1;
    QTest::newRow("full HD again") << 1920 << 1080 << 0;
    QTest::newRow("1000 x 1000 is custom") << 1000 << 1000 << 5;
    QTest::newRow("swapped 720p is custom") << 720 << 1280 << 5;
}

void TestProjectSettingsDialog::settingsSelectTheirPreset() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, preset);
    ProjectSettingsDialog dialog;
    const Fields f = fieldsOf(dialog);
    // Shown over a custom state, so that a preset must lock the fields again.
    dialog.setSettings(ProjectSettings{500, 500, 30.0});
    // The unusual rate shows that only the size decides which preset is selected.
    const ProjectSettings shown{width, height, 59.94};
    dialog.setSettings(shown);
    QCOMPARE(f.preset->currentIndex(), preset);
    QCOMPARE(f.width->isEnabled(), preset == 5);
    QCOMPARE(f.height->isEnabled(), preset == 5);
    // The settings must come back unchanged, also when they match no preset.
    QCOMPARE(dialog.getSettings(), shown);
}

void TestProjectSettingsDialog::customSizeAndRateAreRead() {
    ProjectSettingsDialog dialog;
    const Fields f = fieldsOf(dialog);
    f.preset->setCurrentIndex(5);
    // Both numbers lie within the limits of the fields; a spin box would silently clamp others,
    // and the comparison would fail.
    f.width->setValue(1234);
    f.height->setValue(567);
    // Needs all three decimals of the field: with two, 23.98 would come back.
    f.fps->setValue(23.976);
    QCOMPARE(dialog.getSettings(), (ProjectSettings{1234, 567, 23.976}));
}

void TestProjectSettingsDialog::okAcceptsAndCancelRejects() {
    for (const auto& [text, result] : {std::pair{QStringLiteral("OK"), int(QDialog::Accepted)},
                                       std::pair{QStringLiteral("Cancel"), int(QDialog::Rejected)}}) {
        ProjectSettingsDialog dialog;
        // Must exist before exec(), which blocks until a button closes the dialog. The text is
        // captured as a copy under its own name because a structured binding cannot be captured
        // directly before C++20.
        TestSupport::ModalAnswerer answer([&, text = text](QWidget* modal) {
            QCOMPARE(modal, &dialog);
            for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
                if (button->text() == text) {
                    // Checked for both buttons: OK must be the default, which the Enter key
                    // presses, and Cancel must not be.
                    QCOMPARE(button->isDefault(), text == QStringLiteral("OK"));
                    button->click();
                }
            }
        });
        QCOMPARE(dialog.exec(), result);
        QVERIFY(answer.answered());
    }
}

QTEST_MAIN(TestProjectSettingsDialog)
#include "tst_projectsettingsdialog.moc"
