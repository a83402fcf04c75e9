#pragma once
// The base classes of the class library: TObject (the root of everything that can be an event's sender),
// TPersistent, the string lists (TStrings, TStringList) and components (TComponent: ownership, names and
// removal notifications).

#include "classlib/Exceptions.h"
#include "classlib/Set.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace classlib {

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
    // The name of the most derived class, for messages and Version texts.
    virtual std::wstring ClassName() const;
    // Called by Free while the object still exists whole (a form fires OnDestroy here).
    virtual void BeforeDestruction() {}
};

// Calls BeforeDestruction and deletes the object; nothing for null.
void Free(TObject* Object);

using TNotifyEvent = std::function<void(TObject* Sender)>;

// Something whose state can be copied from another object of a compatible class.
class TPersistent : public TObject {
public:
    // Copies the state of `Source`; raises EConvertError when the classes do not fit.
    virtual void Assign(const TPersistent& Source);

protected:
    // Lets the source copy itself into this object (the other direction of Assign).
    virtual void AssignTo(TPersistent& Dest) const;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};
class EListError : public Exception {
public:
    using Exception::Exception;
};
class EStringListError : public EListError {
public:
    using EListError::EListError;
};

// ---------------------------------------------------------------------------------------------------------
// String lists

enum TDuplicates : std::uint8_t { dupIgnore, dupAccept, dupError };

// A list of strings, each with an object. The abstract base: descendants store the strings (TStringList)
// or map them onto a control (a list box's items, a memo's lines).
class TStrings : public TPersistent {
public:
    TStrings() = default;
    ~TStrings() override = default;

    // Storage, implemented by descendants.
    virtual int Count() const = 0;
    virtual std::wstring Get(int Index) const = 0;
    virtual void Clear() = 0;
    virtual void Delete(int Index) = 0;
    virtual void Insert(int Index, const std::wstring& S) = 0;
    // Replaces the string at Index, keeping its object.
    virtual void Put(int Index, const std::wstring& S);
    // The object of each string (property Objects); the base keeps none.
    virtual TObject* Objects(int Index) const;
    virtual void SetObjects(int Index, TObject* AObject);

    std::wstring Strings(int Index) const { return Get(Index); }
    std::wstring operator[](int Index) const { return Get(Index); }
    void SetStrings(int Index, const std::wstring& S) { Put(Index, S); }

    // Adds a string at the end (a sorted list puts it in its place); returns its index.
    virtual int Add(const std::wstring& S);
    virtual int AddObject(const std::wstring& S, TObject* AObject);
    void Append(const std::wstring& S) { Add(S); }
    virtual void InsertObject(int Index, const std::wstring& S, TObject* AObject);
    virtual void AddStrings(const TStrings& Strings);
    void AddStrings(const std::vector<std::wstring>& Strings);
    void Assign(const TPersistent& Source) override;
    virtual void Exchange(int Index1, int Index2);
    virtual void Move(int CurIndex, int NewIndex);

    // Look-ups compare through CompareStrings (case-insensitive unless a descendant says otherwise).
    virtual int IndexOf(const std::wstring& S) const;
    int IndexOfName(const std::wstring& Name) const;
    int IndexOfObject(const TObject* AObject) const;
    bool Contains(const std::wstring& S) const { return IndexOf(S) >= 0; }
    bool Equals(const TStrings& Other) const;

    // Name=value pairs.
    std::wstring Names(int Index) const;
    std::wstring Values(const std::wstring& Name) const;
    // Sets the value of Name; an empty value removes the entry (as the platform's string lists do).
    void SetValues(const std::wstring& Name, const std::wstring& Value);
    std::wstring ValueFromIndex(int Index) const;
    void SetValueFromIndex(int Index, const std::wstring& Value);
    wchar_t NameValueSeparator() const noexcept { return fNameValueSeparator; }
    void SetNameValueSeparator(wchar_t C) noexcept { fNameValueSeparator = C; }

    // Every string followed by LineBreak. Setting it splits at CR LF, LF or CR (or at LineBreak when that
    // is something else); a final line break adds no empty entry.
    std::wstring Text() const;
    virtual void SetText(const std::wstring& Value);
    const std::wstring& LineBreak() const noexcept { return fLineBreak; }
    void SetLineBreak(std::wstring Value) { fLineBreak = std::move(Value); }

    // The strings joined by Delimiter, each quoted with QuoteChar when it holds the delimiter, the quote
    // character or (unless StrictDelimiter) a blank or control character. Setting it splits at Delimiter
    // (and, unless StrictDelimiter, at blanks, with surrounding blanks dropped); empty entries are kept.
    std::wstring DelimitedText() const;
    void SetDelimitedText(const std::wstring& Value);
    // DelimitedText with "," and '"', not strict.
    std::wstring CommaText() const;
    void SetCommaText(const std::wstring& Value);
    wchar_t Delimiter() const noexcept { return fDelimiter; }
    void SetDelimiter(wchar_t C) noexcept { fDelimiter = C; }
    wchar_t QuoteChar() const noexcept { return fQuoteChar; }
    void SetQuoteChar(wchar_t C) noexcept { fQuoteChar = C; }
    bool StrictDelimiter() const noexcept { return fStrictDelimiter; }
    void SetStrictDelimiter(bool Value) noexcept { fStrictDelimiter = Value; }

    // Changes between BeginUpdate and the matching EndUpdate are announced once, at the end.
    void BeginUpdate();
    void EndUpdate();
    // Runs Change between BeginUpdate and EndUpdate; EndUpdate runs also when Change raises.
    template <class F>
    void WithinUpdate(F&& Change)
    {
        BeginUpdate();
        try {
            Change();
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
    }
    int UpdateCount() const noexcept { return fUpdateCount; }

    std::vector<std::wstring> ToStringArray() const;

    // Range-for over the strings (by value).
    class const_iterator {
    public:
        using value_type = std::wstring;
        using difference_type = std::ptrdiff_t;
        const_iterator(const TStrings* s, int i) : fStrings(s), fIndex(i) {}
        std::wstring operator*() const { return fStrings->Get(fIndex); }
        const_iterator& operator++()
        {
            ++fIndex;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return fIndex == o.fIndex; }
        bool operator!=(const const_iterator& o) const { return fIndex != o.fIndex; }

    private:
        const TStrings* fStrings;
        int fIndex;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, Count()}; }

    // 0 when equal, negative when A sorts first. The base compares case-insensitively.
    virtual int CompareStrings(const std::wstring& A, const std::wstring& B) const;

protected:
    // Called with true at the first BeginUpdate and with false at the last EndUpdate.
    virtual void SetUpdateState(bool Updating);
    [[noreturn]] void ErrorIndex(int Index) const;
    void CheckIndex(int Index) const;
    void CheckInsertIndex(int Index) const;

private:
    int fUpdateCount = 0;
    wchar_t fDelimiter = L',';
    wchar_t fQuoteChar = L'"';
    wchar_t fNameValueSeparator = L'=';
    bool fStrictDelimiter = false;
    std::wstring fLineBreak = L"\r\n";
};

using TStringListSortCompare = std::function<int(const class TStringList& List, int Index1, int Index2)>;

// The string list that stores its strings: optionally sorted (with a duplicates rule and binary-search
// look-up), case-sensitive or not, owning its objects or not.
class TStringList : public TStrings {
public:
    TStringList() = default;
    explicit TStringList(bool OwnsObjects) : fOwnsObjects(OwnsObjects) {}
    TStringList(TDuplicates Duplicates, bool Sorted, bool CaseSensitive);
    ~TStringList() override;

    int Count() const override { return static_cast<int>(fItems.size()); }
    std::wstring Get(int Index) const override;
    void Put(int Index, const std::wstring& S) override;
    TObject* Objects(int Index) const override;
    void SetObjects(int Index, TObject* AObject) override;
    void Clear() override;
    void Delete(int Index) override;
    void Insert(int Index, const std::wstring& S) override;
    void InsertObject(int Index, const std::wstring& S, TObject* AObject) override;
    int Add(const std::wstring& S) override;
    int AddObject(const std::wstring& S, TObject* AObject) override;
    void Exchange(int Index1, int Index2) override;
    void Move(int CurIndex, int NewIndex) override;
    int IndexOf(const std::wstring& S) const override;

    // Binary search of a sorted list: true when found, Index the first match or the insertion point.
    // On an unsorted list it raises EStringListError.
    virtual bool Find(const std::wstring& S, int& Index) const;
    virtual void Sort();
    virtual void CustomSort(const TStringListSortCompare& Compare);

    bool Sorted() const noexcept { return fSorted; }
    void SetSorted(bool Value);
    TDuplicates Duplicates() const noexcept { return fDuplicates; }
    void SetDuplicates(TDuplicates Value) noexcept { fDuplicates = Value; }
    bool CaseSensitive() const noexcept { return fCaseSensitive; }
    void SetCaseSensitive(bool Value);
    bool OwnsObjects() const noexcept { return fOwnsObjects; }
    void SetOwnsObjects(bool Value) noexcept { fOwnsObjects = Value; }

    int CompareStrings(const std::wstring& A, const std::wstring& B) const override;

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    void SetUpdateState(bool Updating) override;
    // Fired after / before every change outside BeginUpdate..EndUpdate.
    virtual void Changed();
    virtual void Changing();
    // Puts a string into the storage at Index, without the sorted-list checks.
    virtual void InsertItem(int Index, const std::wstring& S, TObject* AObject);

private:
    struct Item {
        std::wstring text;
        TObject* object = nullptr;
    };
    std::vector<Item> fItems;
    TDuplicates fDuplicates = dupIgnore;
    bool fSorted = false;
    bool fCaseSensitive = false;
    bool fOwnsObjects = false;
};

// ---------------------------------------------------------------------------------------------------------
// Components

class EComponentError : public Exception {
public:
    using Exception::Exception;
};

enum TComponentStateItem : std::uint8_t {
    csLoading,
    csReading,
    csWriting,
    csDestroying,
    csDesigning,
    csAncestor,
    csUpdating,
    csFixups,
    csFreeNotification,
    csInline,
    csDesignInstance
};
using TComponentState = TSet<TComponentStateItem>;

enum TOperation : std::uint8_t { opInsert, opRemove };

// The version text of the pack's components: a blank, "V" and four dot-separated numbers.
inline constexpr const wchar_t* kNavoraVersionText = L" V1.0.0.0";

// A component: owned by another component, which destroys it (its owned components go last created
// first); named uniquely among its owner's components; told through Notification when a sibling is
// inserted or removed, and — after FreeNotification — when any other component it refers to goes away.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    // Destroys the owned components, tells the components that asked FreeNotification, leaves the owner
    // and drops the main-thread calls queued with this component as their target.
    ~TComponent() override;

    TComponent* Owner() const noexcept { return fOwner; }
    int ComponentCount() const noexcept { return static_cast<int>(fComponents.size()); }
    TComponent* Components(int Index) const;
    // Index of this component in its owner's list, -1 without owner.
    int ComponentIndex() const;
    TComponent* FindComponent(const std::wstring& AName) const;

    const std::wstring& Name() const noexcept { return fName; }
    // Raises EComponentError for a name that is not an identifier or that a sibling already has
    // (compared case-insensitively); an empty name is allowed.
    virtual void SetName(const std::wstring& NewName);
    std::intptr_t Tag() const noexcept { return fTag; }
    void SetTag(std::intptr_t Value) noexcept { fTag = Value; }
    TComponentState ComponentState() const noexcept { return fComponentState; }
    // The class name followed by the pack's version text.
    std::wstring Version() const { return ClassName() + kNavoraVersionText; }

    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);
    // Destroys the owned components, last created first.
    void DestroyComponents();
    // Marks this component and its owned ones as being destroyed.
    void Destroying();

    // Asks to be told (Notification with opRemove) when AComponent is destroyed; mutual.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    // Loading, as a form loader does it: BeginLoading marks this component and its owned ones as
    // loading; EndLoading calls Loaded on each owned component (in creation order), then on this one.
    void BeginLoading();
    void EndLoading();

protected:
    // Called with opInsert/opRemove for components inserted into or removed from the owner (passed on to
    // every owned component) and with opRemove for components this one asked FreeNotification about.
    // Insertion happens in the constructor and removal in the destructor of AComponent, so at that moment
    // only its TComponent part exists: compare it by address, do not cast it.
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    // Called once the properties are loaded; the base clears csLoading.
    virtual void Loaded();
    void SetComponentState(TComponentState State) noexcept { fComponentState = State; }
    void IncludeState(TComponentStateItem Item) noexcept { fComponentState.Include(Item); }
    void ExcludeState(TComponentStateItem Item) noexcept { fComponentState.Exclude(Item); }
    // Raises EComponentError when an owned component may not take NewName (a sibling has it).
    virtual void ValidateRename(TComponent* AComponent, const std::wstring& CurName, const std::wstring& NewName);

private:
    void Insert(TComponent* AComponent);
    void Remove(TComponent* AComponent);
    void RemoveNotification(TComponent* AComponent);

    TComponent* fOwner = nullptr;
    std::vector<TComponent*> fComponents;
    std::vector<TComponent*> fFreeNotifies;
    std::wstring fName;
    std::intptr_t fTag = 0;
    TComponentState fComponentState;
};

// True when S is a valid identifier: a letter or "_" and then letters, digits or "_".
bool IsValidIdent(std::wstring_view S);

} // namespace classlib
