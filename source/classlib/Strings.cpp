// TStrings and TStringList.
#include "classlib/Classes.h"

#include <windows.h>

#include <algorithm>
#include <typeinfo>
#include <utility>

namespace classlib {

namespace {

// Ordinal comparison, optionally ignoring case with the system's upper-case table (the rule file names
// follow). It is a total order consistent with equality, which binary search needs; a linguistic order
// would make look-ups of names with hyphens or apostrophes unreliable.
int CompareOrdinal(const std::wstring& a, const std::wstring& b, bool ignoreCase)
{
    // The result is 1, 2 or 3 for less, equal or greater, and subtracting CSTR_EQUAL (2) gives the
    // usual -1, 0 or 1. Zero is kept for failure, so it has to be tested before the subtraction.
    int r = CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                 ignoreCase ? TRUE : FALSE);
    if (r == 0) // the call failed: fall back on plain code-unit order
        return a.compare(b);
    return r - CSTR_EQUAL;
}

bool IsBlankOrControl(wchar_t c)
{
    return c <= L' ';
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// TObject, TPersistent

std::wstring TObject::ClassName() const
{
    // The type name as the compiler gives it, reduced to the class's own name.
    std::string raw = typeid(*this).name();
#if defined(__GNUC__)
    // Itanium mangling: optional N...E nesting of <length><name> parts; the last part is the class.
    std::string name;
    size_t i = 0;
    if (i < raw.size() && raw[i] == 'N')
        ++i;
    // Each round reads a decimal length and then that many characters, overwriting the previous
    // part. For N8classlib11TStringListE it takes "classlib", then "TStringList", and stops at the
    // E.
    while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9') {
        size_t len = 0;
        while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9')
            len = len * 10 + static_cast<size_t>(raw[i++] - '0');
        name = raw.substr(i, len);
        i += len;
    }
    // A name that does not start with a length, after the optional N, yields no part; the raw name
    // is then used as it is.
    if (name.empty())
        name = raw;
#else
    // "class ns::Name"
    std::string name = raw;
    // Dropping the keyword first and the scopes next turns "class classlib::TStringList" into
    // "TStringList".
    if (auto sp = name.rfind(' '); sp != std::string::npos)
        name = name.substr(sp + 1);
    if (auto colon = name.rfind("::"); colon != std::string::npos)
        name = name.substr(colon + 2);
#endif
    return FromUtf8(name);
}

void Free(TObject* Object)
{
    if (!Object)
        return;
    // BeforeDestruction has to run ahead of delete, while the object is still whole. A null Object
    // does nothing.
    Object->BeforeDestruction();
    delete Object;
}

void TPersistent::Assign(const TPersistent& Source)
{
    // The source gets the chance to write itself into this object. A class that can read a given
    // source overrides Assign, and one that can fill a given destination overrides AssignTo; if
    // neither handles the pair, the base AssignTo raises EConvertError.
    Source.AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent& Dest) const
{
    throw EConvertError(L"Cannot assign a " + ClassName() + L" to a " + Dest.ClassName());
}

// ---------------------------------------------------------------------------------------------------------
// TStrings

void TStrings::Put(int Index, const std::wstring& S)
{
    CheckIndex(Index);
    // The object must be fetched before the entry is deleted, since afterwards Index refers to the
    // following entry or to none.
    TObject* object = Objects(Index);
    WithinUpdate([&] {
        Delete(Index);
        InsertObject(Index, S, object);
    });
}

TObject* TStrings::Objects(int Index) const
{
    CheckIndex(Index);
    // A list that stores no objects inherits this: each valid index gives null, and SetObjects
    // drops what it is given, so the methods that carry objects along work on it too.
    return nullptr;
}

void TStrings::SetObjects(int, TObject*) {}

int TStrings::Add(const std::wstring& S)
{
    int index = Count();
    Insert(index, S);
    return index;
}

int TStrings::AddObject(const std::wstring& S, TObject* AObject)
{
    // The index comes from Add rather than from Count, because an override of Add may place the
    // string elsewhere than at the end.
    int index = Add(S);
    SetObjects(index, AObject);
    return index;
}

void TStrings::InsertObject(int Index, const std::wstring& S, TObject* AObject)
{
    Insert(Index, S);
    SetObjects(Index, AObject);
}

void TStrings::AddStrings(const TStrings& Strings)
{
    WithinUpdate([&] {
        // The count is read once before anything is added, so adding a list to itself comes to an
        // end.
        for (int i = 0, n = Strings.Count(); i < n; ++i)
            AddObject(Strings.Get(i), Strings.Objects(i));
    });
}

void TStrings::AddStrings(const std::vector<std::wstring>& Strings)
{
    WithinUpdate([&] {
        for (const auto& s : Strings)
            Add(s);
    });
}

void TStrings::Assign(const TPersistent& Source)
{
    auto* source = dynamic_cast<const TStrings*>(&Source);
    if (!source) {
        // A source that is not a string list may still know how to fill this one through its
        // AssignTo; otherwise this raises EConvertError.
        TPersistent::Assign(Source);
        return;
    }
    // Without this check, Clear would empty the source before it is copied.
    if (source == this)
        return;
    WithinUpdate([&] {
        Clear();
        fDelimiter = source->fDelimiter;
        fQuoteChar = source->fQuoteChar;
        fNameValueSeparator = source->fNameValueSeparator;
        fStrictDelimiter = source->fStrictDelimiter;
        fLineBreak = source->fLineBreak;
        AddStrings(*source);
    });
}

void TStrings::Exchange(int Index1, int Index2)
{
    CheckIndex(Index1);
    CheckIndex(Index2);
    if (Index1 == Index2)
        return;
    WithinUpdate([&] {
        // Text and object of the first entry are saved up front, because the Put below overwrites
        // that entry. SetObjects follows each Put because Put keeps the object that was already at
        // the index.
        std::wstring s1 = Get(Index1);
        TObject* o1 = Objects(Index1);
        Put(Index1, Get(Index2));
        SetObjects(Index1, Objects(Index2));
        Put(Index2, s1);
        SetObjects(Index2, o1);
    });
}

void TStrings::Move(int CurIndex, int NewIndex)
{
    if (CurIndex == NewIndex)
        return;
    CheckIndex(CurIndex);
    CheckIndex(NewIndex);
    WithinUpdate([&] {
        std::wstring s = Get(CurIndex);
        TObject* o = Objects(CurIndex);
        SetObjects(CurIndex, nullptr); // an owning list must not free the object being moved
        Delete(CurIndex);
        // NewIndex is the final position, counted after the removal. Moving 0 to 2 in A, B, C, D
        // leaves B, C, D and then gives B, C, A, D.
        InsertObject(NewIndex, s, o);
    });
}

int TStrings::IndexOf(const std::wstring& S) const
{
    // A linear search that uses the virtual CompareStrings, so case matters or not as the concrete
    // list decides; the first match wins.
    for (int i = 0, n = Count(); i < n; ++i)
        if (CompareStrings(Get(i), S) == 0)
            return i;
    return -1;
}

int TStrings::IndexOfName(const std::wstring& Name) const
{
    for (int i = 0, n = Count(); i < n; ++i) {
        std::wstring s = Get(i);
        auto p = s.find(fNameValueSeparator);
        // Only the part before the first separator is the name, and entries without a separator
        // are passed over, even when their whole text equals Name.
        if (p != std::wstring::npos && CompareStrings(s.substr(0, p), Name) == 0)
            return i;
    }
    return -1;
}

int TStrings::IndexOfObject(const TObject* AObject) const
{
    for (int i = 0, n = Count(); i < n; ++i)
        if (Objects(i) == AObject)
            return i;
    return -1;
}

bool TStrings::Equals(const TStrings& Other) const
{
    int n = Count();
    if (n != Other.Count())
        return false;
    for (int i = 0; i < n; ++i)
        if (Get(i) != Other.Get(i))
            return false;
    return true;
}

std::wstring TStrings::Names(int Index) const
{
    std::wstring s = Get(Index);
    auto p = s.find(fNameValueSeparator);
    return p == std::wstring::npos ? std::wstring() : s.substr(0, p);
}

std::wstring TStrings::Values(const std::wstring& Name) const
{
    int i = IndexOfName(Name);
    // The result is empty both for a missing name and for a name with an empty value; IndexOfName
    // tells the two apart.
    return i < 0 ? std::wstring() : ValueFromIndex(i);
}

void TStrings::SetValues(const std::wstring& Name, const std::wstring& Value)
{
    int i = IndexOfName(Name);
    // An empty value means removal: the entry found is deleted, and for an unknown name nothing
    // happens.
    if (!Value.empty()) {
        std::wstring entry = Name + fNameValueSeparator + Value;
        if (i < 0)
            Add(entry);
        else
            Put(i, entry);
    } else if (i >= 0) {
        Delete(i);
    }
}

std::wstring TStrings::ValueFromIndex(int Index) const
{
    std::wstring s = Get(Index);
    auto p = s.find(fNameValueSeparator);
    // Later separators belong to the value: with '=' as the separator, "a=b=c" has the name "a"
    // and the value "b=c".
    return p == std::wstring::npos ? std::wstring() : s.substr(p + 1);
}

void TStrings::SetValueFromIndex(int Index, const std::wstring& Value)
{
    std::wstring name = Names(Index);
    // Unlike SetValues, an empty Value keeps the entry, leaving the name followed by the
    // separator.
    Put(Index, name + fNameValueSeparator + Value);
}

std::wstring TStrings::Text() const
{
    std::wstring result;
    for (int i = 0, n = Count(); i < n; ++i) {
        result += Get(i);
        // The break also follows the last entry. SetText adds no line for a final break, so a last
        // entry that is empty survives the round trip.
        result += fLineBreak;
    }
    return result;
}

void TStrings::SetText(const std::wstring& Value)
{
    std::vector<std::wstring> lines;
    // When the configured break is one of the usual three, any of the three is accepted on input,
    // even mixed in one text.
    const bool standardBreaks = fLineBreak == L"\r\n" || fLineBreak == L"\n" || fLineBreak == L"\r";
    size_t pos = 0;
    const size_t n = Value.size();
    while (pos < n) {
        size_t end;
        size_t next;
        if (standardBreaks) {
            end = Value.find_first_of(L"\r\n", pos);
            if (end == std::wstring::npos) {
                next = end = n;
            } else {
                next = end + 1;
                // A CR LF pair counts as one break. In "a\r\nb" the line ends at 1 and the next
                // one starts at 3; without this step an empty line would appear between them.
                if (Value[end] == L'\r' && next < n && Value[next] == L'\n')
                    ++next;
            }
        } else if (fLineBreak.empty()) {
            // An empty break takes the rest as one line. Searching for an empty string would match
            // at pos each time and never move on.
            end = next = n;
        } else {
            end = Value.find(fLineBreak, pos);
            if (end == std::wstring::npos)
                next = end = n;
            else
                next = end + fLineBreak.size();
        }
        lines.push_back(Value.substr(pos, end - pos));
        pos = next;
    }
    // The text is split completely before the list is cleared, so a failure while splitting leaves
    // the old entries in place.
    WithinUpdate([&] {
        Clear();
        AddStrings(lines);
    });
}

std::wstring TStrings::DelimitedText() const
{
    const int n = Count();
    // A single empty entry is written as a pair of quotes, since an empty result would be read
    // back as no entries at all.
    if (n == 1 && Get(0).empty())
        return std::wstring(2, fQuoteChar);
    std::wstring result;
    for (int i = 0; i < n; ++i) {
        std::wstring s = Get(i);
        // An entry is quoted only if reading it back bare would split or change it. With comma and
        // double quote, the entries a b and c"d become "a b","c""d" unless the delimiter is
        // strict, in which case the first stays bare.
        bool quote = std::any_of(s.begin(), s.end(), [this](wchar_t c) {
            return c == fQuoteChar || c == fDelimiter || c == L'\0' || (!fStrictDelimiter && IsBlankOrControl(c));
        });
        if (quote) {
            std::wstring q(1, fQuoteChar);
            for (wchar_t c : s) {
                q += c;
                if (c == fQuoteChar)
                    q += c;
            }
            q += fQuoteChar;
            s = std::move(q);
        }
        if (i > 0)
            result += fDelimiter;
        result += s;
    }
    return result;
}

void TStrings::SetDelimitedText(const std::wstring& Value)
{
    std::vector<std::wstring> entries;
    const size_t n = Value.size();
    size_t p = 0;
    // With a strict delimiter blanks are part of the entries, so this does nothing. Otherwise
    // blanks around entries are dropped.
    auto skipBlanks = [&] {
        if (!fStrictDelimiter)
            while (p < n && Value[p] >= 1 && Value[p] <= L' ')
                ++p;
    };
    skipBlanks();
    while (p < n) {
        std::wstring s;
        if (Value[p] == fQuoteChar) {
            // A quoted entry: a doubled quote character stands for one; the entry ends at the lone quote.
            ++p;
            while (p < n) {
                if (Value[p] == fQuoteChar) {
                    if (p + 1 < n && Value[p + 1] == fQuoteChar) {
                        s += fQuoteChar;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                s += Value[p++];
            }
        } else {
            size_t start = p;
            // Unless the delimiter is strict, a blank ends a bare entry too, so "a b,c" gives a, b
            // and c; strict, it gives "a b" and c. Two delimiters in a row give an empty entry.
            while (p < n && Value[p] != fDelimiter && (fStrictDelimiter || Value[p] > L' '))
                ++p;
            s.assign(Value, start, p - start);
        }
        entries.push_back(std::move(s));
        skipBlanks();
        if (p < n && Value[p] == fDelimiter) {
            if (p + 1 == n)
                entries.emplace_back(); // a final delimiter ends an empty last entry
            ++p;
            skipBlanks();
        }
    }
    WithinUpdate([&] {
        Clear();
        AddStrings(entries);
    });
}

std::wstring TStrings::CommaText() const
{
    // Working on a copy leaves this list's own delimiter and quote character alone. Only the texts
    // are copied, not the objects.
    TStringList copy;
    copy.SetDelimiter(L',');
    copy.SetQuoteChar(L'"');
    for (int i = 0, n = Count(); i < n; ++i)
        copy.Add(Get(i));
    return copy.DelimitedText();
}

void TStrings::SetCommaText(const std::wstring& Value)
{
    // SetDelimitedText reads its settings from the fields, so they are switched for the call and
    // put back on both the normal and the exception path.
    wchar_t delimiter = fDelimiter, quote = fQuoteChar;
    bool strict = fStrictDelimiter;
    fDelimiter = L',';
    fQuoteChar = L'"';
    fStrictDelimiter = false;
    try {
        SetDelimitedText(Value);
    } catch (...) {
        fDelimiter = delimiter;
        fQuoteChar = quote;
        fStrictDelimiter = strict;
        throw;
    }
    fDelimiter = delimiter;
    fQuoteChar = quote;
    fStrictDelimiter = strict;
}

void TStrings::BeginUpdate()
{
    // The state change is announced while the count is still 0, because TStringList::Changing
    // stays silent once it is above 0. Nested calls only raise the count.
    if (fUpdateCount == 0)
        SetUpdateState(true);
    ++fUpdateCount;
}

void TStrings::EndUpdate()
{
    // The count drops before the announcement, so that TStringList::Changed sees 0 and fires. A
    // surplus EndUpdate is ignored and cannot make the count negative.
    if (fUpdateCount > 0 && --fUpdateCount == 0)
        SetUpdateState(false);
}

std::vector<std::wstring> TStrings::ToStringArray() const
{
    std::vector<std::wstring> result;
    result.reserve(static_cast<size_t>(Count()));
    for (int i = 0, n = Count(); i < n; ++i)
        result.push_back(Get(i));
    return result;
}

int TStrings::CompareStrings(const std::wstring& A, const std::wstring& B) const
{
    return CompareOrdinal(A, B, true);
}

void TStrings::SetUpdateState(bool) {}

void TStrings::ErrorIndex(int Index) const
{
    throw EStringListError(L"List index out of bounds (" + std::to_wstring(Index) + L")");
}

void TStrings::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        ErrorIndex(Index);
}

void TStrings::CheckInsertIndex(int Index) const
{
    // Unlike in CheckIndex, Count() itself is valid here and means appending: a list of 3 accepts
    // 0 to 3.
    if (Index < 0 || Index > Count())
        ErrorIndex(Index);
}

// ---------------------------------------------------------------------------------------------------------
// TStringList

TStringList::TStringList(TDuplicates Duplicates, bool Sorted, bool CaseSensitive)
    : fDuplicates(Duplicates), fSorted(Sorted), fCaseSensitive(CaseSensitive)
{
}

TStringList::~TStringList()
{
    if (fOwnsObjects)
        for (auto& item : fItems)
            delete std::exchange(item.object, nullptr);
}

std::wstring TStringList::Get(int Index) const
{
    CheckIndex(Index);
    return fItems[static_cast<size_t>(Index)].text;
}

void TStringList::Put(int Index, const std::wstring& S)
{
    // A new text could break the order that Find's binary search depends on, so sorted lists
    // refuse it.
    if (fSorted)
        throw EStringListError(L"Operation not allowed on sorted list");
    CheckIndex(Index);
    Changing();
    fItems[static_cast<size_t>(Index)].text = S;
    Changed();
}

TObject* TStringList::Objects(int Index) const
{
    CheckIndex(Index);
    return fItems[static_cast<size_t>(Index)].object;
}

void TStringList::SetObjects(int Index, TObject* AObject)
{
    CheckIndex(Index);
    Changing();
    // Allowed on sorted lists, as objects play no part in the order. The old pointer is
    // overwritten without being deleted even when the list owns its objects; TStrings::Move needs
    // that to detach one.
    fItems[static_cast<size_t>(Index)].object = AObject;
    Changed();
}

void TStringList::Clear()
{
    if (fItems.empty())
        return;
    Changing();
    std::vector<Item> old;
    // The entries are swapped out first, so the list is already empty while the owned objects are
    // destroyed.
    old.swap(fItems);
    if (fOwnsObjects)
        for (auto& item : old)
            delete item.object;
    Changed();
}

void TStringList::Delete(int Index)
{
    CheckIndex(Index);
    Changing();
    TObject* object = fItems[static_cast<size_t>(Index)].object;
    // The entry leaves the list before its object is deleted, so an object's destructor does not
    // find itself still listed.
    fItems.erase(fItems.begin() + Index);
    if (fOwnsObjects)
        delete object;
    Changed();
}

void TStringList::Insert(int Index, const std::wstring& S)
{
    InsertObject(Index, S, nullptr);
}

void TStringList::InsertObject(int Index, const std::wstring& S, TObject* AObject)
{
    if (fSorted)
        throw EStringListError(L"Operation not allowed on sorted list");
    CheckInsertIndex(Index);
    InsertItem(Index, S, AObject);
}

int TStringList::Add(const std::wstring& S)
{
    return AddObject(S, nullptr);
}

int TStringList::AddObject(const std::wstring& S, TObject* AObject)
{
    int index;
    if (!fSorted) {
        index = Count();
    } else if (Find(S, index)) {
        switch (fDuplicates) {
        case dupIgnore:
            // The existing entry keeps its own object and AObject is not stored.
            return index;
        case dupError:
            throw EStringListError(L"String list does not allow duplicates");
        case dupAccept:
            break;
        }
    }
    InsertItem(index, S, AObject);
    return index;
}

void TStringList::Exchange(int Index1, int Index2)
{
    CheckIndex(Index1);
    CheckIndex(Index2);
    Changing();
    // Text and object swap together inside the vector, so ownership is not touched.
    std::swap(fItems[static_cast<size_t>(Index1)], fItems[static_cast<size_t>(Index2)]);
    Changed();
}

void TStringList::Move(int CurIndex, int NewIndex)
{
    if (CurIndex == NewIndex)
        return;
    if (fSorted)
        throw EStringListError(L"Operation not allowed on sorted list");
    CheckIndex(CurIndex);
    CheckIndex(NewIndex);
    Changing();
    auto first = fItems.begin();
    // Rotating shifts the entries in between by one place and never takes the item out of the
    // list, so no owned object is at risk. In A, B, C, D, moving 0 to 2 gives B, C, A, D, and
    // moving 3 to 1 gives A, D, B, C.
    if (CurIndex < NewIndex)
        std::rotate(first + CurIndex, first + CurIndex + 1, first + NewIndex + 1);
    else
        std::rotate(first + NewIndex, first + CurIndex, first + CurIndex + 1);
    Changed();
}

int TStringList::IndexOf(const std::wstring& S) const
{
    if (!fSorted)
        return TStrings::IndexOf(S);
    int index;
    return Find(S, index) ? index : -1;
}

bool TStringList::Find(const std::wstring& S, int& Index) const
{
    if (!fSorted)
        throw EStringListError(L"Find needs a sorted list");
    // Lower bound: the first entry not before S.
    int lo = 0, hi = Count();
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (CompareStrings(fItems[static_cast<size_t>(mid)].text, S) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Index is set even when S is absent, and is then its insertion point. For "d" in a, c, e the
    // range narrows from 0..3 to 2..3 to 2..2, so Index is 2 and the result is false.
    Index = lo;
    return lo < Count() && CompareStrings(fItems[static_cast<size_t>(lo)].text, S) == 0;
}

void TStringList::Sort()
{
    if (fItems.size() < 2)
        return;
    Changing();
    // The sort is stable, so entries that compare equal, such as those differing only in case,
    // keep their relative order.
    std::stable_sort(fItems.begin(), fItems.end(),
                     [this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
    Changed();
}

void TStringList::CustomSort(const TStringListSortCompare& Compare)
{
    // A sorted list ignores the call, since another order would break Find.
    if (fSorted || fItems.size() < 2 || !Compare)
        return;
    Changing();
    // Sort an index permutation with the caller's comparison (which reads the list by index), then apply it.
    std::vector<int> order(fItems.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Compare(*this, a, b) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(fItems.size());
    // Items may be moved out only now, once Compare has finished reading them. The list b, c, a in
    // alphabetical order gives the permutation 2, 0, 1 and so a, b, c.
    for (int i : order)
        sorted.push_back(std::move(fItems[static_cast<size_t>(i)]));
    fItems.swap(sorted);
    Changed();
}

void TStringList::SetSorted(bool Value)
{
    if (fSorted == Value)
        return;
    if (Value)
        Sort();
    // The flag is set after sorting, so if Sort throws the list does not claim an order it may
    // lack. Switching it off leaves the entries where they are.
    fSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value)
{
    if (fCaseSensitive == Value)
        return;
    // The flag must change before sorting, because CompareStrings reads it. The two orders differ:
    // a comes before B when case is ignored, but B before a when it counts, so a sorted list needs
    // sorting again for Find to work.
    fCaseSensitive = Value;
    if (fSorted)
        Sort();
}

int TStringList::CompareStrings(const std::wstring& A, const std::wstring& B) const
{
    return CompareOrdinal(A, B, !fCaseSensitive);
}

void TStringList::SetUpdateState(bool Updating)
{
    if (Updating)
        Changing();
    else
        Changed();
}

void TStringList::Changed()
{
    // Silent during an update; the EndUpdate that brings the count back to 0 fires the event
    // through SetUpdateState.
    if (UpdateCount() == 0 && OnChange)
        OnChange(this);
}

void TStringList::Changing()
{
    if (UpdateCount() == 0 && OnChanging)
        OnChanging(this);
}

void TStringList::InsertItem(int Index, const std::wstring& S, TObject* AObject)
{
    // Index is not checked here: InsertObject has checked it, and AddObject passes either Count()
    // or the place Find returned.
    Changing();
    fItems.insert(fItems.begin() + Index, Item{S, AObject});
    Changed();
}

} // namespace classlib
