// The indexed entries of a selection list.
#include "coupling/KivSelectionList.Entries.h"

#include "platform/PathText.h"

namespace navora {

std::wstring WithoutTrailingDelimiter(std::wstring pPath)
{
    while (!pPath.empty() && pPath.back() == L'\\')
        pPath.pop_back();
    return pPath;
}

std::wstring WithoutAllBelow(const std::wstring& pEntry)
{
    std::wstring path = pEntry;
    if (!path.empty() && path.back() == L'*')
        path.pop_back();
    return WithoutTrailingDelimiter(std::move(path));
}

std::wstring SelectionKey(std::wstring_view pPath)
{
    if (pPath.size() >= 2 && pPath.substr(pPath.size() - 2) == L"\\*")
        pPath.remove_suffix(2);
    else if (!pPath.empty() && pPath.back() == L'*')
        pPath.remove_suffix(1);
    while (!pPath.empty() && pPath.back() == L'\\')
        pPath.remove_suffix(1);
    return platform::UpperCase(pPath);
}

std::wstring ParentSelectionKey(std::wstring_view pKey)
{
    const std::size_t last = pKey.rfind(L'\\');
    // "\\SERVER" has its last delimiter at 1, "C:" none: neither has a parent folder.
    if (last == std::wstring_view::npos || last < 2)
        return {};
    return std::wstring(pKey.substr(0, last));
}

bool TKivSelectionEntries::Contains(std::wstring_view pEntry) const
{
    return fCount.find(platform::UpperCase(pEntry)) != fCount.end();
}

int TKivSelectionEntries::IndexOf(std::wstring_view pEntry) const
{
    if (!Contains(pEntry))
        return -1;
    for (std::size_t index = 0; index < fItems.size(); ++index)
        if (platform::EqualsOrdinalNoCase(fItems[index], pEntry))
            return static_cast<int>(index);
    return -1;
}

void TKivSelectionEntries::Link(const std::wstring& pEntry, int pDelta)
{
    const std::wstring upper = platform::UpperCase(pEntry);
    if (pDelta > 0) {
        ++fCount[upper];
    } else if (auto found = fCount.find(upper); found != fCount.end() && --found->second <= 0) {
        fCount.erase(found);
    }
    std::wstring key = SelectionKey(pEntry);
    while (!key.empty()) {
        Node& node = fNodes[key];
        node.Subtree += pDelta;
        const bool changedPresence = (pDelta > 0 && node.Subtree == 1) || (pDelta < 0 && node.Subtree == 0);
        if (node.Subtree <= 0 && node.Children <= 0)
            fNodes.erase(key);
        std::wstring parent = ParentSelectionKey(key);
        if (!parent.empty() && changedPresence)
            fNodes[parent].Children += pDelta;
        key = std::move(parent);
    }
}

void TKivSelectionEntries::Add(std::wstring pEntry)
{
    Link(pEntry, +1);
    fItems.push_back(std::move(pEntry));
}

void TKivSelectionEntries::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    Link(fItems[static_cast<std::size_t>(Index)], -1);
    fItems.erase(fItems.begin() + Index);
}

void TKivSelectionEntries::Replace(int Index, std::wstring pEntry)
{
    if (Index < 0 || Index >= Count())
        return;
    Link(fItems[static_cast<std::size_t>(Index)], -1);
    Link(pEntry, +1);
    fItems[static_cast<std::size_t>(Index)] = std::move(pEntry);
}

void TKivSelectionEntries::Clear()
{
    fItems.clear();
    fCount.clear();
    fNodes.clear();
}

std::vector<std::wstring> TKivSelectionEntries::DeleteIf(const std::function<bool(const std::wstring&)>& pPredicate)
{
    std::vector<std::wstring> deleted;
    std::vector<bool> doomed(fItems.size(), false);
    for (std::size_t index = fItems.size(); index-- > 0;)
        if (pPredicate(fItems[index])) {
            doomed[index] = true;
            Link(fItems[index], -1);
            deleted.push_back(fItems[index]);
        }
    if (deleted.empty())
        return deleted;
    std::size_t kept = 0;
    for (std::size_t index = 0; index < fItems.size(); ++index)
        if (!doomed[index]) {
            if (kept != index)
                fItems[kept] = std::move(fItems[index]);
            ++kept;
        }
    fItems.resize(kept);
    return deleted;
}

bool TKivSelectionEntries::HasEntryBelow(const std::wstring& pKey) const
{
    auto node = fNodes.find(pKey);
    if (node == fNodes.end())
        return false;
    auto self = fCount.find(pKey);
    return node->second.Subtree - (self == fCount.end() ? 0 : self->second) > 0;
}

int TKivSelectionEntries::ChildrenWithEntries(const std::wstring& pKey) const
{
    auto node = fNodes.find(pKey);
    return node == fNodes.end() ? 0 : node->second.Children;
}

} // namespace navora
