// Check states of a linked view, loaded by check-box work items while rows are painted: what happens when
// the view, the link or the items go while that work is under way.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "classlib/Forms.h"
#include "coupling/KivSelectionList.h"
#include "shell/KivItemIdList.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

using namespace navora;

namespace {

void PumpFor(DWORD pMs)
{
    const ULONGLONG end = GetTickCount64() + pMs;
    testsupport::PumpUntil([&] { return GetTickCount64() >= end; }, pMs + 1000);
}

} // namespace

TEST(BaseShellListViewCheckBoxes, LinkOrViewGoneWhileCheckStatesLoadNeverCrashes)
{
    classlib::Application().Initialize();
    testsupport::TempFolder temp;
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i)
        temp.MakeFile(L"f" + std::to_wstring(i) + L".txt", "x");
    IItemIdListPtr folder = TKivItemIdList::Create(temp.Str());
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        auto* form = new classlib::TForm(nullptr);
        form->SetClientWidth(400);
        form->SetClientHeight(900);
        auto* view = new TKivBaseShellListView(form);
        view->SetViewSettings(platform::MakeCom<TNoPersistViewSettings, IKivViewSettings>());
        view->SetParent(form);
        view->SetAlign(classlib::alClient);
        view->SetViewStyle(classlib::vsList);
        auto* link = new TKivShellLink(nullptr);
        for (int i = 0; i < kFiles; i += 3)
            link->SelectionList()->AddPIDLToSelection(
                TKivItemIdList::Create(temp.Str() + L"\\f" + std::to_wstring(i) + L".txt").Get());
        view->SetShellLink(link);
        view->SetCheckMode(TKivCheckMode::SelectionList);
        view->SetRootFolder(folder.Get());
        view->Items().BeginUpdate();
        for (int i = 0; i < kFiles; ++i)
            static_cast<TKivShellListItem*>(view->Items().Add())
                ->SetAbsoluteItemIdList(TKivItemIdList::Create(temp.Str() + L"\\f" + std::to_wstring(i) + L".txt"));
        view->Items().EndUpdate();
        form->Show();
        UpdateWindow(view->Handle());
        // Even rounds: the link (and its selection list) goes first; odd ones: the view and its items.
        if (round % 2 == 0) {
            classlib::Free(link);
            classlib::Free(form);
        } else {
            classlib::Free(form);
            classlib::Free(link);
        }
        PumpFor(300);
    }
}
