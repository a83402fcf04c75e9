#include "classlib/Classes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace classlib;

namespace {

// A notification as heard: by whom, what, about which component. The component is named by address: at
// insertion (from its constructor) and at removal (from its destructor) only its TComponent part exists.
struct Heard {
    std::wstring by;
    TOperation op;
    std::uintptr_t about;
};
std::vector<Heard> gHeard;

// By address: a component that is gone is looked for by the number its address was, never by the pointer.
bool WasHeard(const std::wstring& by, TOperation op, std::uintptr_t about)
{
    for (auto& h : gHeard)
        if (h.by == by && h.op == op && h.about == about)
            return true;
    return false;
}

bool WasHeard(const std::wstring& by, TOperation op, const void* about)
{
    return WasHeard(by, op, reinterpret_cast<std::uintptr_t>(about));
}

// Records its destruction and the notifications it hears; may refer to another component.
class Probe : public TComponent {
public:
    Probe(TComponent* owner, std::vector<std::wstring>& log, std::wstring id)
        : TComponent(owner), fLog(log), fId(std::move(id))
    {
    }
    ~Probe() override { fLog.push_back(L"destroy " + fId); }

    void SetPartner(Probe* p)
    {
        if (fPartner)
            fPartner->RemoveFreeNotification(this);
        fPartner = p;
        if (p)
            p->FreeNotification(this);
    }
    Probe* Partner() const { return fPartner; }
    const std::wstring& Id() const { return fId; }
    int loadedCount = 0;

protected:
    void Notification(TComponent* c, TOperation op) override
    {
        TComponent::Notification(c, op);
        gHeard.push_back({fId, op, reinterpret_cast<std::uintptr_t>(c)});
        if (op == opRemove && c == fPartner)
            fPartner = nullptr;
    }
    void Loaded() override
    {
        TComponent::Loaded();
        ++loadedCount;
    }

private:
    std::vector<std::wstring>& fLog;
    std::wstring fId;
    Probe* fPartner = nullptr;
};

} // namespace

TEST(Component, OwnedComponentsGoWithTheirOwnerLastCreatedFirst)
{
    std::vector<std::wstring> log;
    auto* owner = new Probe(nullptr, log, L"owner");
    auto* a = new Probe(owner, log, L"a");
    auto* b = new Probe(owner, log, L"b");
    new Probe(b, log, L"b1");
    EXPECT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(b->ComponentIndex(), 1);
    EXPECT_EQ(a->Owner(), owner);
    // a heard of b's arrival (the owner passes notifications to what it owns).
    EXPECT_TRUE(WasHeard(L"a", opInsert, b));

    log.clear();
    delete owner;
    std::vector<std::wstring> destroyed;
    for (auto& line : log)
        if (line.rfind(L"destroy ", 0) == 0)
            destroyed.push_back(line);
    EXPECT_EQ(destroyed, (std::vector<std::wstring>{L"destroy owner", L"destroy b", L"destroy b1", L"destroy a"}));
}

TEST(Component, RemovalNotificationsClearReferences)
{
    std::vector<std::wstring> log;
    Probe owner(nullptr, log, L"owner");
    auto* a = new Probe(&owner, log, L"a");
    auto* b = new Probe(&owner, log, L"b");
    Probe outsider(nullptr, log, L"outsider");
    auto* target = new Probe(nullptr, log, L"target");

    a->SetPartner(b);             // a sibling: the owner's notification reaches a
    outsider.SetPartner(target);  // not a sibling: only the free notification tells it
    EXPECT_EQ(target->ComponentState().Contains(csFreeNotification), true);

    gHeard.clear();
    const auto removed = reinterpret_cast<std::uintptr_t>(b);
    delete b;
    EXPECT_EQ(a->Partner(), nullptr);
    EXPECT_TRUE(WasHeard(L"a", opRemove, removed));
    EXPECT_EQ(owner.ComponentCount(), 1);

    delete target;
    EXPECT_EQ(outsider.Partner(), nullptr);

    // After RemoveFreeNotification nothing is heard any more.
    auto* other = new Probe(nullptr, log, L"other");
    outsider.SetPartner(other);
    outsider.SetPartner(nullptr);
    gHeard.clear();
    const auto gone = reinterpret_cast<std::uintptr_t>(other);
    delete other;
    EXPECT_FALSE(WasHeard(L"outsider", opRemove, gone));

    // Moving to another owner is a removal from the first one.
    Probe second(nullptr, log, L"second");
    second.InsertComponent(a);
    EXPECT_EQ(a->Owner(), &second);
    EXPECT_EQ(owner.ComponentCount(), 0);
}

TEST(Component, NamesTagsStateAndVersion)
{
    std::vector<std::wstring> log;
    Probe owner(nullptr, log, L"owner");
    auto* a = new Probe(&owner, log, L"a");
    auto* b = new Probe(&owner, log, L"b");
    a->SetName(L"Button1");
    EXPECT_EQ(owner.FindComponent(L"BUTTON1"), a);
    EXPECT_THROW(b->SetName(L"button1"), EComponentError);
    EXPECT_THROW(b->SetName(L"1st"), EComponentError);
    b->SetName(L"_Second2");
    a->SetName(L"");
    b->SetTag(-7);
    EXPECT_EQ(b->Tag(), -7);
    EXPECT_EQ(owner.Version(), L"Probe V1.0.0.0");

    owner.BeginLoading();
    auto* c = new Probe(&owner, log, L"c");
    EXPECT_TRUE(c->ComponentState().Contains(csLoading));
    owner.EndLoading();
    EXPECT_EQ(a->loadedCount, 1);
    EXPECT_EQ(c->loadedCount, 1);
    EXPECT_EQ(owner.loadedCount, 1);
    EXPECT_FALSE(c->ComponentState().Contains(csLoading));
}
