#include "app/MainWindow.h"
#include "inspector/EffectControlsWidget.h"
#include "inspector/KeyframeTimelineWidget.h"
#include "support/OwnLocales.h"
#include "support/TestSupport.h"
#include "widgets/TextEditorDialog.h"
#include "widgets/ThemeManager.h"
#include "widgets/Translator.h"

#include <QtTest>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDockWidget>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTabBar>
#include <QTextDocument>

#include <memory>

// The main window as a new user first sees it: default size, the dark theme,
// each shipped language.
class TestDefaultWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyShownCharacterHasAFont_data();
    void everyShownCharacterHasAFont();
    void inspectorFitsItsDock();
    void everyMediaReachesItsPicture_data();
    void everyMediaReachesItsPicture();

private:
    void openWindowWithTargetClip();
    void raise(QDockWidget* dock);

    std::unique_ptr<MainWindow> m_window;
};

namespace {

// A text with its font, and where it was found (for the failure message).
struct ShownText {
    QString text;
    QFont font;
    QString where;
};

QString plainText(const QLabel* label) {
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

void addModelTexts(const QAbstractItemModel* model, const QModelIndex& parent, QStringList& texts) {
    if (!model)
        return;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        for (int column = 0; column < model->columnCount(parent); ++column) {
            const QModelIndex index = model->index(row, column, parent);
            texts << index.data(Qt::DisplayRole).toString() << index.data(Qt::ToolTipRole).toString();
            addModelTexts(model, index, texts);
        }
    }
}

// Menu entries show when their menu opens.
void addActionTexts(const QList<QAction*>& actions, QStringList& texts) {
    for (const QAction* action : actions) {
        texts << action->text();
        if (action->menu())
            addActionTexts(action->menu()->actions(), texts);
    }
}

// What a widget itself draws as text (its children report their own).
QStringList textsOf(const QWidget* widget) {
    QStringList texts{widget->toolTip()};
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        texts << plainText(label);
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        texts << button->text();
    } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        texts << group->title();
    } else if (const auto* dock = qobject_cast<const QDockWidget*>(widget)) {
        texts << dock->windowTitle();
    } else if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
    } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        texts << edit->text() << edit->placeholderText();
    } else if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
        addModelTexts(view->model(), view->rootIndex(), texts);
    } else if (const auto* menuBar = qobject_cast<const QMenuBar*>(widget)) {
        addActionTexts(menuBar->actions(), texts);
    }
    texts.removeAll(QString());
    return texts;
}

QString describe(const QWidget* widget) {
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()),
                                           widget->objectName());
}

// The characters as drawn: a style sheet's text-transform changes them
// (Georgian letters become their Mtavruli capitals).
QString asDrawn(const QString& text, const QFont& font) {
    switch (font.capitalization()) {
    case QFont::AllUppercase:
    case QFont::SmallCaps:
        return text.toUpper();
    case QFont::AllLowercase:
        return text.toLower();
    default:
        return text;
    }
}

// Characters no glyph stands for: controls, format marks, spaces and the
// variation selectors that ask for the emoji or text form of the one before.
bool drawsNoGlyph(char32_t c) {
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Every character of every text shown by a visible widget of the window
// that neither the widget's font nor any font Qt falls back to can draw.
QStringList charactersWithoutFont(const QWidget* window, QSet<char32_t>& reported) {
    QList<ShownText> shown;
    QList<const QWidget*> widgets{window};
    for (const QWidget* child : window->findChildren<QWidget*>())
        widgets << child;
    for (const QWidget* widget : widgets) {
        if (!widget->isVisible())
            continue;
        for (const QString& text : textsOf(widget))
            shown.append({text, widget->font(), describe(widget)});
    }
    QStringList missing;
    for (const ShownText& item : shown) {
        const QFontMetrics metrics(item.font);
        for (const char32_t c : asDrawn(item.text, item.font).toUcs4()) {
            if (drawsNoGlyph(c) || reported.contains(c) || metrics.inFontUcs4(c))
                continue;
            reported.insert(c);
            missing << QStringLiteral("U+%1 in %2: %3")
                           .arg(uint(c), 4, 16, QLatin1Char('0'))
                           .arg(item.where, item.text);
        }
    }
    return missing;
}

} // namespace

void TestDefaultWindow::initTestCase() {
    TestSupport::useOwnLocalesFolder();
    ThemeManager::applyTheme(qApp, QStringLiteral("Dark"));
}

void TestDefaultWindow::init() {
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
}

void TestDefaultWindow::cleanup() {
    m_window.reset();
    Translator::instance().loadLanguage(QStringLiteral("en"));
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
}

// A window at its default size whose inspector shows a clip with two
// transitions and an effect, as after a click on that clip.
void TestDefaultWindow::openWindowWithTargetClip() {
    m_window = std::make_unique<MainWindow>();
    m_window->onCreateSolidColor(QColor(200, 30, 30));
    Clip clip;
    clip.id = m_window->model.nextClipId++;
    clip.mediaId = m_window->model.media.firstKey();
    clip.type = ClipType::Video;
    clip.duration = 5.0;
    clip.selected = true;
    clip.inTransition.type = ClipTransition::Crossfade;
    clip.outTransition.type = ClipTransition::DipToBlack;
    ClipEffect blur;
    blur.type = EffectType::Blur;
    clip.effects.append(blur);
    m_window->model.clips.append(clip);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->onTimelineSelectionChanged();
}

void TestDefaultWindow::raise(QDockWidget* dock) {
    dock->raise();
    QVERIFY(TestSupport::waitFor([dock] { return dock->widget()->isVisible(); }));
}

void TestDefaultWindow::everyShownCharacterHasAFont_data() {
    QTest::addColumn<QString>("language");
    Translator::instance().loadLanguage(QStringLiteral("en")); // writes the shipped locale files
    const QMap<QString, QString> languages = Translator::instance().getAvailableLanguages();
    QVERIFY(languages.size() >= 2);
    for (auto it = languages.cbegin(); it != languages.cend(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.key();
}

// A character no installed font has is drawn as an empty box.
void TestDefaultWindow::everyShownCharacterHasAFont() {
    QFETCH(QString, language);
    Translator::instance().loadLanguage(language);
    openWindowWithTargetClip();
    QSet<char32_t> reported;
    QStringList missing;
    // The left docks share one place: each shows its panel only while raised.
    for (QDockWidget* dock : m_window->findChildren<QDockWidget*>()) {
        raise(dock);
        missing << charactersWithoutFont(m_window.get(), reported);
    }
    if (!missing.isEmpty())
        QFAIL(qPrintable(QStringLiteral("No installed font draws:\n") + missing.join(QLatin1Char('\n'))));
}

// The rows of the inspector need no horizontal scrolling at the window's
// default size: every control lies inside the rows' visible width.
void TestDefaultWindow::inspectorFitsItsDock() {
    openWindowWithTargetClip();
    raise(m_window->effectControlsDock);
    QScrollArea* rows = nullptr;
    for (QScrollArea* area : m_window->effectControls->findChildren<QScrollArea*>()) {
        if (area->widget() != m_window->effectControls->keyframeTimeline)
            rows = area;
    }
    QVERIFY(rows);
    QWidget* content = rows->widget();
    const int visibleWidth = rows->viewport()->width();
    QVERIFY2(content->minimumSizeHint().width() <= visibleWidth,
             qPrintable(QStringLiteral("rows need %1 px, the dock shows %2 px")
                            .arg(content->minimumSizeHint().width())
                            .arg(visibleWidth)));
    QCOMPARE(rows->horizontalScrollBar()->maximum(), 0);
    for (const QWidget* control : content->findChildren<QWidget*>()) {
        if (!control->isVisible() || control->width() == 0)
            continue;
        const QRect inViewport(control->mapTo(rows->viewport(), QPoint(0, 0)), control->size());
        QVERIFY2(inViewport.left() >= 0 && inViewport.right() < visibleWidth,
                 qPrintable(QStringLiteral("%1 spans x %2 to %3 of %4")
                                .arg(describe(control))
                                .arg(inViewport.left())
                                .arg(inViewport.right())
                                .arg(visibleWidth)));
    }
}

void TestDefaultWindow::everyMediaReachesItsPicture_data() {
    QTest::addColumn<QString>("file"); // empty: a title made in the text dialog
    QTest::newRow("sound") << "tone.wav";
    QTest::newRow("song with a cover picture") << "cover.mp3";
    QTest::newRow("AAC sound") << "right.m4a";
    QTest::newRow("video") << "av.mp4";
    QTest::newRow("title") << "";
}

// The bin shows "LOADING" until the media's picture arrives: every kind of
// media gets one (sound a stylised waveform, a title its badge).
void TestDefaultWindow::everyMediaReachesItsPicture() {
    QFETCH(QString, file);
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    if (file.isEmpty()) {
        const TestSupport::ModalAnswerer accept([](QWidget* dialog) {
            if (auto* editor = qobject_cast<TextEditorDialog*>(dialog))
                editor->accept();
        });
        m_window->onAddText();
        QVERIFY(accept.answered());
    } else {
        QCOMPARE(m_window->importFiles({TestSupport::mediaPath(file)}).size(), 1);
    }
    QCOMPARE(m_window->model.media.size(), 1);
    const int id = m_window->model.media.firstKey();
    QVERIFY(TestSupport::waitFor([&] { return m_window->model.findMedia(id)->thumbnailReady; }, 15000));
    QVERIFY(!m_window->model.findMedia(id)->thumbnail.isNull());
}

QTEST_MAIN(TestDefaultWindow)
#include "tst_defaultwindow_gl.moc"
