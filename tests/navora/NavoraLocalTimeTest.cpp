// The navigator's dates in local time. Windows' folders answer the Modified date (GetDetailsEx) in UTC; Wine's
// never answer it, so a folder that wraps the real one answers it here, and a zone two hours east of UTC is put
// in place so that the conversion shows whatever zone the machine runs in.
#include "navora/Navora.h"
#include "navora/Navora.LocalTime.h"
#include "platform/ComObject.h"
#include "shell/Kiv.Shell.Types.Columns.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <oleauto.h>
#include <propkey.h>

using namespace navora;
using platform::ComPtr;

namespace {

// The real folder, except that it answers the Modified date of every item with one UTC date.
class DatedFolder : public platform::ComObject<IShellFolder2> {
public:
    // The wrapper keeps its own reference to the real folder, so it stays usable after the caller
    // lets go of its pointer.
    DatedFolder(ComPtr<IShellFolder2> pInner, double pUtc) : fInner(std::move(pInner)), fUtc(pUtc) {}

    // Stands in for the folder's answer to the Modified date alone. Any other property, and any
    // call without an item, goes to the real folder.
    HRESULT STDMETHODCALLTYPE GetDetailsEx(PCUITEMID_CHILD pidl, const SHCOLUMNID* pscid, VARIANT* pv) override
    {
        if (pidl && pscid && IsEqualPropertyKey(*pscid, PKEY_DateModified)) {
            // The caller's VARIANT may hold anything on entry, so it is initialised before the
            // type is set. VT_DATE then tells the reader that the date member of the union is the
            // valid one.
            VariantInit(pv);
            pv->vt = VT_DATE;
            pv->date = fUtc;
            return S_OK;
        }
        return fInner->GetDetailsEx(pidl, pscid, pv);
    }

    // From here on the calls pass straight to the real folder with their arguments and results
    // unchanged, so names, attributes and enumeration are those of the files on disk.
    HRESULT STDMETHODCALLTYPE ParseDisplayName(HWND h, IBindCtx* b, LPWSTR n, ULONG* e, PIDLIST_RELATIVE* p,
                                               ULONG* a) override
    {
        return fInner->ParseDisplayName(h, b, n, e, p, a);
    }
    HRESULT STDMETHODCALLTYPE EnumObjects(HWND h, SHCONTF f, IEnumIDList** e) override
    {
        return fInner->EnumObjects(h, f, e);
    }
    HRESULT STDMETHODCALLTYPE BindToObject(PCUIDLIST_RELATIVE p, IBindCtx* b, REFIID r, void** v) override
    {
        return fInner->BindToObject(p, b, r, v);
    }
    HRESULT STDMETHODCALLTYPE BindToStorage(PCUIDLIST_RELATIVE p, IBindCtx* b, REFIID r, void** v) override
    {
        return fInner->BindToStorage(p, b, r, v);
    }
    HRESULT STDMETHODCALLTYPE CompareIDs(LPARAM l, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) override
    {
        return fInner->CompareIDs(l, a, b);
    }
    HRESULT STDMETHODCALLTYPE CreateViewObject(HWND h, REFIID r, void** v) override
    {
        return fInner->CreateViewObject(h, r, v);
    }
    HRESULT STDMETHODCALLTYPE GetAttributesOf(UINT c, PCUITEMID_CHILD_ARRAY a, SFGAOF* f) override
    {
        return fInner->GetAttributesOf(c, a, f);
    }
    HRESULT STDMETHODCALLTYPE GetUIObjectOf(HWND h, UINT c, PCUITEMID_CHILD_ARRAY a, REFIID r, UINT* x,
                                            void** v) override
    {
        return fInner->GetUIObjectOf(h, c, a, r, x, v);
    }
    HRESULT STDMETHODCALLTYPE GetDisplayNameOf(PCUITEMID_CHILD p, SHGDNF f, STRRET* n) override
    {
        return fInner->GetDisplayNameOf(p, f, n);
    }
    HRESULT STDMETHODCALLTYPE SetNameOf(HWND h, PCUITEMID_CHILD p, LPCWSTR n, SHGDNF f, PITEMID_CHILD* o) override
    {
        return fInner->SetNameOf(h, p, n, f, o);
    }
    HRESULT STDMETHODCALLTYPE GetDefaultSearchGUID(GUID* g) override { return fInner->GetDefaultSearchGUID(g); }
    HRESULT STDMETHODCALLTYPE EnumSearches(IEnumExtraSearch** e) override { return fInner->EnumSearches(e); }
    HRESULT STDMETHODCALLTYPE GetDefaultColumn(DWORD r, ULONG* s, ULONG* d) override
    {
        return fInner->GetDefaultColumn(r, s, d);
    }
    HRESULT STDMETHODCALLTYPE GetDefaultColumnState(UINT c, SHCOLSTATEF* f) override
    {
        return fInner->GetDefaultColumnState(c, f);
    }
    HRESULT STDMETHODCALLTYPE GetDetailsOf(PCUITEMID_CHILD p, UINT c, SHELLDETAILS* d) override
    {
        return fInner->GetDetailsOf(p, c, d);
    }
    HRESULT STDMETHODCALLTYPE MapColumnToSCID(UINT c, SHCOLUMNID* s) override { return fInner->MapColumnToSCID(c, s); }

protected:
    // The base class is given IShellFolder2, so a request for its parent interface IShellFolder is
    // answered here with the same object. For any other interface the answer is null.
    void* QueryOther(REFIID riid) override
    {
        return riid == IID_IShellFolder ? static_cast<IShellFolder*>(this) : nullptr;
    }

private:
    ComPtr<IShellFolder2> fInner;
    double fUtc;
};

// Gives an OLE date: whole days, with the time of day as a fraction. Two hours are therefore 2/24,
// about 0.083. The zero after the month is the SYSTEMTIME day of the week.
double OleDate(WORD pYear, WORD pMonth, WORD pDay, WORD pHour)
{
    SYSTEMTIME time{pYear, pMonth, 0, pDay, pHour, 0, 0, 0};
    double date = 0;
    SystemTimeToVariantTime(&time, &date);
    return date;
}

// Puts a zone in place for the life of the object. The previous override is kept and restored by
// the destructor, so a test that an ASSERT ends early does not leave its zone to the tests that
// follow.
struct ZoneScope {
    explicit ZoneScope(const TIME_ZONE_INFORMATION& pZone) : previous(SetLocalTimeZone(pZone)) {}
    ~ZoneScope() { SetLocalTimeZone(previous); }
    TTimeZoneOverride previous;
};

} // namespace

TEST(NavoraLocalTime, TheFoldersUtcModifiedDateIsShownInLocalTime)
{
    TIME_ZONE_INFORMATION east{};
    // Windows defines UTC as local time plus Bias, in minutes. With -120, 10:00 UTC is 12:00 local
    // time.
    east.Bias = -120; // UTC+2, no daylight saving
    ZoneScope zone(east);

    testsupport::TempFolder temp;
    temp.MakeFile(L"a.txt", "a");
    TNavora navora;
    navora.SetFolder(temp.Str());
    navora.SetObjectName(L"a.txt");
    // The real folder is taken from a navigator already standing on a.txt, because the wrapper
    // needs it for everything but the date.
    auto real = navora.ShellFolder().As<IShellFolder2>();
    ASSERT_TRUE(real);
    const double utc = OleDate(2024, 7, 1, 10);
    navora.SetShellFolder(platform::MakeCom<DatedFolder, IShellFolder>(real, utc));
    // Changing the shell folder must keep the current object, or the dates below would be read for
    // something else.
    ASSERT_EQ(navora.ObjectName(), L"a.txt");

    const double local = OleDate(2024, 7, 1, 12);
    // The tolerance is one second, as a fraction of a day. A date left in UTC would be off by 7200
    // seconds and fail.
    EXPECT_NEAR(navora.GetLastChangeDate(), local, 1.0 / 86400);
    // The Modified column gives the same local date.
    platform::OwnedVariant column = navora.GetColumnValue(TShellColumns::WriteTime());
    // The type is asserted first because the date member may be read only when the variant holds a
    // VT_DATE.
    ASSERT_EQ(column.Type(), VT_DATE);
    EXPECT_NEAR(column.Value().date, local, 1.0 / 86400);
}
