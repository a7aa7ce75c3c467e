#pragma once

// A small controlled set of types for the facility's tests.

#include "platform/rtti/Classes.h"
#include "platform/rtti/Registrar.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace rtti_test {

using namespace platform::rtti;

struct TNoteAttribute : TCustomAttribute {
    explicit TNoteAttribute(const std::string& text) : Text(text) { ++Created; }
    ~TNoteAttribute() override { ++Destroyed; }
    std::string Text;
    static inline std::atomic<int> Created{0};
    static inline std::atomic<int> Destroyed{0};
};

// Slow to create, so that two threads asking at once really overlap.
struct TSlowAttribute : TCustomAttribute {
    TSlowAttribute()
    {
        ++Created;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    static inline std::atomic<int> Created{0};
};

struct TKindAttribute : TCustomAttribute {
    TKindAttribute(TRttiType* type, TClass cls, std::int64_t number) : Type(type), Class(cls), Number(number) {}
    TRttiType* Type;
    TClass Class;
    std::int64_t Number;
};

struct TFailingAttribute : TCustomAttribute {
    TFailingAttribute()
    {
        if (++Attempts == 1)
            throw Exception("first attempt fails");
    }
    static inline std::atomic<int> Attempts{0};
};

class TAnimal : public TObject {
public:
    TAnimal() = default;
    explicit TAnimal(const std::string& name) : FName(name) {}
    int Legs() const { return 4; }
    void Speak() {}
    static int Count() { return 0; }
    std::string FName = "Rex";
};

class TDog : public TAnimal {
public:
    bool Barks() const { return true; }
    void Fetch(const std::string&, int&, int, int&) {}
    double FWeight = 1.5;
};

class TPuppy : public TDog {
public:
    char FPad[300] = {};
    std::int32_t FFar = 0;
    long long FUntyped = 0;  // a type nobody registered
};

// Registered after its descendant, and a type of its own file only.
class TFaulty : public TObject {
public:
    int Broken() const { throw Exception("broken getter"); }
    int After() const { return 7; }
};

struct TTestPoint {
    int X = 0;
    int Y = 0;
};

enum TColour : std::uint8_t { clRed, clGreen, clBlue };
using TColours = TSet<TColour>;

void RegisterTestUnit(TRttiRegistrar& r);

// The core units, then the test unit.
std::vector<TUnitEntry> TestUnits();

}  // namespace rtti_test
