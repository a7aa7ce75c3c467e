/*
 * Implements TValue: the From... factories record a type, a kind and one payload, the As...
 * accessors check the kind before returning the payload, and ToString renders each kind as text.
 * Most factories take the kind from the type and fall back to a fixed kind for a null type;
 * FromFloat, FromObject, FromClass, FromPointer, FromSet and FromMethod fix their kind whatever
 * the type. Ordinals, unsigned values, floats, pointers and classes share one union, so an
 * accessor either reads the member its factory wrote or sees those bits in another form.
 */
#include "platform/rtti/Rtti.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace platform::rtti {

namespace {

// Addresses in full for this machine's pointer size.
std::string Address(const void* pointer)
{
    char text[32];
    // Zero-padded to two hexadecimal digits per pointer byte, so 16 digits on a 64-bit machine.
    std::snprintf(text, sizeof text, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void*)),
                  reinterpret_cast<std::uintptr_t>(pointer));
    return text;
}

// Callers pass at most 16 bits, so one to three bytes suffice; e.g. 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, std::uint32_t code)
{
    if (code >= 0xD800 && code <= 0xDFFF)
        code = 0xFFFD;  // a lone surrogate is no character
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string FloatText(double value)
{
    char text[64];
    // Fifteen significant digits: 0.1 prints as "0.1" and 1e20 as "1e+20".
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

std::string CurrencyText(double value)
{
    // Currency holds four decimals; trailing zeros are not shown.
    char text[64];
    // Example: 12.5 becomes "12.5000", then "12.5"; 3 becomes "3.0000", then "3"; a tiny negative
    // rounding to "-0.0000" ends as "-0" and then "0".
    std::snprintf(text, sizeof text, "%.4f", value);
    std::string result = text;
    while (!result.empty() && result.back() == '0')
        result.pop_back();
    if (!result.empty() && result.back() == '.')
        result.pop_back();
    return result == "-0" ? "0" : result;
}

}  // namespace

TValue TValue::FromOrdinal(const TRttiType* type, std::int64_t value)
{
    // With a null type the value is reported as an integer.
    TValue v(type, type ? type->TypeKind() : tkInteger);
    v.FOrdinal = value;
    return v;
}

TValue TValue::FromUnsigned(const TRttiType* type, std::uint64_t value)
{
    TValue v(type, type ? type->TypeKind() : tkInt64);
    v.FUnsigned = value;
    // The flag makes ToString print the value unsigned, even when the type is signed or absent.
    v.FIsUnsigned = true;
    return v;
}

TValue TValue::FromFloat(const TRttiType* type, double value)
{
    TValue v(type, tkFloat);
    v.FFloat = value;
    return v;
}

TValue TValue::FromString(const TRttiType* type, std::string value)
{
    TValue v(type, type ? type->TypeKind() : tkUString);
    v.FString = std::move(value);
    return v;
}

TValue TValue::FromObject(const TRttiType* type, const TObject* object)
{
    TValue v(type, tkClass);
    v.FPointer = object;
    return v;
}

TValue TValue::FromClass(const TRttiType* type, TClass cls)
{
    TValue v(type, tkClassRef);
    v.FClass = cls;
    return v;
}

TValue TValue::FromPointer(const TRttiType* type, const void* pointer)
{
    TValue v(type, tkPointer);
    v.FPointer = pointer;
    return v;
}

TValue TValue::FromSet(const TRttiType* type, std::uint64_t bits)
{
    TValue v(type, tkSet);
    v.FUnsigned = bits;
    return v;
}

TValue TValue::FromMethod(const TRttiType* type, const void* code, const void* data)
{
    TValue v(type, tkMethod);
    v.FPointer = code;
    v.FData = data;
    return v;
}

TValue TValue::FromAddress(const TRttiType* type, const void* address)
{
    // Only the address is kept; ToString shows aggregates by their kind name, and interfaces with
    // this address.
    TValue v(type, type ? type->TypeKind() : tkUnknown);
    v.FPointer = address;
    return v;
}

void TValue::Expect(bool ok) const
{
    if (!ok)
        throw EInvalidCast("Invalid class typecast");
}

std::int64_t TValue::AsOrdinal() const
{
    // A value made unsigned reads here as the same bits signed, e.g. 2^64-1 reads as -1.
    Expect(FKind == tkInteger || FKind == tkInt64 || FKind == tkChar || FKind == tkWChar || FKind == tkEnumeration);
    return FOrdinal;
}

std::uint64_t TValue::AsUnsigned() const
{
    Expect(FKind == tkInteger || FKind == tkInt64 || FKind == tkChar || FKind == tkWChar || FKind == tkEnumeration ||
           FKind == tkSet);
    return FUnsigned;
}

double TValue::AsFloat() const
{
    Expect(FKind == tkFloat);
    return FFloat;
}

bool TValue::AsBoolean() const
{
    Expect(FKind == tkEnumeration);
    // Any enumeration is accepted, with ordinal zero as false and every other ordinal as true.
    return FOrdinal != 0;
}

const std::string& TValue::AsString() const
{
    Expect(FKind == tkUString || FKind == tkLString || FKind == tkWString || FKind == tkString);
    return FString;
}

const TObject* TValue::AsObject() const
{
    // An empty value reads as no object rather than throwing.
    Expect(FKind == tkClass || IsEmpty());
    return IsEmpty() ? nullptr : static_cast<const TObject*>(FPointer);
}

TClass TValue::AsClass() const
{
    Expect(FKind == tkClassRef || IsEmpty());
    return IsEmpty() ? nullptr : FClass;
}

const void* TValue::AsPointer() const
{
    Expect(FKind == tkPointer);
    return FPointer;
}

std::string TValue::ToString() const
{
    if (IsEmpty())
        return "(empty)";
    switch (FKind) {
    case tkInteger:
    case tkInt64: {
        // Unsigned when the value was made unsigned or its type is an unsigned 64-bit type, so
        // bits stored as INT64_MIN in such a type print as 9223372036854775808.
        const bool isUnsigned = FIsUnsigned || (FType && FType->TypeKind() == tkInt64 &&
                                                static_cast<const TRttiInt64Type*>(FType)->IsUnsigned());
        return isUnsigned ? std::to_string(FUnsigned) : std::to_string(FOrdinal);
    }
    case tkChar: {
        std::string text;
        // Only the low byte counts, taken as a code point below 256.
        AppendUtf8(text, static_cast<std::uint8_t>(FUnsigned));  // the ANSI stand-in is Latin-1
        return text;
    }
    case tkWChar: {
        std::string text;
        AppendUtf8(text, static_cast<std::uint16_t>(FUnsigned));
        return text;
    }
    case tkEnumeration:
        if (auto* enumeration = dynamic_cast<const TRttiEnumerationType*>(FType))
            return enumeration->NameOf(FOrdinal);
        return std::to_string(FOrdinal);
    case tkFloat: {
        const auto* floatType = dynamic_cast<const TRttiFloatType*>(FType);
        // Comp holds whole numbers, so it is rounded to the nearest integer.
        if (floatType && floatType->FloatType() == ftComp)
            return std::to_string(static_cast<long long>(std::llround(FFloat)));
        if (floatType && floatType->FloatType() == ftCurr)
            return CurrencyText(FFloat);
        return FloatText(FFloat);
    }
    case tkSet: {
        std::string text = "[";
        const auto* setType = dynamic_cast<const TRttiSetType*>(FType);
        const auto* element = setType ? dynamic_cast<const TRttiEnumerationType*>(setType->ElementType()) : nullptr;
        bool first = true;
        // Each set bit n names element n: bits 0b101 with enumeration names a, b, c give "[a,c]",
        // and without an enumeration element type "[0,2]".
        for (unsigned bit = 0; bit < 64; ++bit) {
            if (!(FUnsigned & (std::uint64_t{1} << bit)))
                continue;
            if (!first)
                text += ',';
            first = false;
            text += element ? element->NameOf(bit) : std::to_string(bit);
        }
        return text + "]";
    }
    case tkClass: {
        const auto* object = static_cast<const TObject*>(FPointer);
        if (!object)
            return "(empty)";
        // An object shows its class name and its address.
        return "(" + object->ClassName() + " @ " + Address(object) + ")";
    }
    case tkClassRef:
        if (!FClass)
            return "(empty)";
        return "(class '" + ClassNameOf(FClass) + "' @ " + Address(FClass) + ")";
    case tkMethod:
        return "(method code=" + Address(FPointer) + ", data=" + Address(FData) + ")";
    case tkVariant:
        return "(variant)";
    case tkArray:
        return "(array)";
    case tkRecord:
        return "(record)";
    case tkInterface:
        return "(interface @ " + Address(FPointer) + ")";
    case tkDynArray:
        return "(dynamic array)";
    case tkPointer:
        return "(pointer @ " + Address(FPointer) + ")";
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
        return FString;
    default:
        return "(unknown)";
    }
}

}  // namespace platform::rtti
