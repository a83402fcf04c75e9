#pragma once
// The rows of the shell list views. An item holds its identity (absolute and relative item identifier
// lists), its caption and the texts and raw values of its columns, loaded when first asked for, its check
// state and a cancellation token for the work done for it in the background. Nothing else: a folder of
// 100,000 files makes 100,000 of them.

#include "classlib/ComCtrls.ListView.h"
#include "platform/Variant.h"
#include "shell/Kiv.Shell.Controls.Types.h"
#include "shell/Kiv.Shell.Types.Columns.h"
#include "shell/Kiv.Shell.Types.h"
#include "threading/Kiv.Threading.h"
#include "threading/KivWorkItems.h"

#include <cstdint>
#include <string>
#include <vector>

namespace navora {

class TKivBaseShellListView;
class TNavora;

// The order of two column values: empty first, numbers and dates by value, texts logically (digits as
// numbers), numbers before texts.
int CompareColumnValues(const VARIANT& pValue1, const VARIANT& pValue2) noexcept;

class TKivCheckableListItem : public classlib::TListItem {
    friend class TKivBaseShellListView;

public:
    explicit TKivCheckableListItem(classlib::TListItems* AOwner);
    // Cancels the item's token: the work queued for it stops.
    ~TKivCheckableListItem() override;

    // A TKivShellListItem (asked while sorting, where a cast per comparison would cost more than the rest).
    bool IsShellListItem() const noexcept { return fShellItem; }
    // The shell view the item is in; null in another kind of list view.
    TKivBaseShellListView* ListView() const noexcept;

    bool SubItemsFilled() const noexcept { return fSubItemsFilled; }
    void SetSubItemsFilled(bool Value) noexcept { fSubItemsFilled = Value; }
    const platform::ComPtr<IItemIdListWorkItem>& ItemIdListWorkItem() const noexcept { return fItemIdListWorkItem; }
    void SetItemIdListWorkItem(platform::ComPtr<IItemIdListWorkItem> Value) { fItemIdListWorkItem = std::move(Value); }
    // Made on first request.
    platform::ComPtr<ICancellationToken> CancellationToken() { return fCancellationToken.Token(); }
    // Asks the view to fill the texts when the item has none yet.
    classlib::TStrings& SubItems() override;
    // The raw value of each sub-item slot (index = sub-item index).
    const std::vector<platform::OwnedVariant>& Values() const noexcept { return fVariantColumnTexts; }

    virtual TKivSelectionState CheckState();
    virtual void SetCheckState(TKivSelectionState Value);
    // True for ssChecked and ssGrayed.
    bool Checked() const noexcept override;
    // Follows the view's check mode (selection list, auto-select); a disabled item keeps its state.
    void SetChecked(bool Value) override;

    virtual std::wstring Path();
    // Loaded on first read.
    IItemIdListPtr AbsoluteItemIdList();
    // Sets both lists (the relative one as the last element) and marks the texts as not loaded.
    void SetAbsoluteItemIdList(IItemIdListPtr Value);
    IItemIdListPtr RelativePIDL();
    void SetRelativePIDL(IItemIdListPtr Value) { fRelativeItemIdList = std::move(Value); }

    classlib::TColor TextColor() const noexcept { return fTextColor; }
    // A different colour repaints the row.
    void SetTextColor(classlib::TColor Value);
    bool Initialized() const noexcept { return fInitialized; }
    void SetInitialized(bool Value) noexcept { fInitialized = Value; }
    // Stores a non-empty caption; the empty one means "load it again".
    void SetCaption(const std::wstring& Value) override;
    bool IsCaptionSet() const noexcept { return !Caption().empty(); }

    // -1 sets the caption; beyond the existing texts raises EArgumentException "Not enough subitems".
    virtual void SetValue(int pSubItemIndex, const std::wstring& pValue, const VARIANT& pVariantValue);
    void SetValue(int pSubItemIndex, const std::wstring& pValue);
    // The text of the column with the key once the texts are loaded; with pLoaded false an empty text is
    // asked of the shell on the spot.
    std::wstring GetValue(const TShellColumnId& pColumnId, bool pLoaded);
    TKivCheckableListItem* GetNextItem(classlib::TSearchDirection Direction, classlib::TItemStates States);

    // Back to the state of a new item: no icon, no texts, nothing loaded.
    virtual void FullRefresh();
    // Order against another item of the same view by the view's sort column (ascending).
    virtual int Compare(TKivCheckableListItem* pItem2);
    // The shell's order of the two items by a column (-1: the sort column's); 0 in the base.
    virtual int Compare(IItemIdList* pRelativeItemIdList, int pShellIndex);
    // The text of a newly shown column, inserted at its slot.
    virtual void InsertColumnText(TNavora& pNavora, int pShellIndex, int pSubItemIndex);
    std::wstring GetColumnTextByKey(const TShellColumnId& pKey);
    void SetValueByKey(const TShellColumnId& pKey, const std::wstring& pText, const VARIANT& pValue);
    void SetValueByKey(const TShellColumnId& pKey, const std::wstring& pText);
    // Removes a value slot (later values move down); used when a column goes.
    void DeleteValue(int pSlot);
    // Sizes the value array to pCount slots.
    void ResizeValues(int pCount) { fVariantColumnTexts.resize(static_cast<size_t>(pCount < 0 ? 0 : pCount)); }

protected:
    virtual void LoadItemIdLists() {}
    // Base comparison: by texts of the sort column, captions to break ties.
    int BaseCompare(TKivCheckableListItem* pItem2);

    IItemIdListPtr fRelativeItemIdList;
    IItemIdListPtr fAbsoluteItemIdList;
    bool fShellItem = false;

private:
    classlib::TColor fTextColor = classlib::clWindowText;
    navora::CancellationToken fCancellationToken;
    std::vector<platform::OwnedVariant> fVariantColumnTexts;
    platform::ComPtr<IItemIdListWorkItem> fItemIdListWorkItem;
    // The view's generation when work was last queued for the item.
    std::uint32_t fGeneration = 0;
    bool fSubItemsGetUpdated = false;
    bool fInitialized = false;
    bool fSubItemsFilled = false;
    bool fInShellView = false;
    // The texts are being read in the background.
    bool fTextsQueued = false;
};

class TKivShellListItem : public TKivCheckableListItem {
    friend class TKivBaseShellListView;

public:
    static constexpr std::uint16_t kFolder = 1, kCompressed = 2, kEncrypted = 4, kCaptionByApplication = 0x80;

    explicit TKivShellListItem(classlib::TListItems* AOwner) : TKivCheckableListItem(AOwner) { fShellItem = true; }
    void SetCaption(const std::wstring& Value) override;

    std::uint16_t Flags() const noexcept { return static_cast<std::uint16_t>(fFlags & 0xFF); }
    // The application's bits 0..7; the item's own cached answers are kept above them.
    void SetFlags(std::uint16_t Value) noexcept { fFlags = static_cast<std::uint16_t>(Value & 0xFF); }
    bool IsFolder() const noexcept { return (fFlags & kFolder) != 0; }
    bool IsCompressed() const noexcept { return (fFlags & kCompressed) != 0; }
    bool IsEncrypted() const noexcept { return (fFlags & kEncrypted) != 0; }
    int Tag() const noexcept { return fTag; }
    void SetTag(int Value) noexcept { fTag = Value; }
    virtual bool GetIsParentFolderItem() const { return false; }

    std::wstring Path() override;
    TKivSelectionState CheckState() override;
    void FullRefresh() override;
    int Compare(TKivCheckableListItem* pItem2) override;
    int Compare(IItemIdList* pRelativeItemIdList, int pShellIndex) override;
    void InsertColumnText(TNavora& pNavora, int pShellIndex, int pSubItemIndex) override;

protected:
    void LoadItemIdLists() override;
    // Folders sort before files: the folder flag or the shell's folder caption, but no stream (archives).
    bool CountsAsFolder();

private:
    static constexpr std::uint16_t kFolderKnown = 0x400, kCountsAsFolder = 0x800;
    bool CountsAsFolderNow();

private:
    int fTag = 1;
    std::uint16_t fFlags = 0;
};

// The " .. " row: the parent folder, always first.
class TKivShellListParentFolderItem : public TKivShellListItem {
public:
    TKivShellListParentFolderItem(classlib::TListItems* AOwner, IItemIdListPtr pItemIdList);
    // Makes the row and adds it at the end of the collection.
    static TKivShellListParentFolderItem* Create(classlib::TListItems* AOwner, IItemIdListPtr pItemIdList);
    bool GetIsParentFolderItem() const override { return true; }
};

// Typed access to the items of a shell view.
class TKivShellListItems {
public:
    explicit TKivShellListItems(classlib::TListItems& pItems) : fItems(pItems) {}
    int Count() const noexcept { return fItems.Count(); }
    TKivShellListItem* Add() { return static_cast<TKivShellListItem*>(fItems.Add()); }
    TKivShellListItem* Items(int Index) const { return static_cast<TKivShellListItem*>(fItems.Item(Index)); }
    TKivShellListItem* operator[](int Index) const { return Items(Index); }

private:
    classlib::TListItems& fItems;
};

} // namespace navora
