#pragma once
// The entries of a selection list, kept in insertion order with the indexes that keep its questions
// cheap on lists of a hundred thousand entries: whether an entry is present, whether anything is selected
// below a path, and how many children of a folder have something selected at or below them.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace navora {

// The key of a path or entry: upper case, without a final "\*" or "\" ("C:\Data\*" and "c:\data" meet).
std::wstring SelectionKey(std::wstring_view pPath);
// The key of the folder that holds the key's item; empty for a drive ("C:") or a server ("\\SERVER").
std::wstring ParentSelectionKey(std::wstring_view pKey);
// The path without trailing delimiters.
std::wstring WithoutTrailingDelimiter(std::wstring pPath);
// The path an entry selects: "C:\Data\*" -> "C:\Data", "C:\*" -> "C:", a file entry as it is.
std::wstring WithoutAllBelow(const std::wstring& pEntry);
// Whether the entry selects a folder with everything below it.
inline bool IsFolderEntry(std::wstring_view pEntry) noexcept
{
    return !pEntry.empty() && pEntry.back() == L'*';
}

class TKivSelectionEntries {
public:
    int Count() const noexcept { return static_cast<int>(fItems.size()); }
    const std::wstring& operator[](int Index) const { return fItems[static_cast<std::size_t>(Index)]; }
    const std::vector<std::wstring>& Items() const noexcept { return fItems; }

    // Case-insensitive, as the entries are compared everywhere.
    bool Contains(std::wstring_view pEntry) const;
    // The first index of the entry, -1 when absent.
    int IndexOf(std::wstring_view pEntry) const;
    void Add(std::wstring pEntry);
    void Delete(int Index);
    void Replace(int Index, std::wstring pEntry);
    void Clear();
    // Deletes, in one pass, every entry the predicate picks; the deleted ones, from the last to the first.
    std::vector<std::wstring> DeleteIf(const std::function<bool(const std::wstring&)>& pPredicate);

    // Whether an entry lies below the key (its "\*" entry included, an entry of the key itself as a file not).
    bool HasEntryBelow(const std::wstring& pKey) const;
    // Whether an entry is the key's own or lies below it.
    bool HasEntryAtOrBelow(const std::wstring& pKey) const { return fNodes.find(pKey) != fNodes.end(); }
    // How many children of the folder (a key) have an entry at or below them.
    int ChildrenWithEntries(const std::wstring& pKey) const;

private:
    struct Node {
        int Subtree = 0; // entries whose key is this key or lies below it
        int Children = 0; // direct children with Subtree > 0
    };
    void Link(const std::wstring& pEntry, int pDelta);

    std::vector<std::wstring> fItems;
    // Upper-case entry -> how often it is there.
    std::unordered_map<std::wstring, int> fCount;
    std::unordered_map<std::wstring, Node> fNodes;
};

} // namespace navora
