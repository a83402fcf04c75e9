#pragma once
// A shell list on a real window over the test's own folder; what it shows is read back through the control
// (LVM_GETITEMCOUNT, LVM_GETITEMTEXTW).

#include "listview/ShellControls.ShellList.h"

#include "classlib/Forms.h"
#include "shell/KivItemIdList.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

#include <commctrl.h>

#include <string>
#include <vector>

namespace shelllisttest {

using namespace navora;

struct ShellListWindow {
    testsupport::TempFolder temp;
    classlib::TForm* form;
    TKivShellList* list;
    int populated = 0;
    int pathChanged = 0;

    explicit ShellListWindow(bool pShow = true)
    {
        classlib::Application().Initialize();
        form = new classlib::TForm(nullptr);
        form->SetClientWidth(700);
        form->SetClientHeight(400);
        list = new TKivShellList(form);
        list->SetPersistViewSettings(TKivPersistViewSettings::None);
        list->SetParent(form);
        list->SetAlign(classlib::alClient);
        list->OnPopulated = [this](classlib::TObject*) { ++populated; };
        list->OnPathChanged = [this](classlib::TObject*) { ++pathChanged; };
        if (pShow)
            Show();
    }
    void Show()
    {
        form->Show();
        Pump();
    }
    ~ShellListWindow() { classlib::Free(form); }

    void Pump() { classlib::Application().ProcessMessages(); }
    HWND Wnd() { return list->Handle(); }
    int Count() { return static_cast<int>(SendMessageW(Wnd(), LVM_GETITEMCOUNT, 0, 0)); }
    std::wstring Text(int pItem, int pControlColumn = 0)
    {
        wchar_t text[260] = {};
        LVITEMW item{};
        item.iSubItem = pControlColumn;
        item.pszText = text;
        item.cchTextMax = 260;
        SendMessageW(Wnd(), LVM_GETITEMTEXTW, static_cast<WPARAM>(pItem), reinterpret_cast<LPARAM>(&item));
        return text;
    }
    std::vector<std::wstring> Captions()
    {
        std::vector<std::wstring> result;
        for (int i = 0; i < Count(); ++i)
            result.push_back(Text(i));
        return result;
    }
    // The control's column showing the folder's column of that key, or -1.
    int ControlColumnOf(const TShellColumnId& pKey)
    {
        for (int i = 0; i < list->Columns().Count(); ++i)
            if (list->Columns()[i]->ShColumnId() == pKey)
                return list->Columns()[i]->SubItemIndex() + 1;
        return -1;
    }
    // Runs the loop until the list reported the end of a fill (after the count it had when asked).
    bool PumpUntilPopulated(int pCount, unsigned pLimitMs = 30000)
    {
        return testsupport::PumpUntil([&] { return populated >= pCount; }, pLimitMs);
    }
};

} // namespace shelllisttest
