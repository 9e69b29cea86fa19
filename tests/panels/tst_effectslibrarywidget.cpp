/*
 * Checks the effects list widget from the outside: which rows it builds from its built-in entries
 * and the user's shader folders, which id each entry carries, and which preview frames it asks
 * for. A test first writes files or sets APPIMAGE, then constructs a Library, because the widget
 * reads the folders while it is being built. Mouse moves are sent as synthetic events and hover
 * ticks are called by hand, and the result is read from the generator's pending requests, so no
 * frame has to be rendered. The user folder on disk and the APPIMAGE variable are shared by all
 * tests, so init() and cleanup() reset them around each one.
 */
#include "model/ContentFolders.h"
#include "panels/EffectPreviewGenerator.h"
#include "panels/EffectsLibraryWidget.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDrag>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Exposes what a test drives by hand: the drag and the hover ticks.
class Library : public EffectsLibraryWidget {
public:
    using EffectsLibraryWidget::startDrag;
    EffectPreviewGenerator* generator() const { return findChild<EffectPreviewGenerator*>(); }
    // The timer is recognised by its 33 ms interval alone. If the widget's interval changes, this
    // returns null and the tests that call through the result crash instead of failing with a
    // message.
    QTimer* hoverTimer() const {
        for (QTimer* timer : findChildren<QTimer*>())
            if (timer->interval() == 33)
                return timer;
        return nullptr;
    }
    // The time of the one request waiting for the id, or -1.
    double pendingTime(const QString& id) const {
        for (const auto& request : generator()->pendingRequests())
            if (request.id == id)
                return request.time;
        return -1;
    }
    // Turns the list into comparable text. A row that shows a QLabel as its item widget is a
    // header and gets the prefix "# ", so a header and an entry with the same words stay distinct.
    QStringList rows() const {
        QStringList texts;
        for (int row = 0; row < count(); ++row) {
            QListWidgetItem* entry = item(row);
            if (auto* label = qobject_cast<QLabel*>(itemWidget(entry)))
                texts << "# " + label->text();
            else
                texts << entry->text();
        }
        return texts;
    }
    // Gives the topmost match when several rows share a name. Tests with duplicate names therefore
    // go through item(row) or findItems() instead.
    QListWidgetItem* entryNamed(const QString& name) const {
        const QList<QListWidgetItem*> found = findItems(name, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    // The name must be in the list: a missing entry is dereferenced as null.
    QString idOf(const QString& name) const { return entryNamed(name)->data(Qt::UserRole).toString(); }
    // Large enough that every built-in entry is on screen.
    bool showLarge() {
        resize(600, 800);
        show();
        return QTest::qWaitForWindowExposed(this);
    }
    void pointAt(const QListWidgetItem* entry) {
        // A null entry stands for empty space: the point lies 2 pixels inside the bottom right
        // corner of the viewport, which the entries do not reach at the size showLarge() sets.
        const QPoint centre = entry ? visualItemRect(entry).center() : QPoint(viewport()->width() - 2,
                                                                             viewport()->height() - 2);
        // The move carries no pressed button, so it reads as hovering and not as the start of a
        // drag. sendEvent() delivers it at once, so callers can check the result on the next line
        // without running the event loop.
        QMouseEvent move(QEvent::MouseMove, centre, viewport()->mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(viewport(), &move);
    }
};

// Creates missing parent folders and replaces an existing file. The file is closed when the
// function returns, so its bytes are on disk before a Library reads the folder. A failing QVERIFY
// here leaves only this helper; the calling test carries on, though marked as failed.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Written in the form rows() produces. Without custom shaders the effects header is row 0, the
// four effects are rows 1 to 4, and the transitions header is row 5.
const QStringList builtInEffects{"# VIDEO EFFECTS", "Chroma Key", "Blur", "Pixelate", "Warp"};
const QStringList builtInTransitions{"# TRANSITIONS", "Crossfade", "Dip to Black"};

QString userFolder(const QString& kind) {
    return QDir(ContentFolders::userBase()).filePath(kind);
}

} // namespace

// Qt Test calls the private slots one after another, with init() before and cleanup() after each.
// A slot with a matching _data function runs once for every row of that table, again with init()
// and cleanup() around it.
class TestEffectsLibraryWidget : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void builtInCatalogue();
    void everyEntryWithoutPictureAsksForItsRestingFrame();
    void customShaderFilesAndTransitions();
    void packages_data();
    void packages();
    void folderWithoutPackagesStillShowsTheHeader();
    void folderOrderAndDuplicates();
    void previewUpdatesTheFirstEntryOfItsId();
    void hoverAnimatesAndReturnsToRest();
    void movingBetweenEntriesRestartsTheTime();
    void headerCountsAsEmptySpace();
    void rebuildStopsTheAnimation();
    void headerWidthFollowsTheViewport();
    void dragCarriesTheId();

private:
    // Stands in for the folder an AppImage was started from. It lives as long as the test object,
    // so cleanup() has to empty it between tests.
    QTemporaryDir appImageDir;
};

// Without this, shader files left by an earlier test or run would show up as extra rows. The
// variable is cleared too, so a test sees a second content folder only if it sets one up.
void TestEffectsLibraryWidget::init() {
    qunsetenv("APPIMAGE");
    QDir(ContentFolders::userBase()).removeRecursively();
}

void TestEffectsLibraryWidget::cleanup() {
    qunsetenv("APPIMAGE");
    // The folder is removed and made again under the same path, because QTemporaryDir creates its
    // folder once, in its constructor.
    QDir(appImageDir.path()).removeRecursively();
    QDir().mkpath(appImageDir.path());
}

void TestEffectsLibraryWidget::builtInCatalogue() {
    Library library;
    QCOMPARE(library.rows(), builtInEffects + builtInTransitions);
    QCOMPARE(library.idOf("Chroma Key"), QStringLiteral("quillet/effect:ChromaKey"));
    QCOMPARE(library.idOf("Warp"), QStringLiteral("quillet/effect:Warp"));
    QCOMPARE(library.idOf("Dip to Black"), QStringLiteral("quillet/transition:DipToBlack"));
    // A header has no flags at all, so it can be neither selected nor dragged.
    QCOMPARE(library.item(0)->flags(), Qt::NoItemFlags);
    // init() has deleted the whole user folder, so these three directories can exist only because
    // constructing the widget made them.
    for (const char* kind : {"effects", "transitions", "visualizers"})
        QVERIFY2(QFileInfo(userFolder(kind)).isDir(), kind);
    // Building the list queues requests but must not start the generator; the widget has not been
    // shown here.
    QVERIFY(!library.generatorStarted());
}

void TestEffectsLibraryWidget::everyEntryWithoutPictureAsksForItsRestingFrame() {
    Library library;
    const auto pending = library.generator()->pendingRequests();
    // Four effects and two transitions; the two headers ask for nothing.
    QCOMPARE(pending.size(), 6);
    QCOMPARE(pending.first().id, QStringLiteral("quillet/effect:ChromaKey"));
    for (const auto& request : pending)
        QCOMPARE(request.time, 0.5);
    // Until a preview arrives, an entry shows a black picture of full size. QIcon does not enlarge
    // a pixmap, so getting 160x90 back proves that the placeholder itself is that large.
    const QImage icon = library.entryNamed("Blur")->icon().pixmap(160, 90).toImage();
    QCOMPARE(icon.size(), QSize(160, 90));
    QCOMPARE(icon.pixelColor(80, 45), QColor(Qt::black));
}

void TestEffectsLibraryWidget::customShaderFilesAndTransitions() {
    // The title is cut at the first dot, not the last, and underscores become spaces:
    // "my_cool.fx.frag" turns into "my cool".
    writeBytes(userFolder("effects") + "/my_cool.fx.frag", "void main() {}");
    // The upper-case extension shows that the extension check ignores case.
    writeBytes(userFolder("effects") + "/Alpha.GLSL", "void main() {}");
    writeBytes(userFolder("effects") + "/notes.txt", "not a shader");
    writeBytes(userFolder("transitions") + "/soft_wipe.glsl", "void main() {}");
    // Shader files in a subfolder are not picked up, so "inner" is absent from the expected rows.
    writeBytes(userFolder("transitions") + "/nested/inner.frag", "void main() {}");
    Library library;
    // Custom effects get a header of their own, while custom transitions simply follow the
    // built-in ones.
    const QStringList expected = builtInEffects + QStringList{"# CUSTOM SHADERS", "Alpha", "my cool"} +
                                 builtInTransitions + QStringList{"soft wipe"};
    QCOMPARE(library.rows(), expected);
    QCOMPARE(library.idOf("my cool"),
             "quillet/shader:" + QDir(userFolder("effects")).absoluteFilePath("my_cool.fx.frag"));
    QCOMPARE(library.idOf("soft wipe"),
             "quillet/transitionShader:" + QDir(userFolder("transitions")).absoluteFilePath("soft_wipe.glsl"));
}

// Each row is a manifest for the package folder "neon_glow". Where the manifest is unreadable or
// gives no name, the title comes from the folder name, with its underscore turned into a space.
void TestEffectsLibraryWidget::packages_data() {
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<bool>("writeThumbnail");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("hasThumbnail");
    QTest::newRow("name and thumbnail") << QByteArray(R"({"name": "Neon", "thumbnail": "thumb.png"})") << true
                                        << "Neon" << true;
    QTest::newRow("thumbnail missing") << QByteArray(R"({"name": "Neon", "thumbnail": "thumb.png"})") << false
                                       << "Neon" << false;
    QTest::newRow("no name") << QByteArray(R"({"passes": ["a.frag"]})") << false << "neon glow" << false;
    QTest::newRow("invalid manifest") << QByteArray("{") << false << "neon glow" << false;
    QTest::newRow("name not a string") << QByteArray(R"({"name": 3})") << false << "" << false;
}

void TestEffectsLibraryWidget::packages() {
    QFETCH(QByteArray, manifest);
    QFETCH(bool, writeThumbnail);
    QFETCH(QString, shown);
    QFETCH(bool, hasThumbnail);
    const QString package = userFolder("effects") + "/neon_glow";
    writeBytes(package + "/manifest.json", manifest);
    if (writeThumbnail) {
        // A square picture for a 160x90 icon. Fitted whole and centred on such a canvas it would
        // span x 35 to 124, so finding magenta at (5,5) below means that the picture reaches the
        // corner.
        QImage thumbnail(200, 200, QImage::Format_RGB32);
        thumbnail.fill(Qt::magenta);
        QVERIFY(thumbnail.save(package + "/thumb.png"));
    }
    Library library;
    QListWidgetItem* entry = library.entryNamed(shown);
    QVERIFY(entry);
    // The id of a package names its manifest file, not the folder.
    const QString id = "quillet/shader:" + QDir(package).absoluteFilePath("manifest.json");
    QCOMPARE(entry->data(Qt::UserRole).toString(), id);
    // The role after the id tells whether the entry has a picture of its own. Such an entry queues
    // no request, which pendingTime() reports as -1.
    QCOMPARE(entry->data(Qt::UserRole + 1).toBool(), hasThumbnail);
    QCOMPARE(library.pendingTime(id), hasThumbnail ? -1.0 : 0.5);
    const QColor corner = entry->icon().pixmap(160, 90).toImage().pixelColor(5, 5);
    QCOMPARE(corner, hasThumbnail ? QColor(Qt::magenta) : QColor(Qt::black));
    // Hovering an entry with its own picture animates nothing.
    if (hasThumbnail) {
        QVERIFY(library.showLarge());
        library.pointAt(entry);
        QVERIFY(!library.hoverTimer()->isActive());
    }
}

void TestEffectsLibraryWidget::folderWithoutPackagesStillShowsTheHeader() {
    // A subfolder without a manifest is no package and gives no entry, yet it is enough for the
    // header to appear. With an empty effects folder, as in builtInCatalogue(), the header is
    // missing.
    QVERIFY(QDir().mkpath(userFolder("effects") + "/just_a_folder"));
    Library library;
    const QStringList expected = builtInEffects + QStringList{"# CUSTOM SHADERS"} + builtInTransitions;
    QCOMPARE(library.rows(), expected);
}

void TestEffectsLibraryWidget::folderOrderAndDuplicates() {
    // Only the folder part of the path counts: no AppImage file is created here. The detour
    // through "sub/.." must be cleaned away, since the ids expected below hold the plain path. The
    // variable has to be set before the Library is built.
    qputenv("APPIMAGE", (appImageDir.path() + "/sub/../Velmora.AppImage").toUtf8());
    writeBytes(appImageDir.filePath("effects/glow.frag"), "void main() {}");
    writeBytes(userFolder("effects") + "/glow.frag", "void main() {}");
    writeBytes(userFolder("effects") + "/a_first.frag", "void main() {}");
    Library library;
    // The APPIMAGE folder's shaders come first; same names stay separate entries.
    const QStringList expected =
        builtInEffects + QStringList{"# CUSTOM SHADERS", "glow", "a first", "glow"} + builtInTransitions;
    QCOMPARE(library.rows(), expected);
    // Rows 0 to 4 are the built-in effects with their header and row 5 is the custom header, so
    // the two "glow" entries sit at rows 6 and 8. Only the path in the id tells them apart.
    QCOMPARE(library.item(6)->data(Qt::UserRole).toString(),
             "quillet/shader:" + QDir(appImageDir.path()).absoluteFilePath("effects/glow.frag"));
    QCOMPARE(library.item(8)->data(Qt::UserRole).toString(),
             "quillet/shader:" + QDir(userFolder("effects")).absoluteFilePath("glow.frag"));
}

void TestEffectsLibraryWidget::previewUpdatesTheFirstEntryOfItsId() {
    // The per-user folder reached twice: once as itself, once as the APPIMAGE folder.
    qputenv("APPIMAGE", (ContentFolders::userBase() + "/Velmora.AppImage").toUtf8());
    writeBytes(userFolder("effects") + "/twice.frag", "void main() {}");
    Library library;
    const QList<QListWidgetItem*> twins = library.findItems("twice", Qt::MatchExactly);
    QCOMPARE(twins.size(), 2);
    QCOMPARE(twins[0]->data(Qt::UserRole), twins[1]->data(Qt::UserRole));
    QImage preview(160, 90, QImage::Format_RGB32);
    preview.fill(Qt::yellow);
    // Both rows carry the same id, and the preview goes to the upper one alone. The lower one
    // keeps its black placeholder.
    library.onPreviewReady(twins[0]->data(Qt::UserRole).toString(), preview);
    // A preview may arrive for an id that is not in the list; it must be ignored.
    library.onPreviewReady("quillet/shader:/gone.frag", preview);
    QCOMPARE(twins[0]->icon().pixmap(160, 90).toImage().pixelColor(5, 5), QColor(Qt::yellow));
    QCOMPARE(twins[1]->icon().pixmap(160, 90).toImage().pixelColor(5, 5), QColor(Qt::black));
}

void TestEffectsLibraryWidget::hoverAnimatesAndReturnsToRest() {
    Library library;
    QVERIFY(library.showLarge());
    const QString blur = library.idOf("Blur");
    library.pointAt(library.entryNamed("Blur"));
    QVERIFY(library.hoverTimer()->isActive());
    QCOMPARE(library.hoverTimer()->interval(), 33);
    // Stopping the timer does not end the hover: onHoverTick() goes by the hovered entry, not by
    // the timer's state.
    library.hoverTimer()->stop(); // the test ticks by hand
    for (int tick = 1; tick <= 30; ++tick) {
        library.onHoverTick();
        // Each tick adds 0.033 to the time and replaces the entry's waiting request. The tolerance
        // is there because repeated addition of 0.033 is not exact in binary.
        QVERIFY2(qAbs(library.pendingTime(blur) - 0.033 * tick) < 1e-9, qPrintable(QString::number(tick)));
    }
    // Tick 30 stands at 0.99. The next step would give 1.023, past the end of the preview, so the
    // time starts again at exactly 0.
    library.onHoverTick();
    QCOMPARE(library.pendingTime(blur), 0.0);
    library.onHoverTick();
    QVERIFY(qAbs(library.pendingTime(blur) - 0.033) < 1e-9);
    // Pointing at the same entry again changes nothing.
    library.pointAt(library.entryNamed("Blur"));
    QVERIFY(qAbs(library.pendingTime(blur) - 0.033) < 1e-9);

    // Leaving an entry asks for its resting frame once more, so the picture does not stay at a
    // random point of the animation.
    library.pointAt(nullptr);
    QCOMPARE(library.pendingTime(blur), 0.5);
    QVERIFY(!library.hoverTimer()->isActive());
    library.onHoverTick(); // nothing hovered: no request
    QCOMPARE(library.pendingTime(blur), 0.5);

    library.pointAt(library.entryNamed("Warp"));
    QEvent leave(QEvent::Leave);
    // The leave event goes to the list itself, while mouse moves go to its viewport.
    QCoreApplication::sendEvent(&library, &leave);
    QVERIFY(!library.hoverTimer()->isActive());
    QCOMPARE(library.pendingTime(library.idOf("Warp")), 0.5);
}

void TestEffectsLibraryWidget::movingBetweenEntriesRestartsTheTime() {
    Library library;
    QVERIFY(library.showLarge());
    library.pointAt(library.entryNamed("Blur"));
    library.hoverTimer()->stop();
    // Brings Blur to 0.165. If the time were carried over, the first tick on Pixelate would ask
    // for 0.198 and not 0.033.
    for (int tick = 0; tick < 5; ++tick)
        library.onHoverTick();
    library.pointAt(library.entryNamed("Pixelate"));
    QCOMPARE(library.pendingTime(library.idOf("Blur")), 0.5);
    QVERIFY(library.hoverTimer()->isActive());
    library.onHoverTick();
    QVERIFY(qAbs(library.pendingTime(library.idOf("Pixelate")) - 0.033) < 1e-9);
}

void TestEffectsLibraryWidget::headerCountsAsEmptySpace() {
    Library library;
    QVERIFY(library.showLarge());
    library.pointAt(library.entryNamed("Blur"));
    library.hoverTimer()->stop();
    library.onHoverTick();
    // Row 0 is the effects header. Moving onto it has to end the hover just as moving off the
    // entries does.
    library.pointAt(library.item(0));
    QCOMPARE(library.pendingTime(library.idOf("Blur")), 0.5);
    QVERIFY(!library.hoverTimer()->isActive());
}

void TestEffectsLibraryWidget::rebuildStopsTheAnimation() {
    Library library;
    QVERIFY(library.showLarge());
    library.pointAt(library.entryNamed("Blur"));
    QVERIFY(library.hoverTimer()->isActive());
    // The rebuild replaces the items, so a pointer to the hovered one would dangle. The widget
    // must forget it and stop the timer before another tick comes.
    library.refresh();
    QVERIFY(!library.hoverTimer()->isActive());
    library.onHoverTick(); // the hovered item is gone: nothing happens
    QCOMPARE(library.pendingTime(library.idOf("Blur")), 0.5);
    QImage preview(160, 90, QImage::Format_RGB32);
    preview.fill(Qt::cyan);
    // The preview has to reach the new Blur item, so the lookup by id must have been rebuilt along
    // with the rows.
    library.onPreviewReady(library.idOf("Blur"), preview);
    QCOMPARE(library.entryNamed("Blur")->icon().pixmap(160, 90).toImage().pixelColor(5, 5), QColor(Qt::cyan));
}

void TestEffectsLibraryWidget::headerWidthFollowsTheViewport() {
    Library library;
    // A scroll bar that came and went would change the difference between widget and viewport
    // width. Kept on, the difference measured below holds for both later sizes.
    library.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    library.resize(400, 300);
    library.show();
    QVERIFY(QTest::qWaitForWindowExposed(&library));
    const int frame = library.width() - library.viewport()->width();
    library.resize(120 + frame, 300);
    QVERIFY(TestSupport::waitFor([&] { return library.viewport()->width() == 120; }));
    // Builds the headers anew at a viewport width of 120, where they get the fixed width of 300.
    // One pixel more and the width follows the viewport: 121 gives 96, which is 25 less.
    library.refresh();
    QCOMPARE(library.item(0)->sizeHint(), QSize(300, 35));
    library.resize(121 + frame, 300);
    // No refresh() here: the resize alone has to update the header.
    QVERIFY(TestSupport::waitFor([&] { return library.item(0)->sizeHint() == QSize(96, 35); }));
    QCOMPARE(library.item(5)->sizeHint(), QSize(96, 35)); // the transitions header too
}

void TestEffectsLibraryWidget::dragCarriesTheId() {
    Library library;
    library.show();
    QVERIFY(QTest::qWaitForWindowExposed(&library));
    library.entryNamed("Dip to Black")->setSelected(true);
    QString carried;
    Qt::DropActions offered;
    // startDrag() blocks in the drag's own event loop, so the check is queued beforehand and runs
    // inside that loop. It copies what it needs, because the drag is gone once cancelled; the
    // cancel also lets startDrag() return.
    QTimer::singleShot(0, &library, [&] {
        if (auto* drag = library.findChild<QDrag*>()) {
            carried = drag->mimeData()->text();
            offered = drag->supportedActions();
        }
        QDrag::cancel();
    });
    library.startDrag(Qt::CopyAction | Qt::MoveAction);
    QCOMPARE(carried, QStringLiteral("quillet/transition:DipToBlack"));
    // Copy and move were passed in, but only copy may be offered.
    QCOMPARE(offered, Qt::DropActions(Qt::CopyAction));
}

// The test class is defined in this .cpp file, so its moc output has to be included here, after
// the class.
QTEST_MAIN(TestEffectsLibraryWidget)
#include "tst_effectslibrarywidget.moc"
