/*
 * Implements the reflection objects, the pool that builds and indexes them, and the contexts that
 * share one pool. A TRttiPool is filled unit by unit through a TRttiRegistrar, then Resolve fills
 * in type references and base classes and builds each type's inherited member lists. Acquire and
 * Release keep a single pool in the file-local Shared record, counted by holders and guarded by
 * its mutex. Each TRttiContext acquires on first use and releases in Free or its destructor.
 * TRttiUnitsScope changes the unit list for the next pool, and only while no pool exists.
 */
#include "platform/rtti/Pool.h"

#include <cstdio>
#include <mutex>

namespace platform::rtti {

// --- reflection objects -------------------------------------------------------

TRttiObject::TRttiObject() = default;
TRttiObject::~TRttiObject()
{
    // The attribute data holds the attributes that GetAttributes created, so deleting it also ends
    // them.
    delete FAttributeData;
}

std::span<TCustomAttribute* const> TRttiObject::GetAttributes() const
{
    // Items registered without attributes have no attribute data and get an empty span.
    if (!FAttributeData)
        return {};
    // Created once, under the item's lock, even when several threads ask at
    // the same moment; a constructor that raises leaves nothing behind and
    // the next request tries again.
    TAttributeData& data = *FAttributeData;
    // The acquire load pairs with the release store below, so a thread that sees Created also sees
    // the finished List without taking the lock.
    if (data.Created.load(std::memory_order_acquire))
        return data.List;
    std::lock_guard lock(data.Lock);
    // Checked again under the lock, because another thread may have built the list between the
    // first check and taking the lock.
    if (!data.Created.load(std::memory_order_relaxed)) {
        // Attributes are made in record order, each from its record's constructor and stored
        // arguments, and kept in a local list of owners until all succeed; this is how a throwing
        // constructor leaves nothing behind.
        std::vector<std::unique_ptr<TCustomAttribute>> made;
        made.reserve(data.Records.size());
        for (const TAttributeRecord& record : data.Records)
            made.emplace_back(record.Construct(*FPool, record.Arguments.data()));
        std::vector<TCustomAttribute*> list;
        list.reserve(made.size());
        for (const auto& attribute : made)
            list.push_back(attribute.get());
        // The owners and the pointer list are published only after every constructor succeeded,
        // with Created set last.
        data.Objects = std::move(made);
        data.List = std::move(list);
        data.Created.store(true, std::memory_order_release);
    }
    return data.List;
}

std::string TRttiType::QualifiedName() const
{
    // For example a type named Foo in unit Bar gives "Bar.Foo"; with no unit the bare name is
    // returned.
    return FUnit.empty() ? Name() : FUnit + "." + Name();
}

bool TRttiType::IsOrdinal() const noexcept
{
    // Enumerations derive from TRttiOrdinalType and count as ordinal; TRttiInt64Type derives
    // straight from TRttiType and does not.
    return dynamic_cast<const TRttiOrdinalType*>(this) != nullptr;
}

namespace {

[[noreturn]] void InvalidCast()
{
    throw EInvalidCast("Invalid class typecast");
}

// Const is cast away because the const As... accessors hand out mutable views of the same object.
template <class T>
T* ViewAs(const TRttiType* type)
{
    if (auto* view = dynamic_cast<const T*>(type))
        return const_cast<T*>(view);
    InvalidCast();
}

// Used in descriptions where a member's type may be unresolved and therefore null.
std::string TypeName(const TRttiType* type)
{
    return type ? type->Name() : std::string("?");
}

}  // namespace

TRttiInstanceType* TRttiType::AsInstance() const { return ViewAs<TRttiInstanceType>(this); }
TRttiRecordType* TRttiType::AsRecord() const { return ViewAs<TRttiRecordType>(this); }
TRttiOrdinalType* TRttiType::AsOrdinal() const { return ViewAs<TRttiOrdinalType>(this); }
TRttiSetType* TRttiType::AsSet() const { return ViewAs<TRttiSetType>(this); }

TValue TRttiType::ReadValue(const void* address) const
{
    // A type registered with its own reader decodes the memory; otherwise the value only records
    // the type and the address.
    return FReader ? FReader(this, address) : TValue::FromAddress(this, address);
}

// Up to 256 names use one byte, more use two; the range is 0 to count minus one, so three names
// give 0..2 and an empty list gives 0..-1.
TRttiEnumerationType::TRttiEnumerationType(std::string name, std::vector<std::string> names)
    : TRttiOrdinalType(std::move(name), tkEnumeration, names.size() <= 256 ? otUByte : otUWord, 0,
                       static_cast<std::int64_t>(names.size()) - 1),
      FNames(std::move(names))
{
}

std::string TRttiEnumerationType::NameOf(std::int64_t value) const
{
    // Negative or too-large values fall back to decimal text, e.g. 5 with three names gives "5".
    if (value >= 0 && static_cast<std::size_t>(value) < FNames.size())
        return FNames[static_cast<std::size_t>(value)];
    return std::to_string(value);
}

std::int64_t TRttiInt64Type::MinValue() const noexcept
{
    return FUnsigned ? 0 : INT64_MIN;
}

std::int64_t TRttiInt64Type::MaxValue() const noexcept
{
    return FUnsigned ? -1 : INT64_MAX;  // the unsigned maximum, as its bits
}

TRttiInstanceType* TRttiClassRefType::InstanceType() const noexcept
{
    // Null when the referenced type is unresolved or is not an instance type.
    return dynamic_cast<TRttiInstanceType*>(FInstance);
}

TValue TRttiField::GetValue(const void* instance) const
{
    // A field whose type was never registered is still listed but cannot be read.
    if (!FType)
        throw ERttiError("Field " + Name() + " has no type information");
    // The field lives FOffset bytes past the instance address.
    return FType->ReadValue(static_cast<const unsigned char*>(instance) + FOffset);
}

std::string TRttiField::ToString() const
{
    char offset[32];
    // Offset 10 prints as "0A", offset 256 as "100".
    std::snprintf(offset, sizeof offset, "%02llX", static_cast<unsigned long long>(FOffset));
    return FType ? Name() + ": " + FType->Name() + " @ " + offset : Name() + " @ " + offset;
}

TValue TRttiProperty::GetValue(const void* instance) const
{
    if (!FReader)
        throw ERttiError("Property " + Name() + " is not readable");
    // The reader gets the property's type, the instance and the stored accessor bytes, and reaches
    // the value from those.
    return FReader(FType, instance, FAccessor);
}

std::string TRttiProperty::ToString() const
{
    return "property " + Name() + ": " + TypeName(FType);
}

std::string TRttiParameter::ToString() const
{
    std::string text;
    // Only one modifier is shown: out wins over const, and const over var.
    if (FFlags.Contains(pfOut))
        text = "out ";
    else if (FFlags.Contains(pfConst))
        text = "const ";
    else if (FFlags.Contains(pfVar))
        text = "var ";
    text += Name();
    if (FType)
        text += ": " + FType->Name();
    return text;
}

std::string TRttiMethod::ToString() const
{
    // Methods without extended information have no kind, parameters or return type to show.
    if (!FExtended)
        return "(basic) procedure " + Name();
    std::string text = FClassMethod ? "class " : "";
    if (FKind == mkConstructor)
        text += "constructor ";
    else if (FKind == mkDestructor)
        text += "destructor ";
    else
        text += FReturns ? "function " : "procedure ";
    text += Name();
    // An empty parameter list prints no parentheses at all.
    if (!FParameters.empty()) {
        text += '(';
        for (std::size_t i = 0; i < FParameters.size(); ++i) {
            if (i)
                text += "; ";
            text += FParameters[i]->ToString();
        }
        text += ')';
    }
    // An unresolved return type shows as "?".
    if (FReturns)
        text += ": " + TypeName(FReturnType);
    return text;
}

// --- the shared data ------------------------------------------------------------

TRttiPool::TRttiPool(const std::vector<TUnitEntry>& units)
{
    // Each unit is announced through BeginUnit before its Register call; Resolve runs only after
    // every unit has registered, so references across units can be found.
    TRttiRegistrar registrar(*this);
    for (const TUnitEntry& unit : units) {
        registrar.BeginUnit(unit.Unit);
        unit.Register(registrar);
    }
    Resolve();
}

TRttiPool::~TRttiPool() = default;

TRttiType* TRttiPool::Find(const TTypeKey& key) const
{
    // A key carrying C++ type information is looked up by type_index; any other key by its plain
    // name.
    if (key.Info) {
        auto found = FByInfo.find(std::type_index(*key.Info));
        return found == FByInfo.end() ? nullptr : found->second;
    }
    auto found = FByName.find(key.Name);
    return found == FByName.end() ? nullptr : found->second;
}

TRttiType* TRttiPool::FindQualified(const std::string& name) const
{
    auto found = FByQualifiedName.find(name);
    return found == FByQualifiedName.end() ? nullptr : found->second;
}

TRttiType* ResolveType(const TRttiPool& pool, const TTypeKey& key)
{
    return pool.Find(key);
}

void TRttiPool::Resolve()
{
    // A referenced type that nobody registered stays unknown: the member is
    // still listed, without its type.
    for (auto& [key, slot] : FPending)
        *slot = Find(key);
    FPending.clear();
    // Unlike other references, a missing base or a base that is not a class is an error, since the
    // member lists built next need the whole ancestor chain.
    for (auto& [key, type] : FPendingBases) {
        TRttiType* base = Find(key);
        if (!base || base->TypeKind() != tkClass)
            throw ERttiError("The base class of " + type->Name() + " is not registered");
        type->FBase = static_cast<TRttiInstanceType*>(base);
    }
    FPendingBases.clear();
    // Types in FUnlisted get member lists too, not only those in FTypes.
    for (TRttiType* type : FTypes)
        CollectMembers(*type);
    for (TRttiType* type : FUnlisted)
        CollectMembers(*type);
}

// Every member list is the type's own members followed by its base's whole
// list, so each list is built once, bases first.
void TRttiPool::CollectMembers(TRttiType& type)
{
    // State 2 means the lists are already built, so a base shared by many classes is joined once;
    // state 1 means the type is on the current recursion path, so meeting it again is a cycle.
    if (type.FBuildState == 2)
        return;
    if (type.FBuildState == 1)
        throw ERttiError("The class " + type.Name() + " is its own ancestor");
    type.FBuildState = 1;
    // Only class types have a base; other types just copy their own members.
    TRttiInstanceType* base = type.TypeKind() == tkClass ? static_cast<TRttiInstanceType&>(type).FBase : nullptr;
    if (base)
        CollectMembers(*base);
    // Without a base the inherited argument is ignored. Example: A declares f1 and B, derived from
    // A, declares f2; B's whole field list is f2, f1.
    auto join = [base](auto& all, const auto& own, const auto& inherited) {
        all.reserve(own.size() + (base ? inherited.size() : 0));
        all.assign(own.begin(), own.end());
        if (base)
            all.insert(all.end(), inherited.begin(), inherited.end());
    };
    join(type.FAllFields, type.FFields, base ? base->FAllFields : type.FFields);
    join(type.FAllProperties, type.FProperties, base ? base->FAllProperties : type.FProperties);
    join(type.FAllMethods, type.FMethods, base ? base->FAllMethods : type.FMethods);
    type.FBuildState = 2;
}

// --- contexts -----------------------------------------------------------------

namespace {

// Pool is the one live reflection data, Holders counts the holds on it, and Override, when a
// TRttiUnitsScope sets it, replaces the default unit list; Lock guards all three.
struct TSharedData {
    std::mutex Lock;
    TRttiPool* Pool = nullptr;
    long Holders = 0;
    std::vector<TUnitEntry>* Override = nullptr;
};
// Constant-initialised, so it outlives every context, global ones included.
constinit TSharedData Shared;

std::vector<TUnitEntry>& ProgramUnits()
{
    // A function-local static, so registrations run during static initialisation in other files
    // find it already constructed.
    static std::vector<TUnitEntry> units;
    return units;
}

TRttiPool* Acquire()
{
    std::lock_guard lock(Shared.Lock);
    // The first holder builds the pool under the lock, so concurrent first uses build it once; a
    // constructor that throws leaves Pool null and Holders unchanged.
    if (!Shared.Pool) {
        if (Shared.Override) {
            Shared.Pool = new TRttiPool(*Shared.Override);
        } else {
            // Default units: the core ones first, then every program unit in registration order.
            std::vector<TUnitEntry> units = CoreUnits();
            const auto& program = ProgramUnits();
            units.insert(units.end(), program.begin(), program.end());
            Shared.Pool = new TRttiPool(units);
        }
    }
    ++Shared.Holders;
    return Shared.Pool;
}

void Release()
{
    // The pool is detached under the lock but deleted after it, so a new Acquire meanwhile builds
    // a fresh pool.
    TRttiPool* doomed = nullptr;
    {
        std::lock_guard lock(Shared.Lock);
        if (--Shared.Holders == 0)
            doomed = std::exchange(Shared.Pool, nullptr);
    }
    delete doomed;
}

}  // namespace

TUnitRegistration::TUnitRegistration(const char* unit, TUnitProc proc)
{
    // Units added after a pool exists are only seen by a pool built after the last holder releases
    // the current one.
    ProgramUnits().push_back({unit, proc});
}

TRttiUnitsScope::TRttiUnitsScope(std::vector<TUnitEntry> units)
{
    std::lock_guard lock(Shared.Lock);
    // Refused while any holder keeps a pool alive.
    if (Shared.Pool)
        throw ERttiError("The reflection data is in use; its units cannot change now");
    // A nested scope saves the outer list and restores it on exit; the outermost scope creates the
    // override and deletes it.
    FHadPrevious = Shared.Override != nullptr;
    if (FHadPrevious)
        FPrevious = *Shared.Override;
    else
        Shared.Override = new std::vector<TUnitEntry>();
    *Shared.Override = std::move(units);
}

TRttiUnitsScope::~TRttiUnitsScope()
{
    std::lock_guard lock(Shared.Lock);
    if (FHadPrevious) {
        *Shared.Override = std::move(FPrevious);
    } else {
        delete Shared.Override;
        Shared.Override = nullptr;
    }
}

TRttiContext::TRttiContext(const TRttiContext& other)
{
    // The copy takes its own hold only if the source had one, so copying an unused context stays
    // cheap.
    if (other.FPool)
        FPool = Acquire();
}

TRttiContext& TRttiContext::operator=(const TRttiContext& other)
{
    // A context that already holds the pool keeps it; it takes a hold only when it has none and
    // the source has one.
    if (this != &other && !FPool && other.FPool)
        FPool = Acquire();
    return *this;
}

TRttiContext::~TRttiContext()
{
    Free();
}

void TRttiContext::Free()
{
    if (FPool) {
        // FPool is cleared before Release, so a later use of this context acquires afresh.
        FPool = nullptr;
        Release();
    }
}

TRttiPool& TRttiContext::Pool() const
{
    // FPool is mutable so that const queries can acquire on first use.
    if (!FPool)
        FPool = Acquire();
    return *FPool;
}

std::span<TRttiType* const> TRttiContext::GetTypes() const
{
    return Pool().Types();
}

TRttiType* TRttiContext::GetType(TClass cls) const
{
    // A null class gives null without acquiring the pool.
    return cls ? Pool().Find({cls, {}}) : nullptr;
}

TRttiType* TRttiContext::FindType(const std::string& qualifiedName) const
{
    return Pool().FindQualified(qualifiedName);
}

}  // namespace platform::rtti
