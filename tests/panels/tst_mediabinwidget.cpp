/*
 * Exercises the media bin, a tree of folders and media items, against a real TimelineModel. Most
 * tests fill the model, hand it to the bin with setModel(), act through keys, the context menu or
 * drag events, and then compare both the model and the tree. Menus, dialogs and drags block in
 * their own event loops, so whatever answers them must be set up before the call that opens them.
 * A change made directly in the model reaches the tree only through refresh(), and a refresh that
 * rebuilds the tree replaces its items, so item pointers have to be looked up again afterwards.
 */
#include "model/DeleteMediaCommand.h"
#include "model/TimelineModel.h"
#include "panels/MediaBinWidget.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QColorDialog>
#include <QDrag>
#include <QInputDialog>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTreeWidgetItemIterator>
#include <QUndoStack>
#include <QtTest>

#include <functional>
#include <optional>

using TestSupport::ModalAnswerer;

namespace {

// The bin with its drag handlers reachable: a real drag needs a held mouse
// button over an item, which a test cannot give the X server.
class Bin : public MediaBinWidget {
public:
    using MediaBinWidget::dragEnterEvent;
    using MediaBinWidget::dragMoveEvent;
    using MediaBinWidget::dropEvent;
    using MediaBinWidget::startDrag;
};

// Changes the model alone; the tree shows the media after setModel() or refresh(). An id that is
// already present is replaced. The default folder is empty, which puts the media at the top level.
void addMedia(TimelineModel& model, int id, const QString& folder = {}) {
    MediaSource media;
    media.id = id;
    media.path = QStringLiteral("/media/m%1.mp4").arg(id);
    media.name = QStringLiteral("m%1").arg(id);
    media.folder = folder;
    model.media.insert(id, media);
}

// The tree as text: top-level items in order, a folder as "Name[children]".
QString describe(const QTreeWidget& tree) {
    QStringList top;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree.topLevelItem(i);
        QString text = item->text(0);
        // The user role of an item holds the media id, or -2 for a folder. The marker is needed
        // because an empty folder has no children to tell it from a media item; it is shown as
        // "A[]".
        if (item->data(0, Qt::UserRole).toInt() == -2) {
            QStringList children;
            for (int c = 0; c < item->childCount(); ++c)
                children << item->child(c)->text(0);
            text += '[' + children.join(' ') + ']';
        }
        top << text;
    }
    return top.join(' ');
}

// Walks the whole tree, so media inside closed folders are found as well. Null if the id is not
// shown.
QTreeWidgetItem* mediaItem(QTreeWidget& tree, int id) {
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toInt() == id)
            return *it;
    }
    return nullptr;
}

// Checks the -2 marker besides the name, so a media item with the same text is not taken for a
// folder. With repeated names the first one is returned.
QTreeWidgetItem* folderItem(QTreeWidget& tree, const QString& name) {
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree.topLevelItem(i);
        if (item->data(0, Qt::UserRole).toInt() == -2 && item->text(0) == name)
            return item;
    }
    return nullptr;
}

// Samples close to the corner of the 100x70 picture, away from anything drawn in its middle.
QColor iconColour(const QTreeWidgetItem* item) {
    return item->icon(0).pixmap(QSize(100, 70)).toImage().pixelColor(2, 2);
}

// Items are selected one by one in the order given. The drag tests depend on that order.
void select(QTreeWidget& tree, const QList<QTreeWidgetItem*>& items) {
    tree.clearSelection();
    for (QTreeWidgetItem* item : items)
        item->setSelected(true);
}

// Answers the next text input dialog with the given text (nullopt cancels).
std::unique_ptr<ModalAnswerer> answerText(std::optional<QString> text, QString* title = nullptr) {
    // The caller keeps the returned object until the dialog has been answered, and the title
    // string, if given, must live as long. The text is captured by value, so a temporary may be
    // passed in.
    return std::make_unique<ModalAnswerer>([text, title](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        QVERIFY(dialog);
        if (title)
            *title = dialog->windowTitle() + '|' + dialog->labelText();
        // An empty text would still be accepted; only nullopt presses Cancel.
        if (text) {
            dialog->setTextValue(*text);
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
}

// Opens the bin's context menu, records its entries and picks the one with
// the given text (an empty text closes the menu without a choice).
QStringList useContextMenu(QAbstractScrollArea& bin, const QString& entry) {
    QStringList seen;
    QTimer poll;
    poll.setInterval(10);
    // The menu blocks inside sendEvent() below, so it can only be handled from a timer running in
    // its event loop. The lambda may refer to locals, because the timer is itself a local of this
    // function.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped before anything is picked: an entry may open a dialog, and in that dialog's
        // event loop a running timer would call this lambda again.
        poll.stop();
        for (QAction* action : menu->actions())
            seen << (action->isSeparator() ? QStringLiteral("-") : action->text());
        for (QAction* action : menu->actions()) {
            if (!entry.isEmpty() && action->text() == entry) {
                // Chosen by keyboard, as a user would do it, which also closes the menu.
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        // Reached for an empty text and also for one that matches no entry. The menu has to be
        // closed in either case, or sendEvent() would not return.
        menu->close();
    });
    poll.start();
    QWidget* viewport = bin.viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), viewport->mapToGlobal(QPoint(5, 5)));
    // Returns once the menu is closed, so the list of entries is complete by then.
    QApplication::sendEvent(viewport, &event);
    return seen;
}

enum class DragStep { Enter, Move, Drop };

// Calls the handler directly and reports whether it accepted the event. Each event is set to
// ignored first, so a true result can only come from the handler itself.
bool sendDrag(Bin& bin, DragStep step, const QMimeData& data, QPoint at = {5, 5}) {
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    switch (step) {
    case DragStep::Enter: {
        QDragEnterEvent event(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        bin.dragEnterEvent(&event);
        return event.isAccepted();
    }
    case DragStep::Move: {
        QDragMoveEvent event(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        bin.dragMoveEvent(&event);
        return event.isAccepted();
    }
    case DragStep::Drop: {
        QDropEvent event(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        bin.dropEvent(&event);
        return event.isAccepted();
    }
    }
    // Not reached for the three named steps, but a compiler may warn without it, since an enum
    // variable can hold other values.
    return false;
}

} // namespace

// Each test gets an empty model and a new bin from init(). Nothing is connected to the bin's
// signals beforehand; tests attach spies or receivers as they need them.
class TestMediaBinWidget : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rebuildOrder_data();
    void rebuildOrder();
    void rebuildKeepsOnlyOpenFoldersOpen();
    void rebuildKeepsSelectionAndScroll();
    void iconsFollowTheMediaState();
    void updateThumbnailStoresAndShowsWithoutRebuild();
    void refreshRebuildsOnlyWhenWhatItShowsChanged();
    void withoutModelNothingHappens();
    void newEmptyFolder_data();
    void newEmptyFolder();
    void contextMenuEntriesAndSignals();
    void groupingMovesMediaAndMarksTheDocument();
    void deletingAnEmptyFolderNeedsNoReceiver();
    void deletingAFolderListsItsMedia();
    void declinedDeletionKeepsTheFolderList();
    void acceptedDeletionRemovesTheFolder();
    void dragTexts_data();
    void dragTexts();
    void dragOverAcceptsUrlsAndMediaOnly_data();
    void dragOverAcceptsUrlsAndMediaOnly();
    void droppedMediaMoveToTheFolderUnderThePoint_data();
    void droppedMediaMoveToTheFolderUnderThePoint();
    void droppedFilesAreImported();
    void longNamesShowCutAndFoldersStillTakeTheirMedia();
    void doubleClicks();

private:
    // Folders "A", "B"; media 3 in "B", 1 at the top, 5 in "C" (not listed).
    void buildSample();
    // Declared before the bin, which is handed its address, so the model is destroyed after the
    // bin.
    TimelineModel m_model;
    std::unique_ptr<Bin> m_bin;
};

void TestMediaBinWidget::init() {
    // No bin exists at this point, so nothing is looking at the model while it is replaced.
    m_model = TimelineModel();
    m_bin = std::make_unique<Bin>();
    m_bin->resize(300, 600);
    m_bin->show();
    // Item rectangles, scrolling and key presses need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_bin.get()));
}

void TestMediaBinWidget::cleanup() {
    // Destroying the bin also ends the connections a test made to it, including those whose
    // lambdas refer to that test's locals.
    m_bin.reset();
}

// Gives the tree "A[] B[m3] m1 C[m5]". Folder C is not in the model's list and appears only
// because media 5 names it.
void TestMediaBinWidget::buildSample() {
    m_model.binFolders = {"A", "B"};
    addMedia(m_model, 3, "B");
    addMedia(m_model, 1);
    addMedia(m_model, 5, "C");
    m_bin->setModel(&m_model);
}

void TestMediaBinWidget::rebuildOrder_data() {
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QStringList>("mediaFolders");
    QTest::addColumn<QString>("tree");
    // The ids go in as 3, 1, 5, but m1 stands before C[m5]: what follows the listed folders is
    // ordered by id.
    QTest::newRow("listed folders first, then media and named folders by id")
        << QStringList{"A", "B"} << QList<int>{3, 1, 5} << QStringList{"B", "", "C"} << "A[] B[m3] m1 C[m5]";
    // Media 1 comes first and creates Y, media 2 then creates Z, and media 4 joins the Z that is
    // already there.
    QTest::newRow("named folders in the order media first name them")
        << QStringList{} << QList<int>{2, 1, 4} << QStringList{"Z", "Y", "Z"} << "Y[m1] Z[m2 m4]";
    QTest::newRow("a repeated name gives two folders, the later holds the media")
        << QStringList{"A", "A"} << QList<int>{1} << QStringList{"A"} << "A[] A[m1]";
    QTest::newRow("folder names keep their spaces")
        << QStringList{" Clips "} << QList<int>{1, 2} << QStringList{" Clips ", "Clips"} << " Clips [m1] Clips[m2]";
}

// The two lists run in parallel: mediaFolders[i] is the folder of ids[i], so they must be equally
// long.
void TestMediaBinWidget::rebuildOrder() {
    QFETCH(QStringList, folders);
    QFETCH(QList<int>, ids);
    QFETCH(QStringList, mediaFolders);
    QFETCH(QString, tree);
    m_model.binFolders = folders;
    for (int i = 0; i < ids.size(); ++i)
        addMedia(m_model, ids[i], mediaFolders[i]);
    m_bin->setModel(&m_model);
    QCOMPARE(describe(*m_bin), tree);
}

void TestMediaBinWidget::rebuildKeepsOnlyOpenFoldersOpen() {
    buildSample();
    folderItem(*m_bin, "B")->setExpanded(true);
    folderItem(*m_bin, "C")->setExpanded(true);
    mediaItem(*m_bin, 1)->setSelected(true);
    // The added name is what makes this refresh build new items. With unchanged contents the old
    // items would stay, along with their open state, and nothing would be tested.
    m_model.binFolders << "New";
    m_bin->refresh();
    QVERIFY(folderItem(*m_bin, "B")->isExpanded());
    QVERIFY(folderItem(*m_bin, "C")->isExpanded()); // named only by media
    QVERIFY(!folderItem(*m_bin, "A")->isExpanded());
    QVERIFY(!folderItem(*m_bin, "New")->isExpanded());
}

// The bin is rebuilt after every edit anywhere (the undo stack's index
// changes): what the user selected and where the list stood stay.
void TestMediaBinWidget::rebuildKeepsSelectionAndScroll() {
    m_model.binFolders = {"A", "B"};
    // Media 10, 20 and 30 go into B and the other 27 to the top level, enough rows to make the
    // list scroll.
    for (int id = 1; id <= 30; ++id)
        addMedia(m_model, id, id % 10 == 0 ? "B" : QString());
    m_bin->setModel(&m_model);
    folderItem(*m_bin, "B")->setExpanded(true);
    // Done before select(), because making an item current changes the selection as well.
    m_bin->setCurrentItem(mediaItem(*m_bin, 17));
    select(*m_bin, {mediaItem(*m_bin, 17), mediaItem(*m_bin, 20), folderItem(*m_bin, "A")});
    QScrollBar* scroll = m_bin->verticalScrollBar();
    // With a shorter range the scroll bar would clamp the 8 set next.
    QVERIFY(scroll->maximum() > 8);
    scroll->setValue(8);

    m_bin->refresh();
    QCOMPARE(scroll->value(), 8);
    // Media are gathered in a set, so the order in which selectedItems() returns them does not
    // matter.
    QSet<int> selectedMedia;
    QStringList selectedFolders;
    for (const QTreeWidgetItem* item : m_bin->selectedItems()) {
        if (item->data(0, Qt::UserRole).toInt() == -2)
            selectedFolders << item->text(0);
        else
            selectedMedia << item->data(0, Qt::UserRole).toInt();
    }
    QCOMPARE(selectedMedia, (QSet<int>{17, 20}));
    QCOMPARE(selectedFolders, QStringList{"A"});
    QCOMPARE(m_bin->currentItem(), mediaItem(*m_bin, 17));

    // A selected media that is gone leaves the rest selected.
    m_model.media.remove(17);
    // The missing media changes what is shown, so new items are built. Of the three selected
    // before, media 20 and folder A have to be selected again.
    m_bin->refresh();
    QCOMPARE(m_bin->selectedItems().size(), 2);
    QVERIFY(mediaItem(*m_bin, 20)->isSelected());
}

// Sets up the four states a media item can be in: no thumbnail yet, thumbnail ready, file missing,
// and ready without a picture.
void TestMediaBinWidget::iconsFollowTheMediaState() {
    QImage green(120, 90, QImage::Format_RGB32);
    green.fill(Qt::green);
    addMedia(m_model, 1);
    addMedia(m_model, 2);
    addMedia(m_model, 3);
    addMedia(m_model, 4);
    m_model.media[2].thumbnail = green;
    m_model.media[2].thumbnailReady = true;
    m_model.media[3].thumbnail = green; // stored, but the file is gone
    m_model.media[3].thumbnailReady = true;
    m_model.media[3].isMissing = true;
    m_model.media[4].thumbnailReady = true; // ready without a picture
    m_model.binFolders = {"F"};
    m_bin->setModel(&m_model);

    QCOMPARE(iconColour(mediaItem(*m_bin, 1)), QColor(Qt::black));
    // Fitted whole and centred, the 120x90 picture would be 93 pixels wide in the 100x70 badge,
    // with a margin of about 3 on either side. Green at (2,2) therefore means that it fills the
    // badge.
    QCOMPARE(iconColour(mediaItem(*m_bin, 2)), QColor(Qt::green));
    // Missing wins over the stored thumbnail: the badge is dark red and the text light red.
    QCOMPARE(iconColour(mediaItem(*m_bin, 3)), QColor(150, 40, 40));
    QCOMPARE(mediaItem(*m_bin, 3)->foreground(0).color(), QColor(255, 100, 100));
    // The ready flag alone is not enough; a null image falls back to the black badge.
    QCOMPARE(iconColour(mediaItem(*m_bin, 4)), QColor(Qt::black));
    QCOMPARE(m_bin->iconSize(), QSize(100, 70));
    const QImage folder = folderItem(*m_bin, "F")->icon(0).pixmap(QSize(100, 70)).toImage();
    QCOMPARE(folder.pixelColor(50, 40), QColor(0x2a, 0x82, 0xda));
    // The folder picture has a transparent background, so the list shows through next to the tab.
    QCOMPARE(folder.pixelColor(70, 12).alpha(), 0); // beside the tab
}

// The bin follows every undo step; a step that changes no media (a clip
// moved, an effect dropped) must not rebuild it.
void TestMediaBinWidget::refreshRebuildsOnlyWhenWhatItShowsChanged() {
    addMedia(m_model, 1, "F");
    addMedia(m_model, 2);
    m_bin->setModel(&m_model);
    // A rebuild makes new items: the mark goes with the old one.
    constexpr int markRole = Qt::UserRole + 50;
    mediaItem(*m_bin, 2)->setData(0, markRole, true);
    m_bin->refresh();
    QVERIFY(mediaItem(*m_bin, 2)->data(0, markRole).toBool());

    // The media is added twice on purpose: first to the model, then to the tree as a single item.
    addMedia(m_model, 3);
    m_bin->addMedia(3);
    QImage red(120, 90, QImage::Format_RGB32);
    red.fill(Qt::red);
    m_bin->updateThumbnail(3, red);
    // Adding an item and setting its thumbnail must also update what the bin remembers as shown.
    // Otherwise this refresh would see a difference and rebuild everything, and the mark on media
    // 2 would be lost.
    m_bin->refresh();
    QVERIFY(mediaItem(*m_bin, 2)->data(0, markRole).toBool());
    QCOMPARE(describe(*m_bin), QStringLiteral("F[m1] m2 m3"));

    // A change of name is visible, so now the rebuild has to happen and the mark has to go.
    m_model.media[2].name = QStringLiteral("Renamed");
    m_bin->refresh();
    QVERIFY(!mediaItem(*m_bin, 2)->data(0, markRole).toBool());
    QCOMPARE(mediaItem(*m_bin, 2)->text(0), QStringLiteral("Renamed"));
    m_model.binFolders.append(QStringLiteral("G"));
    m_bin->refresh();
    QVERIFY(folderItem(*m_bin, "G"));
}

void TestMediaBinWidget::updateThumbnailStoresAndShowsWithoutRebuild() {
    addMedia(m_model, 1, "F");
    addMedia(m_model, 2);
    m_model.media[2].isMissing = true;
    m_bin->setModel(&m_model);
    folderItem(*m_bin, "F")->setExpanded(true);
    mediaItem(*m_bin, 1)->setSelected(true);
    QImage red(120, 90, QImage::Format_RGB32);
    red.fill(Qt::red);

    // Writes the picture and the ready flag into the model and replaces the icon of the one item.
    m_bin->updateThumbnail(1, red);
    QVERIFY(m_model.media[1].thumbnailReady);
    QCOMPARE(m_model.media[1].thumbnail, red);
    QCOMPARE(iconColour(mediaItem(*m_bin, 1)), QColor(Qt::red));
    QVERIFY(mediaItem(*m_bin, 1)->isSelected()); // no rebuild

    m_bin->updateThumbnail(2, red); // an offline item shows it until the next rebuild
    QCOMPARE(iconColour(mediaItem(*m_bin, 2)), QColor(Qt::red));
    QCOMPARE(mediaItem(*m_bin, 2)->foreground(0).color(), QColor(255, 100, 100));
    // When the missing state is applied again it decides the badge, although the model now holds a
    // picture.
    m_bin->refresh();
    QCOMPARE(iconColour(mediaItem(*m_bin, 2)), QColor(150, 40, 40));

    // The index operator of a Qt map inserts a default entry for an unknown key, so the size check
    // makes sure that no media with id 9 was created.
    m_bin->updateThumbnail(9, red); // unknown id
    QCOMPARE(m_model.media.size(), 2);
}

// setModel() has not been called, so each of these calls has to return early. A dialog opened by
// one of them would block the test, as nothing is set up to answer it.
void TestMediaBinWidget::withoutModelNothingHappens() {
    QSignalSpy deletions(m_bin.get(), &MediaBinWidget::deleteMediaRequested);
    m_bin->refresh();
    m_bin->updateThumbnail(1, QImage(4, 4, QImage::Format_RGB32));
    m_bin->groupSelectedItems();
    m_bin->deleteSelectedItems();
    QCOMPARE(m_bin->topLevelItemCount(), 0);
    QCOMPARE(deletions.count(), 0);
}

void TestMediaBinWidget::newEmptyFolder_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("modified");
    // Names are compared exactly as typed, with neither spaces nor case evened out, so " Clips "
    // and "clips" both count as new beside "Clips".
    QTest::newRow("spaces kept") << " Clips " << QStringList{"Clips", " Clips "} << true;
    QTest::newRow("exact duplicate ignored") << "Clips" << QStringList{"Clips"} << false;
    QTest::newRow("other case added") << "clips" << QStringList{"Clips", "clips"} << true;
    // Trimming serves only to detect a blank name; a name that is kept is stored untrimmed.
    QTest::newRow("blank ignored") << "   " << QStringList{"Clips"} << false;
}

void TestMediaBinWidget::newEmptyFolder() {
    QFETCH(QString, typed);
    QFETCH(QStringList, folders);
    QFETCH(bool, modified);
    m_model.binFolders = {"Clips"};
    m_bin->setModel(&m_model);
    QSignalSpy marks(m_bin.get(), &MediaBinWidget::documentModified);
    QString title;
    // Must be ready before the menu is used: the dialog opens and blocks while useContextMenu() is
    // still running.
    auto answer = answerText(typed, &title);
    useContextMenu(*m_bin, "New Empty Folder");
    QVERIFY(answer->answered());
    QCOMPARE(title, QStringLiteral("New Folder|Folder Name:"));
    QCOMPARE(m_model.binFolders, folders);
    // The model holds no media, so the top-level items are exactly the folders.
    QCOMPARE(m_bin->topLevelItemCount(), folders.size());
    // A refused name must not mark the document as modified.
    QCOMPARE(marks.count(), modified ? 1 : 0);
}

void TestMediaBinWidget::contextMenuEntriesAndSignals() {
    buildSample();
    // The last separator is there even with nothing selected. The entries for a selection are
    // appended after it.
    const QStringList always{"Import Media...",        "-", "New Solid Color...", "New Transparent Object", "-",
                             "New Empty Folder",       "-"};
    QCOMPARE(useContextMenu(*m_bin, {}), always);
    mediaItem(*m_bin, 1)->setSelected(true);
    const QStringList withSelection = always + QStringList{"Group Selected (Ctrl+G)", "-", "Delete (Del)"};
    QCOMPARE(useContextMenu(*m_bin, {}), withSelection);

    QSignalSpy imports(m_bin.get(), &MediaBinWidget::importRequested);
    QSignalSpy transparent(m_bin.get(), &MediaBinWidget::createTransparentRequested);
    QSignalSpy colours(m_bin.get(), &MediaBinWidget::createSolidColorRequested);
    useContextMenu(*m_bin, "Import Media...");
    useContextMenu(*m_bin, "New Transparent Object");
    QCOMPARE(imports.count(), 1);
    QCOMPARE(transparent.count(), 1);

    QString colourTitle;
    ModalAnswerer pick([&](QWidget* modal) {
        auto* dialog = qobject_cast<QColorDialog*>(modal);
        QVERIFY(dialog);
        colourTitle = dialog->windowTitle();
        // The alpha channel has to be offered, and the half-transparent colour set below must
        // arrive in the signal with its alpha of 128 intact.
        QVERIFY(dialog->testOption(QColorDialog::ShowAlphaChannel));
        QCOMPARE(dialog->currentColor(), QColor(Qt::black));
        dialog->setCurrentColor(QColor(10, 20, 30, 128));
        dialog->accept();
    });
    useContextMenu(*m_bin, "New Solid Color...");
    QVERIFY(pick.answered());
    QCOMPARE(colourTitle, QStringLiteral("Select Solid Color"));
    QCOMPARE(colours.count(), 1);
    QCOMPARE(colours[0][0].value<QColor>(), QColor(10, 20, 30, 128));

    ModalAnswerer cancel([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    useContextMenu(*m_bin, "New Solid Color...");
    QVERIFY(cancel.answered());
    // Still the one signal from before: a cancelled dialog emits nothing.
    QCOMPARE(colours.count(), 1);
}

void TestMediaBinWidget::groupingMovesMediaAndMarksTheDocument() {
    buildSample();
    QSignalSpy marks(m_bin.get(), &MediaBinWidget::documentModified);
    // Selects a media item and a whole folder. Grouping has to move the folder's media too,
    // without their being selected themselves.
    select(*m_bin, {mediaItem(*m_bin, 1), folderItem(*m_bin, "B")});
    {
        // This answerer is gone at the end of the block, so it cannot take the dialog meant for
        // the next one.
        auto cancelled = answerText(std::nullopt);
        QTest::keyClick(m_bin.get(), Qt::Key_G, Qt::ControlModifier);
        QVERIFY(cancelled->answered());
        QCOMPARE(marks.count(), 0);
        QCOMPARE(m_model.media[1].folder, QString());
    }
    QString title;
    auto answer = answerText("Shots", &title);
    // Shift held in addition to Ctrl+G triggers the grouping as well.
    QTest::keyClick(m_bin.get(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(answer->answered());
    QCOMPARE(title, QStringLiteral("Group Media|Enter a name for the new Bin Folder:"));
    QCOMPARE(m_model.binFolders, QStringList({"A", "B", "Shots"}));
    QCOMPARE(m_model.media[1].folder, QStringLiteral("Shots"));
    // Media 3 came along through its folder. B itself stays in the list, now empty, as the tree
    // text below shows.
    QCOMPARE(m_model.media[3].folder, QStringLiteral("Shots"));
    QCOMPARE(m_model.media[5].folder, QStringLiteral("C"));
    QCOMPARE(describe(*m_bin), QStringLiteral("A[] B[] Shots[m1 m3] C[m5]"));
    // One mark for the whole grouping, although two media moved.
    QCOMPARE(marks.count(), 1);

    // Into an existing folder: the name is not listed twice.
    select(*m_bin, {mediaItem(*m_bin, 5)});
    auto again = answerText("A");
    m_bin->groupSelectedItems();
    QCOMPARE(m_model.binFolders, QStringList({"A", "B", "Shots"}));
    QCOMPARE(m_model.media[5].folder, QStringLiteral("A"));
    QCOMPARE(marks.count(), 2);
}

void TestMediaBinWidget::deletingAnEmptyFolderNeedsNoReceiver() {
    buildSample();
    QSignalSpy deletions(m_bin.get(), &MediaBinWidget::deleteMediaRequested);
    QSignalSpy marks(m_bin.get(), &MediaBinWidget::documentModified);
    select(*m_bin, {folderItem(*m_bin, "A")});
    QTest::keyClick(m_bin.get(), Qt::Key_Delete);
    // No media are affected, so the bin takes the folder out of the model itself and marks the
    // document, without asking anyone.
    QCOMPARE(deletions.count(), 0);
    QCOMPARE(m_model.binFolders, QStringList({"B"}));
    QCOMPARE(describe(*m_bin), QStringLiteral("B[m3] m1 C[m5]"));
    QCOMPARE(marks.count(), 1);
}

void TestMediaBinWidget::deletingAFolderListsItsMedia() {
    buildSample();
    addMedia(m_model, 7, "B");
    m_bin->refresh();
    folderItem(*m_bin, "B")->setExpanded(true);
    QSignalSpy deletions(m_bin.get(), &MediaBinWidget::deleteMediaRequested);
    // Media 7 is selected twice over, once through its folder and once directly.
    select(*m_bin, {folderItem(*m_bin, "B"), mediaItem(*m_bin, 7)});
    QTest::keyClick(m_bin.get(), Qt::Key_Backspace);
    QCOMPARE(deletions.count(), 1);
    // The folder contributes 3 and 7, the direct selection another 7. Repeats are not removed, so
    // a receiver has to cope with the same id appearing twice.
    QCOMPARE(deletions[0][0].value<QList<int>>(), QList<int>({3, 7, 7}));
    QCOMPARE(deletions[0][1].toStringList(), QStringList({"B"}));
    // The folder goes with its media, only once they are deleted.
    QCOMPARE(m_model.binFolders, QStringList({"A", "B"}));
}

void TestMediaBinWidget::declinedDeletionKeepsTheFolderList() {
    buildSample();
    QSignalSpy marks(m_bin.get(), &MediaBinWidget::documentModified);
    int asked = 0;
    // The receiver counts the request but leaves the model alone, as after a "no" from the user.
    // The bin must then neither drop the folder by itself nor mark the document.
    connect(m_bin.get(), &MediaBinWidget::deleteMediaRequested, this, [&] { ++asked; }); // declines
    select(*m_bin, {folderItem(*m_bin, "B")});
    m_bin->deleteSelectedItems();
    QCOMPARE(asked, 1);
    QCOMPARE(m_model.binFolders, QStringList({"A", "B"}));
    QCOMPARE(describe(*m_bin), QStringLiteral("A[] B[m3] m1 C[m5]"));
    QCOMPARE(marks.count(), 0);
}

// The folders go with their media in one undo step, and an undo puts them
// back in their places in the folder list.
void TestMediaBinWidget::acceptedDeletionRemovesTheFolder() {
    // D follows B in the list, so the undo below can show that B returns to the middle and is not
    // appended at the end.
    m_model.binFolders = {"A", "B", "D"};
    addMedia(m_model, 3, "B");
    addMedia(m_model, 1);
    addMedia(m_model, 5, "C");
    m_bin->setModel(&m_model);
    QUndoStack stack;
    // The receiver pushes the deletion and rebuilds, as the main window does.
    connect(m_bin.get(), &MediaBinWidget::deleteMediaRequested, this,
            [&](const QList<int>& ids, const QStringList& folders) {
                // The stack takes ownership of the command and runs it at once, so the media are
                // already gone when the signal returns to the bin.
                stack.push(new DeleteMediaCommand(&m_model, ids, folders));
                m_bin->refresh();
            });
    // C is not in the folder list. It vanishes from the tree because the media that named it is
    // deleted.
    select(*m_bin, {folderItem(*m_bin, "B"), folderItem(*m_bin, "C")});
    m_bin->deleteSelectedItems();
    QCOMPARE(m_model.binFolders, QStringList({"A", "D"}));
    QCOMPARE(describe(*m_bin), QStringLiteral("A[] D[] m1"));
    QCOMPARE(stack.count(), 1);

    stack.undo();
    // Undo changes only the model; the tree needs a refresh to show it.
    m_bin->refresh();
    QCOMPARE(m_model.binFolders, QStringList({"A", "B", "D"}));
    QCOMPARE(describe(*m_bin), QStringLiteral("A[] B[m3] D[] m1 C[m5]"));
    stack.redo();
    QCOMPARE(m_model.binFolders, QStringList({"A", "D"}));
}

void TestMediaBinWidget::dragTexts_data() {
    QTest::addColumn<QStringList>("selection"); // "4" a media id, "B" a folder
    QTest::addColumn<QString>("text");          // empty: no drag starts
    QTest::newRow("folders only") << QStringList{"A", "B"} << "";
    QTest::newRow("two media in selection order") << QStringList{"4", "2"} << "quillet/mediaids:4,2";
    QTest::newRow("one media, no comma") << QStringList{"7"} << "quillet/mediaids:7";
    // B contains media 3, which must not appear in the text: dragging a folder does not drag what
    // is in it.
    QTest::newRow("folders skipped, their media not added") << QStringList{"B", "2"} << "quillet/mediaids:2";
}

void TestMediaBinWidget::dragTexts() {
    QFETCH(QStringList, selection);
    QFETCH(QString, text);
    m_model.binFolders = {"A", "B"};
    addMedia(m_model, 2);
    addMedia(m_model, 3, "B");
    addMedia(m_model, 4);
    addMedia(m_model, 7);
    m_bin->setModel(&m_model);
    QList<QTreeWidgetItem*> items;
    for (const QString& entry : selection) {
        bool isId = false;
        // An entry that parses as a number is a media id, and anything else is a folder name.
        const int id = entry.toInt(&isId);
        items << (isId ? mediaItem(*m_bin, id) : folderItem(*m_bin, entry));
    }
    select(*m_bin, items);

    QString carried;
    QStringList formats;
    QSize picture;
    bool started = false;
    QTimer poll;
    poll.setInterval(10);
    // The lambda runs inside the drag's event loop and copies the drag's data before cancelling
    // it. With only folders selected, startDrag() returns without a drag, the timer gets no chance
    // to fire and "started" stays false.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* drag = m_bin->findChild<QDrag*>();
        if (!drag)
            return;
        poll.stop();
        started = true;
        carried = drag->mimeData()->text();
        formats = drag->mimeData()->formats();
        picture = drag->pixmap().size();
        QDrag::cancel();
    });
    poll.start();
    m_bin->startDrag(Qt::MoveAction);
    QCOMPARE(started, !text.isEmpty());
    if (!started)
        return;
    QCOMPARE(carried, text);
    // Qt's item views put a format of their own into a drag by default. Here the plain text must
    // be the only one.
    QCOMPARE(formats, QStringList({"text/plain"}));
    QCOMPARE(picture, QSize(100, 70)); // the first selected item's badge or folder icon
    QCOMPARE(m_model.media.size(), 4); // nothing removed afterwards
}

void TestMediaBinWidget::dragOverAcceptsUrlsAndMediaOnly_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("withUrl");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("files") << "" << true << true;
    QTest::newRow("media") << "quillet/mediaids:4" << false << true;
    // The common "quillet/" beginning is not enough; only the media id texts are for the bin.
    QTest::newRow("effect") << "quillet/effect:Blur" << false << false;
    QTest::newRow("preset") << "quillet/preset:/p/a.vltext" << false << false;
    QTest::newRow("other program's text") << "hello" << false << false;
}

void TestMediaBinWidget::dragOverAcceptsUrlsAndMediaOnly() {
    QFETCH(QString, text);
    QFETCH(bool, withUrl);
    QFETCH(bool, accepted);
    buildSample();
    QMimeData data;
    if (withUrl)
        data.setUrls({QUrl::fromLocalFile("/media/a.mp4")});
    else
        data.setText(text);
    // Entering and moving are checked separately because each handler decides about its own event.
    QCOMPARE(sendDrag(*m_bin, DragStep::Enter, data), accepted);
    QCOMPARE(sendDrag(*m_bin, DragStep::Move, data), accepted);
}

void TestMediaBinWidget::droppedMediaMoveToTheFolderUnderThePoint_data() {
    QTest::addColumn<QString>("target"); // "B" a folder, "5" a media, "" empty space
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tree");
    // Media 5 was the only one to name C, so that folder disappears once it has moved.
    QTest::newRow("onto a folder") << "A" << "quillet/mediaids:1,5" << "A[m1 m5] B[m3]";
    // The target is media 3, which lies in B, so media 1 goes into B as well.
    QTest::newRow("onto a media joins its folder") << "3" << "quillet/mediaids:1" << "A[] B[m1 m3] C[m5]";
    // B stays although it is now empty, because it is in the folder list; C is not and goes.
    QTest::newRow("onto empty space: the top level") << "" << "quillet/mediaids:3,5" << "A[] B[] m1 m3 m5";
    // 9 is no known media, and the empty part and "x" are not numbers, so media 1 is the only one
    // moved.
    QTest::newRow("unknown ids and junk parts ignored") << "A" << "quillet/mediaids:9,,x,1" << "A[m1] B[m3] C[m5]";
}

void TestMediaBinWidget::droppedMediaMoveToTheFolderUnderThePoint() {
    QFETCH(QString, target);
    QFETCH(QString, text);
    QFETCH(QString, tree);
    buildSample();
    // An item in a closed folder has no visible rectangle, so media 3 could not be aimed at.
    folderItem(*m_bin, "B")->setExpanded(true);
    QSignalSpy marks(m_bin.get(), &MediaBinWidget::documentModified);
    QPoint at(5, m_bin->viewport()->height() - 5); // below every item
    if (!target.isEmpty()) {
        bool isId = false;
        const int id = target.toInt(&isId);
        at = m_bin->visualItemRect(isId ? mediaItem(*m_bin, id) : folderItem(*m_bin, target)).center();
    }
    QMimeData data;
    data.setText(text);
    QVERIFY(sendDrag(*m_bin, DragStep::Drop, data, at));
    QCOMPARE(describe(*m_bin), tree);
    QCOMPARE(m_model.binFolders, QStringList({"A", "B"})); // a drop creates no folder
    // One mark per drop, however many media it moves.
    QCOMPARE(marks.count(), 1);
}

// A 50 MB name is shown only as far as a list can show it; the folder keeps
// its whole name, so media dropped on it land in it.
void TestMediaBinWidget::longNamesShowCutAndFoldersStillTakeTheirMedia() {
    // 50 << 20 is 52,428,800 characters. QString shares its data between copies, so the folder
    // list and the media name below do not duplicate the text.
    const QString longName(50 << 20, u'n');
    m_model.binFolders = {longName};
    addMedia(m_model, 1);
    m_model.media[1].name = longName;
    m_bin->setModel(&m_model);
    QTreeWidgetItem* folder = m_bin->topLevelItem(0);
    QVERIFY(folder->text(0).size() < 10000);
    // The shown text is a plain beginning of the name, with nothing such as an ellipsis appended.
    QVERIFY(longName.startsWith(folder->text(0)));
    QVERIFY(mediaItem(*m_bin, 1)->text(0).size() < 10000);

    QMimeData data;
    data.setText(QStringLiteral("quillet/mediaids:1"));
    QVERIFY(sendDrag(*m_bin, DragStep::Drop, data, m_bin->visualItemRect(folder).center()));
    // The folder stored is the whole name, so the drop cannot be going by the item's cut text.
    QCOMPARE(m_model.media[1].folder, longName);
}

void TestMediaBinWidget::droppedFilesAreImported() {
    buildSample();
    QSignalSpy files(m_bin.get(), &MediaBinWidget::filesDropped);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/media/a.mp4"), QUrl("https://example.org/b.mp4"),
                  QUrl::fromLocalFile("/media/c d.wav")});
    QVERIFY(sendDrag(*m_bin, DragStep::Drop, data));
    QCOMPARE(files.count(), 1);
    // The web address is left out, the order of the local files is kept, and the space in "c
    // d.wav" arrives unescaped.
    QCOMPARE(files[0][0].toStringList(), QStringList({"/media/a.mp4", "/media/c d.wav"}));

    QMimeData web;
    web.setUrls({QUrl("https://example.org/b.mp4")});
    // The drop is accepted, but with no local file among the addresses no signal follows.
    QVERIFY(sendDrag(*m_bin, DragStep::Drop, web));
    QCOMPARE(files.count(), 1);
}

void TestMediaBinWidget::doubleClicks() {
    buildSample();
    QSignalSpy imports(m_bin.get(), &MediaBinWidget::importRequested);
    QSignalSpy opened(m_bin.get(), &MediaBinWidget::mediaDoubleClicked);
    // What the window system sends: a click, then the double click.
    const auto doubleClick = [this](QPoint at) {
        QTest::mouseClick(m_bin->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(m_bin->viewport(), Qt::LeftButton, {}, at);
    };
    // A double click on empty space asks for an import.
    doubleClick(QPoint(5, m_bin->viewport()->height() - 5));
    QCOMPARE(imports.count(), 1);

    doubleClick(m_bin->visualItemRect(mediaItem(*m_bin, 1)).center());
    QCOMPARE(opened.count(), 1);
    // The signal carries the id of the media, not its row.
    QCOMPARE(opened[0][0].toInt(), 1);

    QTreeWidgetItem* folder = folderItem(*m_bin, "B");
    QVERIFY(!folder->isExpanded());
    doubleClick(m_bin->visualItemRect(folder).center());
    // On a folder the double click only opens it; neither signal may be emitted.
    QVERIFY(folder->isExpanded());
    QCOMPARE(opened.count(), 1);
    QCOMPARE(imports.count(), 1);
}

// Creates the QApplication that the widgets, menus and dialogs need before any test runs.
QTEST_MAIN(TestMediaBinWidget)
#include "tst_mediabinwidget.moc"
