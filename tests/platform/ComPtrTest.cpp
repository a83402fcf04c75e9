/*
 * Checks how ComPtr counts references, using a COM object that raises a counter when it is built
 * and lowers it when it is destroyed. Each test does its work in an inner block and expects the
 * counter to be zero afterwards, so a reference released too few times shows as an object still
 * alive. The count of the object itself is read in between, to tell a pointer that took over a
 * reference from one that added its own.
 */
#include "platform/ComObject.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <objidl.h>

using platform::ComPtr;

namespace {

// The counter belongs to the test and must outlive the object, since the destructor still writes
// through the pointer.
struct Counted : platform::ComObject<IPersist> {
    explicit Counted(int* alive) : fAlive(alive) { ++*fAlive; }
    ~Counted() override { --*fAlive; }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override
    {
        *id = CLSID_NULL;
        return S_OK;
    }
    ULONG Refs() const { return RefCount(); }
    int* fAlive;
};

} // namespace

TEST(ComPtr, AttachTakesOverWithoutAddingAReference)
{
    int alive = 0;
    {
        auto* raw = new Counted(&alive); // one reference, owned by us
        ComPtr<IPersist> p;
        p.Attach(raw);
        EXPECT_EQ(raw->Refs(), 1u);
        ComPtr<IPersist> shared = p;
        EXPECT_EQ(raw->Refs(), 2u);
        // Moving hands the reference over: the count stays at 2 and the source is left empty.
        ComPtr<IPersist> moved = std::move(shared);
        EXPECT_EQ(raw->Refs(), 2u);
        EXPECT_FALSE(shared);
    }
    EXPECT_EQ(alive, 0);
}

TEST(ComPtr, QueryInterfaceThroughAs)
{
    int alive = 0;
    {
        auto persist = platform::MakeCom<Counted, IPersist>(&alive);
        auto unknown = persist.As<IUnknown>();
        EXPECT_TRUE(unknown);
        EXPECT_TRUE(platform::SameObject(unknown.Get(), persist.Get()));
        // Counted offers no IStream, so As answers with an empty pointer, while the form with an
        // output argument returns the error code.
        EXPECT_FALSE(persist.As<IStream>());
        ComPtr<IStream> stream;
        EXPECT_EQ(persist.As(stream), E_NOINTERFACE);
        IPersist* out = nullptr;
        EXPECT_EQ(persist.CopyTo(&out), S_OK);
        // CopyTo gave out a reference of its own; the temporary adopts it and releases it at the
        // end of this statement, or the object would outlive the block.
        ComPtr<IPersist>::Adopt(out);
    }
    EXPECT_EQ(alive, 0);
}

TEST(ComPtr, AttachingThePointerAlreadyHeldIsAnError)
{
    int alive = 0;
    {
        auto persist = platform::MakeCom<Counted, IPersist>(&alive);
        auto* raw = static_cast<Counted*>(persist.Get());
        // The caller's own reference to the object the pointer holds: refused, and still the caller's.
        raw->AddRef();
        EXPECT_THROW(persist.Attach(raw), std::invalid_argument);
        EXPECT_EQ(raw->Refs(), 2u);
        EXPECT_EQ(persist.Get(), static_cast<IPersist*>(raw));
        raw->Release();
        // The held pointer itself, with no reference of the caller's behind it: refused, the object lives.
        EXPECT_THROW(persist.Attach(persist.Get()), std::invalid_argument);
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(raw->Refs(), 1u);
        // Null over null is no conflict.
        ComPtr<IPersist> empty;
        EXPECT_NO_THROW(empty.Attach(nullptr));
    }
    EXPECT_EQ(alive, 0);
}
