#pragma once
// What a list view, its header, a tree view and a status bar show, read back through their windows' own
// messages (as a user sees it, not through the objects behind them).

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

namespace demotest {

inline HWND HeaderOf(HWND pList)
{
    return reinterpret_cast<HWND>(SendMessageW(pList, LVM_GETHEADER, 0, 0));
}

// The header's captions in the order they are shown.
inline std::vector<std::wstring> HeaderTexts(HWND pList)
{
    HWND header = HeaderOf(pList);
    const int count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    std::vector<int> order(static_cast<size_t>(count > 0 ? count : 0));
    if (count > 0)
        SendMessageW(pList, LVM_GETCOLUMNORDERARRAY, count, reinterpret_cast<LPARAM>(order.data()));
    std::vector<std::wstring> texts;
    for (int column : order) {
        wchar_t text[256] = {};
        HDITEMW item{};
        item.mask = HDI_TEXT;
        item.pszText = text;
        item.cchTextMax = 256;
        SendMessageW(header, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item));
        texts.push_back(text);
    }
    return texts;
}

// The control's number of the column with the caption, or -1.
inline int ColumnNumber(HWND pList, const std::wstring& pCaption)
{
    HWND header = HeaderOf(pList);
    const int count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        HDITEMW item{};
        item.mask = HDI_TEXT;
        item.pszText = text;
        item.cchTextMax = 256;
        SendMessageW(header, HDM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
        if (pCaption == text)
            return i;
    }
    return -1;
}

inline int RowCount(HWND pList)
{
    return static_cast<int>(SendMessageW(pList, LVM_GETITEMCOUNT, 0, 0));
}

inline std::wstring CellText(HWND pList, int pRow, int pColumn)
{
    wchar_t text[1024] = {};
    LVITEMW item{};
    item.iSubItem = pColumn;
    item.pszText = text;
    item.cchTextMax = 1024;
    SendMessageW(pList, LVM_GETITEMTEXTW, pRow, reinterpret_cast<LPARAM>(&item));
    return text;
}

// The texts of one column, row by row.
inline std::vector<std::wstring> ColumnTexts(HWND pList, int pColumn)
{
    std::vector<std::wstring> texts;
    for (int row = 0; row < RowCount(pList); ++row)
        texts.push_back(CellText(pList, row, pColumn));
    return texts;
}

// The row whose caption is pCaption, or -1.
inline int RowOf(HWND pList, const std::wstring& pCaption)
{
    for (int row = 0; row < RowCount(pList); ++row)
        if (CellText(pList, row, 0) == pCaption)
            return row;
    return -1;
}

inline std::wstring TreeItemText(HWND pTree, HTREEITEM pItem)
{
    wchar_t text[512] = {};
    TVITEMW tv{};
    tv.mask = TVIF_TEXT | TVIF_HANDLE;
    tv.hItem = pItem;
    tv.pszText = text;
    tv.cchTextMax = 512;
    SendMessageW(pTree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    return text;
}

inline HTREEITEM TreeNext(HWND pTree, HTREEITEM pItem, UINT pCode)
{
    return reinterpret_cast<HTREEITEM>(SendMessageW(pTree, TVM_GETNEXTITEM, pCode, reinterpret_cast<LPARAM>(pItem)));
}

// The child of pParent with the caption, or null.
inline HTREEITEM TreeChild(HWND pTree, HTREEITEM pParent, const std::wstring& pCaption)
{
    for (HTREEITEM child = TreeNext(pTree, pParent, TVGN_CHILD); child; child = TreeNext(pTree, child, TVGN_NEXT))
        if (TreeItemText(pTree, child) == pCaption)
            return child;
    return nullptr;
}

inline std::wstring StatusText(HWND pStatusBar, int pPart)
{
    wchar_t text[512] = {};
    SendMessageW(pStatusBar, SB_GETTEXTW, pPart, reinterpret_cast<LPARAM>(text));
    return text;
}

} // namespace demotest
