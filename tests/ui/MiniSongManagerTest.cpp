// The library browser inside the editor: its tree, table header, search box, status line,
// context menu and its actions, in-place editing, drops that reorder a playlist, and the
// split the editor remembers. Headless: components without a display.

#include "UiTestSupport.h"
#include "tests/engine/TempDataRoot.h"
#include "tests/support/TempFolder.h"
#include "ui/CPlatteramaVstMiniEditor.h"
#include "ui/MiniSongManager.h"

#include <gmock/gmock.h>

#include <thread>

namespace pt
{
namespace
{

// Registers the JUCE GUI environment with gtest, which takes ownership of it; the pointer is kept
// only so the call runs during static initialization.
const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new test::JuceGuiEnvironment());

using testing::ElementsAre;

// Each test gets a fresh processor whose data and library directories point at temporary folders,
// with the same three songs already in the library and the browser model.
class Browser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both variables are set before the processor is built on the next lines, and are unset
        // only after it is destroyed in TearDown.
        setenv ("PLATTERAMA_DATA_DIR", root.path().c_str(), 1);
        setenv ("PLATTERAMA_LIBRARY_DIR", libraryDir.path().c_str(), 1);
        processor = std::make_unique<CPlatterama>();
        ASSERT_NE (processor->library(), nullptr);
        // The titles differ in case ("apple" is lowercase), so a case-sensitive title sort and a
        // case-insensitive one give different orders. Only Banana has a comment, and the search
        // for "love" matches it.
        for (auto [title, artist, comment] : { std::tuple { "Banana", "B", "LOVELY" }, { "apple", "C", "" }, { "Cherry", "A", "" } })
        {
            SongRecord r;
            r[SongColumn::filename] = "/music/" + juce::String (title) + ".mp3";
            r[SongColumn::title] = title;
            r[SongColumn::artist] = artist;
            r[SongColumn::comment] = comment;
            // Every song is 95 s and 1536 bytes, so three give 285 s = 4:45 and 4608 bytes = 4.50
            // KB, the totals the status line test expects.
            r[SongColumn::duration] = "95";
            r[SongColumn::filesize] = "1536";
            int id = -1;
            processor->library()->addSong (r, &id);
            // ids keeps insertion order: ids[0] is Banana, ids[1] is apple and ids[2] is Cherry.
            // Every test names songs through these indexes.
            ids.push_back (id);
        }
        // The model is refreshed after the songs are added, so its rows already include them when
        // a test builds the browser.
        processor->libraryBrowser()->refresh();
    }

    void TearDown() override
    {
        // The processor goes first, so it is destroyed while the variables it was built under are
        // still set.
        processor.reset();
        unsetenv ("PLATTERAMA_LIBRARY_DIR");
        unsetenv ("PLATTERAMA_DATA_DIR");
    }

    // The browser sits over the processor's engine, library browser model, folder browser and
    // library link. The 900×300 size gives the table room to lay out its columns before any test
    // reads cells.
    std::unique_ptr<MiniSongManager> makeBrowser()
    {
        auto b = std::make_unique<MiniSongManager> (processor->engine(), *processor->libraryBrowser(),
                                                    processor->folderBrowser(), processor->libraryLink());
        b->setSize (900, 300);
        return b;
    }

    // Reads song ids in the order the model shows its rows. Sort, search and drop assertions
    // compare exactly this sequence.
    std::vector<int> shownIds()
    {
        std::vector<int> out;
        auto& b = *processor->libraryBrowser();
        for (int i = 0; i < b.rowCount(); ++i)
            out.push_back (b.row (i).songId);
        return out;
    }

    // root and libraryDir are declared before processor, so they are built before it and removed
    // only after it.
    TempDataRoot root;
    test::TempFolder libraryDir { "platterama-browser-ui" };
    std::unique_ptr<CPlatterama> processor;
    std::vector<int> ids;
};

TEST_F (Browser, TreeHeaderSearchBoxAndStatusLine)
{
    auto browser = makeBrowser();

    juce::StringArray top;
    auto* rootItem = browser->tree().getRootItem();
    ASSERT_NE (rootItem, nullptr);
    for (int i = 0; i < rootItem->getNumSubItems(); ++i)
        top.add (rootItem->getSubItem (i)->getUniqueName());
    EXPECT_EQ (top.joinIntoString ("|"), "Library|Automix List|Smart Playlists|Playlists|Recommendations");
    // Sub-item 2 is "Smart Playlists" in the order checked above.
    EXPECT_EQ (rootItem->getSubItem (2)->getNumSubItems(), 4) << "the factory smart playlists";

    auto& header = browser->table().listBox().getHeader();
    // getNumColumns(false) counts hidden columns too, so 25 includes the order column that is
    // invisible in the library.
    EXPECT_EQ (header.getNumColumns (false), 25);
    EXPECT_EQ (header.getColumnName (12), "Rating");
    EXPECT_EQ (header.getColumnWidth (12), 81);
    EXPECT_FALSE (header.isColumnVisible (25)) << "the library has no order column";
    // Under the default sort column 1, row 0 is Cherry (artist A), which the menu and star tests
    // rely on.
    EXPECT_EQ (header.getSortColumnId(), 1);

    auto& search = browser->search();
    EXPECT_EQ (search.edit().getTextToShowWhenEmpty(), "Enter Search Keyword...");
    EXPECT_EQ (search.searchButton().getTooltip(), "Select filters for the search function.");
    EXPECT_EQ (search.edit().getTooltip(), "Write search terms.");
    EXPECT_EQ (search.cancelButton().getTooltip(), "Cancel search.");

    // The size uses 1024 bytes per KB: 4608 / 1024 = 4.50.
    EXPECT_EQ (browser->statusText(), "3 songs, 4.50 KB, 4:45");
    // Rows are read only after waitForSearch returns true within 5000 ms. The match against
    // "LOVELY" shows that the search ignores case.
    search.setText ("love");
    ASSERT_TRUE (browser->waitForSearch (5000));
    EXPECT_THAT (shownIds(), ElementsAre (ids[0]));
    EXPECT_EQ (browser->table().listBox().getNumRows(), 1);
    // Limiting the search to Title leaves no match, because no title contains "love", so the
    // status line reports an empty list.
    search.setField ("Title");
    ASSERT_TRUE (browser->waitForSearch (5000));
    EXPECT_EQ (browser->statusText(), "empty playlist");
    // Cancelling drops the keyword and brings back all three rows.
    search.cancel();
    ASSERT_TRUE (browser->waitForSearch (5000));
    EXPECT_EQ (browser->table().listBox().getNumRows(), 3);

    // Ascending on column 5 must give apple, Banana, Cherry. That is a case-insensitive order; a
    // plain byte order would put lowercase "apple" last.
    browser->table().sortOrderChanged (5, true);   // what a click on "Title" tells the model
    ASSERT_TRUE (browser->waitForSearch (5000));
    EXPECT_THAT (shownIds(), ElementsAre (ids[1], ids[0], ids[2]));
    // The saved layout records the new sort column and direction.
    EXPECT_TRUE (processor->libraryBrowser()->layoutText().startsWith ("<TABLELAYOUT sortedCol=\"5\" sortForwards=\"1\">"));
}

TEST_F (Browser, ContextMenuInItsOrderAndItsActions)
{
    auto browser = makeBrowser();
    auto& table = browser->table();
    // With the default sort, row 0 is ids[2], the song whose comment and play count are checked
    // below.
    table.listBox().selectRow (0);   // artist A: Cherry

    juce::StringArray items;
    const auto menu = table.contextMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (it.getItem().text);
    // The menu order is part of the contract, so items are compared as one joined string.
    EXPECT_EQ (items.joinIntoString ("|"), "Show in Explorer|Edit|Load to Deck|Reset Played Status|"
                                           "Reset Played Statistics|Reload Tags|Analyze|Remove");

    // In-place editing writes the field of the clicked column.
    ASSERT_TRUE (table.startEditing (0, 1));
    // Column 12 is Rating, which refuses text editing.
    EXPECT_FALSE (table.startEditing (0, 12)) << "the rating is set with the stars";
    // Column 16 is the comment field, as the read-back of "warm-up" below shows.
    ASSERT_TRUE (table.startEditing (0, 16));
    ASSERT_TRUE (table.isEditing());
    // Cancelling this edit writes nothing, so the kEdit menu action can open a fresh editor on the
    // same cell.
    table.finishEditing (false);
    table.menuChosen (PlaylistTable::kEdit, 16);
    ASSERT_TRUE (table.isEditing());
    // The in-place editor is taken as the list box's last child component.
    auto* editor = dynamic_cast<juce::TextEditor*> (table.listBox().getChildComponent (table.listBox().getNumChildComponents() - 1));
    ASSERT_NE (editor, nullptr);
    editor->setText ("warm-up");
    // Committing writes the text into the library record of the edited row's song, ids[2].
    table.finishEditing (true);
    SongRecord r;
    processor->library()->readSong (ids[2], r);
    EXPECT_EQ (r[SongColumn::comment], "warm-up");

    // The song is marked played first, so a play count of 0 afterward can only come from the
    // reset.
    processor->library()->markPlayed (ids[2]);
    table.menuChosen (PlaylistTable::kResetPlayedStatistics, 1);
    processor->library()->readSong (ids[2], r);
    EXPECT_EQ (r[SongColumn::playcount].getIntValue(), 0);

    // Remove asks first; the headless prompt says no, then yes.
    auto& prompt = dynamic_cast<HeadlessUserPrompt&> (processor->engine().userPrompt());
    // Rows 0 and 1 are selected, so the question below names 2 songs.
    table.listBox().selectRangeOfRows (0, 1);
    ASSERT_EQ (table.selectedRows().size(), 2u);
    // The headless prompt answers no here, so all 3 songs stay.
    table.menuChosen (PlaylistTable::kRemove, 1);
    ASSERT_FALSE (prompt.questions().empty());
    EXPECT_EQ (prompt.questions().back(), "REMOVE ITEMS\nAre you sure you want to remove 2 songs from your library?");
    EXPECT_EQ (processor->library()->songCount(), 3);
    prompt.setAnswer (true);
    // Once the answer is yes, both selected songs go: 3 − 2 = 1 left in the library and in the
    // table.
    table.menuChosen (PlaylistTable::kRemove, 1);
    EXPECT_EQ (processor->library()->songCount(), 1);
    EXPECT_EQ (table.listBox().getNumRows(), 1);
}

TEST_F (Browser, DropsAddToAListAndReorderAPlaylist)
{
    // The playlist is created before the browser is built, so the Playlists heading (sub-item 3)
    // already shows it.
    int playlist = -1;
    processor->library()->createPlaylist ("Warm-up", &playlist);
    auto browser = makeBrowser();
    EXPECT_EQ (browser->tree().getRootItem()->getSubItem (3)->getNumSubItems(), 1);

    browser->addToList ({ ListKind::Playlist, playlist }, { ids[0], ids[1], ids[2] });
    browser->showList ({ ListKind::Playlist, playlist });
    ASSERT_TRUE (browser->waitForSearch (5000));
    EXPECT_THAT (shownIds(), ElementsAre (ids[0], ids[1], ids[2]));
    // Column 25, the order column hidden in the library, is shown for a playlist.
    EXPECT_TRUE (browser->table().listBox().getHeader().isColumnVisible (25));

    // The last row dragged to the top of its own list.
    auto& table = browser->table();
    table.listBox().selectRow (2);
    // Passing true moves the selected entry within the list: [0,1,2] with index 2 placed at row 0
    // gives [2,0,1]. Nothing is duplicated.
    table.dropSongs ({ ids[2] }, 0, true);
    EXPECT_THAT (shownIds(), ElementsAre (ids[2], ids[0], ids[1]));
    // A song from elsewhere dropped between the first two.
    table.listBox().deselectAllRows();
    // Passing false with no selection inserts a new entry at row 1: [2,0,1] becomes [2,1,0,1], so
    // ids[1] appears twice.
    table.dropSongs ({ ids[1] }, 1, false);
    EXPECT_THAT (shownIds(), ElementsAre (ids[2], ids[1], ids[0], ids[1]));

    // The automix list is addressed with id −1.
    browser->addToList ({ ListKind::Automix, -1 }, { ids[1] });
    browser->showList ({ ListKind::Automix, -1 });
    ASSERT_TRUE (browser->waitForSearch (5000));
    EXPECT_THAT (shownIds(), ElementsAre (ids[1]));
}

TEST_F (Browser, TheTreeMenuCreatesRenamesAndDeletesPlaylists)
{
    auto browser = makeBrowser();
    // Joins a menu's item texts with "|", so an empty menu gives "".
    const auto texts = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.add (it.getItem().text);
        return items.joinIntoString ("|");
    };
    // With no item, the menu offers only New Playlist. A Library item gets no menu, and a playlist
    // gets all three actions.
    EXPECT_EQ (texts (browser->treeMenu (std::nullopt, true)), "New Playlist");
    EXPECT_EQ (texts (browser->treeMenu (ListItem { ListKind::Library, -1 }, false)), "");
    EXPECT_EQ (texts (browser->treeMenu (ListItem { ListKind::Playlist, 1 }, false)),
               "New Playlist|Rename Playlist|Delete Playlist");

    const auto playlistNames = [&]
    {
        juce::StringArray names;
        auto* heading = browser->tree().getRootItem()->getSubItem (3);
        for (int i = 0; i < heading->getNumSubItems(); ++i)
            names.add (heading->getSubItem (i)->getUniqueName());
        return names.joinIntoString ("|");
    };
    browser->treeMenuChosen (MiniSongManager::kNewPlaylist, std::nullopt);
    // The second new playlist gets " 2" added, because "New Playlist" is taken.
    browser->treeMenuChosen (MiniSongManager::kNewPlaylist, std::nullopt);
    EXPECT_EQ (playlistNames(), "New Playlist|New Playlist 2");
    // The newest playlist, "New Playlist 2", is the one shown. Renaming it below yields "New
    // Playlist|Peak Time".
    const auto shown = processor->libraryBrowser()->currentList();
    ASSERT_EQ (shown.kind, ListKind::Playlist) << "a new playlist is shown, ready for songs";

    EXPECT_TRUE (browser->renamePlaylist (shown.id, "Peak Time"));
    // "new playlist" is refused because it differs from the existing "New Playlist" only in case,
    // so names are compared without regard to case.
    EXPECT_FALSE (browser->renamePlaylist (shown.id, "new playlist")) << "another playlist's name";
    EXPECT_EQ (playlistNames(), "New Playlist|Peak Time");

    // Delete asks first; the headless prompt says no, then yes.
    auto& prompt = dynamic_cast<HeadlessUserPrompt&> (processor->engine().userPrompt());
    // The prompt still answers no, so the playlist survives.
    browser->treeMenuChosen (MiniSongManager::kDeletePlaylist, shown);
    ASSERT_FALSE (prompt.questions().empty());
    EXPECT_EQ (prompt.questions().back(), "DELETE PLAYLIST\nAre you sure you want to delete the playlist \"Peak Time\"?");
    EXPECT_EQ (playlistNames(), "New Playlist|Peak Time");
    prompt.setAnswer (true);
    // After the delete, the view falls back to the library, which has all 3 rows.
    browser->treeMenuChosen (MiniSongManager::kDeletePlaylist, shown);
    EXPECT_EQ (playlistNames(), "New Playlist");
    ASSERT_TRUE (browser->waitForSearch (5000));
    EXPECT_EQ (processor->libraryBrowser()->currentList().kind, ListKind::Library);
    EXPECT_EQ (browser->table().listBox().getNumRows(), 3);
}

TEST_F (Browser, TheRecommendationListShowsWhatADeckLoadPutInIt)
{
    auto browser = makeBrowser();
    browser->showList ({ ListKind::Recommendation, -1 });
    ASSERT_TRUE (browser->waitForSearch (5000));
    EXPECT_EQ (browser->statusText(), "empty playlist");

    // The deck's loader thread refills the list after a load; the browser's timer sees it.
    std::thread loader ([&] { processor->library()->replaceRecommendations ({ ids[2], ids[0] }); });
    // The join finishes the write before the UI side reads. refreshFromModels is then called
    // directly in place of waiting for the timer.
    loader.join();
    browser->refreshFromModels();
    ASSERT_TRUE (browser->waitForSearch (5000));
    // Rows keep the order given to replaceRecommendations, ids[2] before ids[0], not a sorted
    // order.
    EXPECT_THAT (shownIds(), ElementsAre (ids[2], ids[0]));
    EXPECT_EQ (browser->table().listBox().getNumRows(), 2);
}

TEST_F (Browser, AClickOnAStarSetsTheRating)
{
    auto browser = makeBrowser();
    auto& table = browser->table();
    auto& list = table.listBox();
    // A list height is set so row 0 has a real cell position to click in.
    list.setSize (900, 200);

    // Row 0 is Cherry (artist A). A click inside the fourth star of its rating cell.
    const auto cell = list.getCellPosition (12, 0, true);
    // The cell is split into five equal star widths. With the header's 81-pixel width, 81 / 5 = 16
    // in integer division, so x = left + 48 + 2 = left + 50, inside the fourth star (48–64).
    const juce::Point<float> at (float (cell.getX() + 3 * (cell.getWidth() / 5) + 2), float (cell.getCentreY()));
    const auto now = juce::Time::getCurrentTime();
    // The event is built by hand, with the list as both event and originating component and a
    // click count of 1.
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), at, {},
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &list, &list, now, at, now, 1, false);
    table.cellClicked (0, 12, click);
    SongRecord r;
    processor->library()->readSong (ids[2], r);
    EXPECT_EQ (r[SongColumn::rating], "4");
    // The model row shows the new rating without any refresh call.
    EXPECT_EQ (processor->libraryBrowser()->record (0)[SongColumn::rating], "4") << "the row reads the new rating";
}

TEST_F (Browser, TheEditorShowsTheBrowserAndRemembersTheSplit)
{
    // The editor size is zeroed before the first editor is built. That editor opens with a
    // 260-pixel browser along its bottom edge.
    processor->engine().setEditorSize (0, 0);
    {
        CPlatteramaVstMiniEditor editor (*processor);
        ASSERT_NE (editor.browser(), nullptr);
        EXPECT_EQ (editor.browser()->getHeight(), 260);
        EXPECT_EQ (editor.browser()->getBottom(), editor.getHeight());
        editor.setBrowserHeight (5000);   // never squeezes the deck below its minimum
        // A request of 5000 is clamped to 780 − 40 − 256 − 5 = 479.
        EXPECT_EQ (editor.browserHeight(), 780 - 40 - 256 - 5);
        editor.setBrowserHeight (300);
        editor.browser()->setListsWidth (240);
        // The split is saved before the editor is destroyed at the closing brace. A second editor
        // on the same processor reads back both values.
        editor.saveSplit();
    }
    CPlatteramaVstMiniEditor again (*processor);
    EXPECT_EQ (again.browserHeight(), 300);
    EXPECT_EQ (again.browser()->listsWidth(), 240);
}

} // namespace
} // namespace pt
