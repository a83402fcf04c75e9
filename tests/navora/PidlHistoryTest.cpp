// The back/forward history on real items (the Desktop, a fresh folder and its files): adding, branching,
// replacing the current entry, moving within the limits, clearing, an unchecked position, and entries whose
// item has gone.
#include "classlib/Exceptions.h"
#include "navora/Navora.PidlHistory.h"
#include "shell/KivItemIdList.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

using navora::IItemIdListPtr;
using navora::TItemIdListComparison;
using navora::TKivItemIdList;
using navora::TPidlHistory;

namespace {

// One step of a history script: "+X" adds item X ("+0" nil, "+!" an invalid item), "<n" moves back n,
// ">n" forward n, "=n" sets the position, "C" clears.
struct HistoryCase {
    const char* name;
    std::vector<std::string> steps;
    std::string expectedEntries; // one letter per entry, in order
    int expectedPosition;
};

// Each item is held under one letter, so that a script step and the expected result can both be
// written as short strings. The items are real shell objects, because the history compares them
// and checks whether they still exist.
class PidlHistoryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        fItems['D'] = TKivItemIdList::CreateForSpecialFolder(navora::TKivShellFolder::SF_DESKTOP, false);
        fItems['T'] = TKivItemIdList::Create(fTemp.Str());
        fItems['a'] = TKivItemIdList::Create(fTemp.MakeFile(L"a.txt", "a").wstring());
        fItems['b'] = TKivItemIdList::Create(fTemp.MakeFile(L"b.txt", "b").wstring());
        fItems['c'] = TKivItemIdList::Create(fTemp.MakeFolder(L"c").wstring());
        // A second object for the same folder as 'T': equal as displayed, not the same object.
        fItems['t'] = TKivItemIdList::Create(fTemp.Str());
        // An item that failed to parse would be ignored by Add and make later expectations fail in
        // confusing ways, so setup stops here and names the letter.
        for (auto& [letter, item] : fItems)
            ASSERT_FALSE(item->IsInvalid()) << letter;
    }

    // The letters of the history's entries ('T' for both objects of the temporary folder).
    std::string Letters(TPidlHistory& pHistory)
    {
        std::string letters;
        for (int index = 0; index < pHistory.Count(); ++index) {
            // An entry that equals none of the known items shows as '?', which no expected string
            // contains.
            char found = '?';
            // The loop doesn't stop at a match, so the last one wins. The map is sorted and 'T'
            // comes before 't', so without the exclusion a match on 't' would overwrite the 'T'
            // the scripts expect.
            for (auto& [letter, item] : fItems)
                if (letter != 't' && pHistory.Items(index)->Equals(item.Get(), TItemIdListComparison::ilcExact))
                    found = letter;
            letters += found;
        }
        return letters;
    }

    // Declared before fItems, so it is built first and destroyed last: the items are released
    // before the folder object goes.
    testsupport::TempFolder fTemp;
    std::map<char, IItemIdListPtr> fItems;
};

} // namespace

TEST_F(PidlHistoryFixture, ScriptsGiveTheirEntriesAndPosition)
{
    // Worked example: "+D", "+T", "+a" leave position 2, "<1" moves to 1, and "+b" drops the entry
    // at 2 and takes its place, giving "DTb" at 2. With "=7" on two entries nothing lies ahead to
    // drop, so "+a" lands at index 2. With "=-1" every entry lies ahead, so only "a" remains.
    const HistoryCase cases[] = {
        {"visits in order", {"+D", "+T", "+a"}, "DTa", 2},
        {"branching after going back drops the entries ahead", {"+D", "+T", "+a", "<1", "+b"}, "DTb", 2},
        {"branching from the first entry", {"+D", "+T", "+a", "<2", "+c"}, "Dc", 1},
        {"back stops at the first entry", {"+D", "+T", "+a", "<200"}, "DTa", 0},
        {"forward stops at the last entry", {"+D", "+T", "+a", "<2", ">1"}, "DTa", 1},
        {"forward beyond the end", {"+D", "+T", "+a", "<2", ">255"}, "DTa", 2},
        {"the current item again replaces the entry", {"+D", "+T", "+T"}, "DT", 1},
        {"an equal item as displayed replaces the entry", {"+D", "+T", "+t"}, "DT", 1},
        {"an item equal to an earlier entry is a new visit", {"+D", "+T", "+D"}, "DTD", 2},
        {"nil and invalid items are ignored", {"+D", "+0", "+!"}, "D", 0},
        {"nothing added", {"+0", "+!"}, "", -1},
        {"clear empties the history", {"+D", "+T", "C"}, "", -1},
        {"adding after clear starts again", {"+D", "+T", "C", "+a"}, "a", 0},
        {"moves in an empty history do nothing", {"<3", ">3"}, "", -1},
        {"a position set back branches from there", {"+D", "+T", "+a", "=0", "+b"}, "Db", 1},
        {"a position beyond the entries appends", {"+D", "+T", "=7", "+a"}, "DTa", 2},
        {"a negative position replaces everything", {"+D", "+T", "=-1", "+a"}, "a", 0},
        {"a position set on an empty history reads -1", {"=4"}, "", -1},
    };
    for (const HistoryCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each script gets a new history, so no position or entry carries over from the case
        // before.
        auto history = platform::MakeCom<TPidlHistory>();
        for (const std::string& step : testCase.steps) {
            char op = step[0];
            if (op == '+') {
                // '0' and '!' must be tested before the lookup, since at() throws for a letter
                // that isn't in the map.
                if (step[1] == '0')
                    history->Add(nullptr);
                else if (step[1] == '!')
                    history->Add(TKivItemIdList::Create(fTemp.Str() + L"\\missing\\nothing.txt").Get());
                else
                    history->Add(fItems.at(step[1]).Get());
            } else if (op == '<')
                history->MoveBack(static_cast<std::uint8_t>(std::stoi(step.substr(1))));
            else if (op == '>')
                history->MoveForward(static_cast<std::uint8_t>(std::stoi(step.substr(1))));
            else if (op == '=')
                history->SetPosition(std::stoi(step.substr(1)));
            else if (op == 'C')
                history->Clear();
        }
        EXPECT_EQ(Letters(*history.Get()), testCase.expectedEntries);
        // With one letter per entry the string's length is also the expected count, 0 for the
        // empty string.
        EXPECT_EQ(history->GetCount(), static_cast<int>(testCase.expectedEntries.size()));
        EXPECT_EQ(history->GetPosition(), testCase.expectedPosition);
        // The current item must be the very object stored at that position, not just an equal one,
        // so pointers are compared. At position -1 there is none.
        IItemIdListPtr current = history->GetCurrentItemIDList();
        if (testCase.expectedPosition < 0)
            EXPECT_FALSE(current);
        else
            EXPECT_EQ(current.Get(), history->Items(testCase.expectedPosition).Get());
    }
}

TEST_F(PidlHistoryFixture, MovesArePossibleOnlyWithinTheEntries)
{
    auto history = platform::MakeCom<TPidlHistory>();
    // With no entries even a move by 0 is refused, because there is no entry to stay on.
    EXPECT_FALSE(history->IsMovePossible(0));
    EXPECT_FALSE(history->IsMovePossible(1));
    EXPECT_FALSE(history->IsMovePossible(-1));
    for (char letter : std::string("DTab"))
        history->Add(fItems.at(letter).Get());
    history->MoveBack(1); // position 2 of 0..3
    // A move is possible when position plus delta stays within 0..3. From 2, a delta of 1 gives 3
    // and -2 gives 0, both allowed, while 2 gives 4 and -3 gives -1, both refused.
    struct {
        int delta;
        bool possible;
    } const moves[] = {{1, true}, {2, false}, {0, true}, {-1, true}, {-2, true}, {-3, false}, {-300, false}};
    for (auto move : moves)
        EXPECT_EQ(history->IsMovePossible(move.delta), move.possible) << move.delta;

    // The current entry as a history user reads it, and its path in the physical form.
    EXPECT_EQ(history->GetCurrentItemIDList().Get(), history->Items(2).Get());
    for (int index = 0; index < history->Count(); ++index)
        EXPECT_EQ(history->GetPaths(index),
                  history->Items(index)->DisplayName(navora::TItemIdListDisplayNameFormat::dnfPreferPhysical));
    // Entry 1 is 'T', which was created from this same path, so the physical form must give it
    // back unchanged.
    EXPECT_EQ(history->GetPaths(1), fTemp.Str());
    // Four entries have the indexes 0 to 3, so 4 and -1 are the nearest values outside at either
    // end.
    EXPECT_THROW(history->GetPaths(4), classlib::EArgumentOutOfRangeException);
    EXPECT_THROW(history->GetPaths(-1), classlib::EArgumentOutOfRangeException);

    // A position beyond the entries gives no current item; moves still answer within the entries.
    history->SetPosition(9);
    EXPECT_FALSE(history->GetCurrentItemIDList());
    EXPECT_FALSE(history->IsMovePossible(1));
}

TEST_F(PidlHistoryFixture, AStoredPositionOnAnEmptyHistoryFailsTheMoveCheck)
{
    auto history = platform::MakeCom<TPidlHistory, navora::IKivShellHistory>();
    // The value is kept although nothing is there to point at. GetPosition still reads -1, but
    // IsMovePossible sees the stored 0 and raises the assertion, whereas an untouched empty
    // history just answers false.
    history->SetPosition(0);
    EXPECT_EQ(history->GetPosition(), -1);
    EXPECT_FALSE(history->GetCurrentItemIDList());
    try {
        history->IsMovePossible(1);
        // FAIL records the failure and returns from the test, so the handler below sees only what
        // IsMovePossible throws.
        FAIL() << "no assertion";
    } catch (const classlib::EAssertionFailed& error) {
        EXPECT_NE(error.Message().find(L"Either Count must be greater 0 or Position must be smaller than 0."),
                  std::wstring::npos);
    }
}

TEST_F(PidlHistoryFixture, AnEntryWhoseItemHasGoneIsDroppedWhenLeft)
{
    std::filesystem::path gone = fTemp.MakeFolder(L"gone");
    IItemIdListPtr goneItem = TKivItemIdList::Create(gone.wstring());
    ASSERT_FALSE(goneItem->IsInvalid());
    auto history = platform::MakeCom<TPidlHistory>();
    history->Add(fItems.at('D').Get());
    history->Add(goneItem.Get());
    // The folder is empty, so a plain remove is enough. The history still holds its item at
    // position 1 and isn't told about the deletion.
    std::filesystem::remove(gone);
    history->Add(fItems.at('a').Get());
    // Adding 'a' leaves the entry at 1, whose folder no longer exists. That entry is dropped and
    // 'a' takes index 1, so the position stays at 1 instead of becoming 2.
    EXPECT_EQ(Letters(*history.Get()), "Da");
    EXPECT_EQ(history->GetPosition(), 1);

    // An entry that still exists stays.
    history->Add(fItems.at('b').Get());
    EXPECT_EQ(Letters(*history.Get()), "Dab");
}
