/*
 * Checks a string list as a sorted look-up table, as a reader and writer of delimited and
 * line-based text, as name=value storage and as an owner of objects. Sorting decides much of the
 * behaviour: it enables Find and the duplicate rules, but rules out placing entries by index. The
 * text tests go both ways, so what the list writes can be compared with what it reads.
 */
#include "classlib/Classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace classlib;

namespace {

std::vector<std::wstring> Entries(const TStrings& s)
{
    return s.ToStringArray();
}

// Counts destructions through a reference, so the counter must outlive every object that holds it.
struct Counted : TObject {
    explicit Counted(int& deaths) : fDeaths(deaths) {}
    ~Counted() override { ++fDeaths; }
    int& fDeaths;
};

} // namespace

TEST(StringList, SortedCaseInsensitiveLookUpAndDuplicatesIgnored)
{
    TStringList list(dupIgnore, true, false);
    // The index holds only for the moment: once "a" and "B" are in, the same entry stands at 2.
    EXPECT_EQ(list.Add(L"c:\\Temp"), 0);
    list.Add(L"B");
    list.Add(L"a");
    EXPECT_EQ(list.Add(L"C:\\TEMP"), 2); // already there: the existing index, nothing added
    EXPECT_EQ(Entries(list), (std::vector<std::wstring>{L"a", L"B", L"c:\\Temp"}));

    int index = -1;
    EXPECT_TRUE(list.Find(L"b", index));
    EXPECT_EQ(index, 1);
    // Not found, but the index is still set: "Ab" belongs between "a" at 0 and "B" at 1.
    EXPECT_FALSE(list.Find(L"Ab", index));
    EXPECT_EQ(index, 1); // insertion point
    EXPECT_EQ(list.IndexOf(L"C:\\temp"), 2);
    EXPECT_EQ(list.IndexOf(L"zz"), -1);

    // A sorted list picks the places itself, so writing at a chosen index is refused.
    EXPECT_THROW(list.Insert(0, L"x"), EStringListError);
    EXPECT_THROW(list.Put(0, L"x"), EStringListError);

    // Sorts the list again under the new rule, which puts the capital "B" before "a". "b" then no
    // longer equals "B" and can be added as a fourth entry.
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOf(L"b"), -1);
    EXPECT_EQ(Entries(list), (std::vector<std::wstring>{L"B", L"a", L"c:\\Temp"}));
    list.Add(L"b");
    EXPECT_EQ(list.Count(), 4);
}

TEST(StringList, DuplicatesAcceptedOrRefused)
{
    TStringList accept(dupAccept, true, false);
    accept.Add(L"x");
    accept.Add(L"X");
    accept.Add(L"a");
    EXPECT_EQ(accept.Count(), 3);
    int index;
    EXPECT_TRUE(accept.Find(L"x", index));
    // The sorted order is "a", then the two equal entries at 1 and 2.
    EXPECT_EQ(index, 1); // the first of the equal entries

    TStringList refuse(dupError, true, false);
    refuse.Add(L"x");
    EXPECT_THROW(refuse.Add(L"X"), EStringListError);
    EXPECT_EQ(refuse.Count(), 1);

    TStringList unsorted; // duplicates matter only to a sorted list
    unsorted.SetDuplicates(dupError);
    unsorted.Add(L"x");
    unsorted.Add(L"x");
    EXPECT_EQ(unsorted.Count(), 2);
    // Find depends on sorted order, so an unsorted list throws instead of searching.
    EXPECT_THROW(unsorted.Find(L"x", index), EStringListError);
}

TEST(StringList, DelimitedText)
{
    struct Case {
        bool strict;
        const wchar_t* text;
        std::vector<std::wstring> entries;
    };
    // In strict mode only the delimiter separates, so blanks belong to the entries, and a closing
    // delimiter adds an empty one: "a;;b;" gives four. Otherwise blanks separate as well, and
    // those around a delimiter or at the ends vanish. Quotes protect both, and a doubled quote
    // stands for one.
    const Case cases[] = {
        {true, L"a;;b;", {L"a", L"", L"b", L""}},
        {true, L";", {L"", L""}},
        {true, L"", {}},
        {true, L" a b ;c", {L" a b ", L"c"}},
        {true, L"\"x;y\";\"say \"\"hi\"\"\"", {L"x;y", L"say \"hi\""}},
        {false, L"a b;;c", {L"a", L"b", L"", L"c"}},
        {false, L"  a ; b  ", {L"a", L"b"}},
        {false, L"\"a b\";c", {L"a b", L"c"}},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.SetDelimiter(L';');
        list.SetStrictDelimiter(c.strict);
        list.SetDelimitedText(c.text);
        EXPECT_EQ(Entries(list), c.entries) << "strict " << c.strict << ": " << ToUtf8(c.text);
    }

    // Writing quotes exactly what reading needs, and the text reads back into the same entries.
    for (bool strict : {true, false}) {
        TStringList list;
        list.SetDelimiter(L';');
        list.SetStrictDelimiter(strict);
        // The empty entry at the end is the delicate one, as it must not be lost in reading back.
        list.AddStrings(std::vector<std::wstring>{L"plain", L"", L"with blank", L"semi;colon", L"q\"uote", L""});
        TStringList back;
        back.SetDelimiter(L';');
        back.SetStrictDelimiter(strict);
        back.SetDelimitedText(list.DelimitedText());
        EXPECT_EQ(Entries(back), Entries(list)) << ToUtf8(list.DelimitedText());
    }
    TStringList strict;
    strict.SetDelimiter(L';');
    strict.SetStrictDelimiter(true);
    strict.AddStrings(std::vector<std::wstring>{L"a b", L"", L"c;d"});
    // The blank needs no quotes in strict mode, the semicolon does, and the empty entry is written
    // as nothing between two delimiters.
    EXPECT_EQ(strict.DelimitedText(), L"a b;;\"c;d\"");

    TStringList comma;
    comma.AddStrings(std::vector<std::wstring>{L"one", L"two words"});
    EXPECT_EQ(comma.CommaText(), L"one,\"two words\"");
}

TEST(StringList, TextNamesAndValues)
{
    TStringList list;
    // Three kinds of line break are mixed. After "c", the lone \r ends that line and the following
    // \r\n ends an empty one; the break at the very end starts no further entry.
    list.SetText(L"a=1\r\nb=2\nc\r\r\n");
    EXPECT_EQ(Entries(list), (std::vector<std::wstring>{L"a=1", L"b=2", L"c", L""}));
    EXPECT_EQ(list.Text(), L"a=1\r\nb=2\r\nc\r\n\r\n");
    // Names are compared without regard to case.
    EXPECT_EQ(list.Values(L"B"), L"2");
    EXPECT_EQ(list.Names(0), L"a");
    list.SetValues(L"a", L"9");
    // No entry has this name, so one is appended at index 4, behind the empty line at 3.
    list.SetValues(L"d", L"4");
    EXPECT_EQ(list.Get(0), L"a=9");
    EXPECT_EQ(list.ValueFromIndex(4), L"4");
    // Setting an empty value removes the whole entry.
    list.SetValues(L"b", L"");
    EXPECT_EQ(list.IndexOfName(L"b"), -1);
}

TEST(StringList, ObjectsOwnershipAndChangeEvents)
{
    int deaths = 0;
    int changes = 0;
    {
        // The argument makes the list own its objects, so deleting an entry or the list destroys
        // them.
        TStringList list(true);
        list.OnChange = [&](TObject* sender) {
            EXPECT_EQ(sender, &list);
            ++changes;
        };
        auto* first = new Counted(deaths);
        list.AddObject(L"first", first);
        list.AddObject(L"second", new Counted(deaths));
        list.AddObject(L"third", new Counted(deaths));
        EXPECT_EQ(changes, 3);
        EXPECT_EQ(list.IndexOfObject(first), 0);
        // The order is now second, third, first, so the Delete(0) below destroys the second
        // object.
        list.Move(0, 2);
        EXPECT_EQ(list.Objects(2), first);
        EXPECT_EQ(deaths, 0); // moving keeps the object alive
        list.Delete(0);
        EXPECT_EQ(deaths, 1);
        changes = 0;
        // Changes between BeginUpdate and EndUpdate are reported together as a single event at the
        // end.
        list.BeginUpdate();
        list.Add(L"x");
        list.Add(L"y");
        list.EndUpdate();
        EXPECT_EQ(changes, 1);
        EXPECT_THROW(list.Get(10), EStringListError);
        EXPECT_THROW(list.Delete(-1), EStringListError);
    }
    // The list's destructor freed the two remaining objects, and the entries without an object
    // added nothing.
    EXPECT_EQ(deaths, 3);

    TStringList copy;
    TStringList source(dupIgnore, true, false);
    source.AddStrings(std::vector<std::wstring>{L"b", L"a"});
    copy.Assign(source);
    EXPECT_EQ(Entries(copy), (std::vector<std::wstring>{L"a", L"b"}));
    std::wstring joined;
    for (const std::wstring& s : copy)
        joined += s;
    EXPECT_EQ(joined, L"ab");
    EXPECT_EQ(copy.ClassName(), L"TStringList");
    // A plain TPersistent has no strings to offer, so the assignment is refused.
    EXPECT_THROW(copy.Assign(TPersistent()), EConvertError);
}
