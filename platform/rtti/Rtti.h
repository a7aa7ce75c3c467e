#pragma once

// Run-time type information: a context lists every registered type; types
// list their fields, properties and methods; every reflection object has a
// parent, custom attributes and a description. Reflection objects belong to
// the shared reflection data, which the first context to use it acquires and
// the last one releases; until then each entity is always the same object.

#include "platform/rtti/Object.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

namespace platform::rtti {

enum TTypeKind : std::uint8_t {
    tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod, tkWChar,
    tkLString, tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64, tkDynArray, tkUString,
    tkClassRef, tkPointer, tkProcedure
};
enum TOrdType : std::uint8_t { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };
enum TFloatType : std::uint8_t { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };
enum TMemberVisibility : std::uint8_t { mvPrivate, mvProtected, mvPublic, mvPublished };
enum TMethodKind : std::uint8_t {
    mkProcedure, mkFunction, mkConstructor, mkDestructor, mkClassProcedure, mkClassFunction
};
enum TParamFlag : std::uint8_t { pfVar, pfConst, pfArray, pfAddress, pfReference, pfOut, pfResult };
using TParamFlags = TSet<TParamFlag>;

class TRttiType;
class TRttiInstanceType;
class TRttiRecordType;
class TRttiOrdinalType;
class TRttiSetType;
class TRttiField;
class TRttiProperty;
class TRttiMethod;
class TRttiParameter;
class TRttiPool;
class TRttiRegistrar;
class TTypeBuilder;
class TValue;

// Reads a value of a registered type stored at an address.
using TTypeReader = TValue (*)(const TRttiType* type, const void* address);
// Reads a property of an instance (an object's TObject address, or a
// record's address) through the accessor stored with the property.
using TPropertyReader = TValue (*)(const TRttiType* type, const void* instance, const unsigned char* accessor);

// A value of any registered type, with the type that gives it meaning.
class TValue {
public:
    TValue() = default;

    static TValue FromOrdinal(const TRttiType* type, std::int64_t value);
    static TValue FromUnsigned(const TRttiType* type, std::uint64_t value);
    static TValue FromFloat(const TRttiType* type, double value);
    static TValue FromString(const TRttiType* type, std::string value);
    static TValue FromObject(const TRttiType* type, const TObject* object);
    static TValue FromClass(const TRttiType* type, TClass cls);
    static TValue FromPointer(const TRttiType* type, const void* pointer);
    static TValue FromSet(const TRttiType* type, std::uint64_t bits);
    static TValue FromMethod(const TRttiType* type, const void* code, const void* data);
    // Aggregates, interfaces and variants: the kind comes from the type.
    static TValue FromAddress(const TRttiType* type, const void* address);

    bool IsEmpty() const noexcept { return FKind == tkUnknown && !FType; }
    TTypeKind Kind() const noexcept { return FKind; }
    const TRttiType* TypeInfo() const noexcept { return FType; }

    std::int64_t AsOrdinal() const;
    std::uint64_t AsUnsigned() const;
    double AsFloat() const;
    bool AsBoolean() const;
    const std::string& AsString() const;
    const TObject* AsObject() const;
    TClass AsClass() const;
    const void* AsPointer() const;

    std::string ToString() const;

private:
    TValue(const TRttiType* type, TTypeKind kind) : FType(type), FKind(kind) {}
    void Expect(bool ok) const;

    const TRttiType* FType = nullptr;
    TTypeKind FKind = tkUnknown;
    union {
        std::int64_t FOrdinal = 0;
        std::uint64_t FUnsigned;
        double FFloat;
        const void* FPointer;
        TClass FClass;
    };
    const void* FData = nullptr;  // a method pointer's data
    bool FIsUnsigned = false;
    std::string FString;
};

// --- reflection objects ----------------------------------------------------

class TRttiObject : public TObject {
public:
    TRttiObject(const TRttiObject&) = delete;
    TRttiObject& operator=(const TRttiObject&) = delete;
    ~TRttiObject() override;

    TRttiObject* Parent() const noexcept { return FParent; }
    // The identity of the entity described (stable for the context's life).
    const void* Handle() const noexcept { return this; }
    // Created on the first call, under a lock; the same objects afterwards.
    std::span<TCustomAttribute* const> GetAttributes() const;

protected:
    TRttiObject();

private:
    friend class TRttiRegistrar;
    friend class TTypeBuilder;
    friend class TRttiPool;
    // Only the few items that carry attributes pay for them.
    struct TAttributeData;
    TRttiObject* FParent = nullptr;
    TRttiPool* FPool = nullptr;
    TAttributeData* FAttributeData = nullptr;  // owned; set while registering only
};

class TRttiNamedObject : public TRttiObject {
public:
    const std::string& Name() const noexcept { return FName; }

protected:
    explicit TRttiNamedObject(std::string name) : FName(std::move(name)) {}

private:
    std::string FName;
};

class TRttiType : public TRttiNamedObject {
public:
    TTypeKind TypeKind() const noexcept { return FKind; }
    int TypeSize() const noexcept { return FSize; }
    bool IsPublicType() const noexcept { return FPublic; }
    const std::string& UnitName() const noexcept { return FUnit; }
    // The unit name, ".", the type name.
    std::string QualifiedName() const;

    bool IsOrdinal() const noexcept;
    bool IsInstance() const noexcept { return FKind == tkClass; }
    bool IsRecord() const noexcept { return FKind == tkRecord; }
    bool IsSet() const noexcept { return FKind == tkSet; }

    // The same object seen as its kind; EInvalidCast for another kind.
    TRttiInstanceType* AsInstance() const;
    TRttiRecordType* AsRecord() const;
    TRttiOrdinalType* AsOrdinal() const;
    TRttiSetType* AsSet() const;

    // Every member: the type's own first, then each ancestor's, nearest first.
    std::span<TRttiField* const> GetFields() const noexcept { return FAllFields; }
    std::span<TRttiProperty* const> GetProperties() const noexcept { return FAllProperties; }
    std::span<TRttiMethod* const> GetMethods() const noexcept { return FAllMethods; }
    // Only what the type declares itself.
    std::span<TRttiField* const> GetDeclaredFields() const noexcept { return FFields; }
    std::span<TRttiProperty* const> GetDeclaredProperties() const noexcept { return FProperties; }
    std::span<TRttiMethod* const> GetDeclaredMethods() const noexcept { return FMethods; }

    // A value of this type stored at an address.
    TValue ReadValue(const void* address) const;

    std::string ToString() const override { return Name(); }

protected:
    TRttiType(std::string name, TTypeKind kind, int size) : TRttiNamedObject(std::move(name)), FKind(kind), FSize(size) {}

private:
    friend class TRttiRegistrar;
    friend class TTypeBuilder;
    friend class TRttiPool;
    TTypeKind FKind;
    bool FPublic = true;
    std::uint8_t FBuildState = 0;  // while the shared data is built: 1 in progress, 2 done
    int FSize;
    TTypeReader FReader = nullptr;
    std::string FUnit;
    std::vector<TRttiField*> FFields, FAllFields;
    std::vector<TRttiProperty*> FProperties, FAllProperties;
    std::vector<TRttiMethod*> FMethods, FAllMethods;
};

class TRttiInstanceType : public TRttiType {
public:
    // The base class's type; none for the root class.
    TRttiInstanceType* BaseType() const noexcept { return FBase; }
    TClass MetaclassType() const noexcept { return FClass; }
    const std::string& DeclaringUnitName() const noexcept { return UnitName(); }

private:
    friend class TRttiRegistrar;
    friend class TTypeBuilder;
    friend class TRttiPool;
    TRttiInstanceType(std::string name, int size, TClass cls) : TRttiType(std::move(name), tkClass, size), FClass(cls) {}
    TRttiInstanceType* FBase = nullptr;
    TClass FClass;
};

class TRttiRecordType : public TRttiType {
private:
    friend class TRttiRegistrar;
    friend class TTypeBuilder;
    TRttiRecordType(std::string name, int size) : TRttiType(std::move(name), tkRecord, size) {}
};

class TRttiOrdinalType : public TRttiType {
public:
    TOrdType OrdType() const noexcept { return FOrdType; }
    std::int64_t MinValue() const noexcept { return FMin; }
    std::int64_t MaxValue() const noexcept { return FMax; }

protected:
    friend class TRttiRegistrar;
    friend class TTypeBuilder;
    TRttiOrdinalType(std::string name, TTypeKind kind, TOrdType ordType, std::int64_t min, std::int64_t max)
        : TRttiType(std::move(name), kind, OrdSize(ordType)), FOrdType(ordType), FMin(min), FMax(max)
    {
    }

private:
    static int OrdSize(TOrdType t) { return t <= otUByte ? 1 : t <= otUWord ? 2 : 4; }
    TOrdType FOrdType;
    std::int64_t FMin, FMax;
};

class TRttiEnumerationType : public TRttiOrdinalType {
public:
    std::span<const std::string> GetNames() const noexcept { return FNames; }
    // The identifier of a value; its number when out of range.
    std::string NameOf(std::int64_t value) const;

private:
    friend class TRttiRegistrar;
    friend class TTypeBuilder;
    TRttiEnumerationType(std::string name, std::vector<std::string> names);
    std::vector<std::string> FNames;
};

class TRttiSetType : public TRttiType {
public:
    TRttiType* ElementType() const noexcept { return FElement; }

private:
    friend class TRttiRegistrar;
    friend class TTypeBuilder;
    friend class TRttiPool;
    TRttiSetType(std::string name, int size) : TRttiType(std::move(name), tkSet, size) {}
    TRttiType* FElement = nullptr;
};

class TRttiInt64Type : public TRttiType {
public:
    bool IsUnsigned() const noexcept { return FUnsigned; }
    std::int64_t MinValue() const noexcept;
    std::int64_t MaxValue() const noexcept;

private:
    friend class TRttiRegistrar;
    friend class TTypeBuilder;
    TRttiInt64Type(std::string name, bool isUnsigned) : TRttiType(std::move(name), tkInt64, 8), FUnsigned(isUnsigned) {}
    bool FUnsigned;
};

class TRttiFloatType : public TRttiType {
public:
    TFloatType FloatType() const noexcept { return FFloatType; }

private:
    friend class TRttiRegistrar;
    friend class TTypeBuilder;
    TRttiFloatType(std::string name, TFloatType t, int size) : TRttiType(std::move(name), tkFloat, size), FFloatType(t) {}
    TFloatType FFloatType;
};

class TRttiClassRefType : public TRttiType {
public:
    TRttiInstanceType* InstanceType() const noexcept;

private:
    friend class TRttiRegistrar;
    friend class TTypeBuilder;
    friend class TRttiPool;
    TRttiClassRefType(std::string name) : TRttiType(std::move(name), tkClassRef, sizeof(TClass)) {}
    TRttiType* FInstance = nullptr;
};

// Strings, pointers, variants and every other kind without details of its own.
class TRttiPlainType : public TRttiType {
private:
    friend class TRttiRegistrar;
    friend class TTypeBuilder;
    TRttiPlainType(std::string name, TTypeKind kind, int size) : TRttiType(std::move(name), kind, size) {}
};

class TRttiMember : public TRttiNamedObject {
public:
    TMemberVisibility Visibility() const noexcept { return FVisibility; }
    // The type that declares the member.
    TRttiType* DeclaringType() const noexcept { return static_cast<TRttiType*>(Parent()); }

protected:
    TRttiMember(std::string name, TMemberVisibility visibility) : TRttiNamedObject(std::move(name)), FVisibility(visibility) {}

private:
    TMemberVisibility FVisibility;
};


class TRttiField : public TRttiMember {
public:
    TRttiType* FieldType() const noexcept { return FType; }
    std::ptrdiff_t Offset() const noexcept { return FOffset; }
    TValue GetValue(const void* instance) const;
    // name: type @ offset (hexadecimal, at least two digits)
    std::string ToString() const override;

private:
    friend class TRttiRegistrar;
    friend class TTypeBuilder;
    friend class TRttiPool;
    TRttiField(std::string name, TMemberVisibility v, std::ptrdiff_t offset) : TRttiMember(std::move(name), v), FOffset(offset) {}
    TRttiType* FType = nullptr;
    std::ptrdiff_t FOffset;
};

class TRttiProperty : public TRttiMember {
public:
    TRttiType* PropertyType() const noexcept { return FType; }
    bool IsReadable() const noexcept { return FReader != nullptr; }
    bool IsWritable() const noexcept { return false; }
    // The current value on an instance; whatever the getter raises passes on.
    TValue GetValue(const void* instance) const;
    std::string ToString() const override;

private:
    friend class TRttiRegistrar;
    friend class TTypeBuilder;
    friend class TRttiPool;
    TRttiProperty(std::string name, TMemberVisibility v) : TRttiMember(std::move(name), v) {}
    TRttiType* FType = nullptr;
    TPropertyReader FReader = nullptr;
    unsigned char FAccessor[16] = {};
};

class TRttiParameter : public TRttiNamedObject {
public:
    TParamFlags Flags() const noexcept { return FFlags; }
    TRttiType* ParamType() const noexcept { return FType; }
    std::string ToString() const override;

private:
    friend class TRttiRegistrar;
    friend class TTypeBuilder;
    friend class TRttiPool;
    TRttiParameter(std::string name, TParamFlags flags) : TRttiNamedObject(std::move(name)), FFlags(flags) {}
    TParamFlags FFlags;
    TRttiType* FType = nullptr;
};

class TRttiMethod : public TRttiMember {
public:
    TMethodKind MethodKind() const noexcept { return FKind; }
    bool IsConstructor() const noexcept { return FKind == mkConstructor; }
    bool IsDestructor() const noexcept { return FKind == mkDestructor; }
    bool IsClassMethod() const noexcept { return FClassMethod; }
    bool IsStatic() const noexcept { return FClassMethod; }
    bool HasExtendedInfo() const noexcept { return FExtended; }
    TRttiType* ReturnType() const noexcept { return FReturnType; }
    // Declared order, without the instance parameter.
    std::span<TRttiParameter* const> GetParameters() const noexcept { return FParameters; }
    std::string ToString() const override;

private:
    friend class TRttiRegistrar;
    friend class TTypeBuilder;
    friend class TRttiPool;
    TRttiMethod(std::string name, TMemberVisibility v, TMethodKind kind, bool classMethod, bool extended)
        : TRttiMember(std::move(name), v), FKind(kind), FClassMethod(classMethod), FExtended(extended)
    {
    }
    TMethodKind FKind;
    bool FClassMethod;
    bool FExtended;
    bool FReturns = false;
    TRttiType* FReturnType = nullptr;
    std::vector<TRttiParameter*> FParameters;
};

// --- the context -------------------------------------------------------------

// Holds the shared reflection data from its first use to its end. Cheap to
// create; copies share the data.
class TRttiContext {
public:
    TRttiContext() = default;
    TRttiContext(const TRttiContext& other);
    TRttiContext& operator=(const TRttiContext& other);
    ~TRttiContext();

    // Every registered type, in registration order.
    std::span<TRttiType* const> GetTypes() const;
    // The type of a class (or any registered C++ type); none when unregistered.
    TRttiType* GetType(TClass cls) const;
    template <class T>
    TRttiType* GetType() const
    {
        return GetType(&typeid(T));
    }
    // By qualified name ("Unit.Name"); none when unknown.
    TRttiType* FindType(const std::string& qualifiedName) const;

    // Releases this context's hold on the shared data now.
    void Free();

private:
    TRttiPool& Pool() const;
    mutable TRttiPool* FPool = nullptr;
};

}  // namespace platform::rtti
