#pragma once

// A custom attribute that announces itself on the console when it is
// created, and a class whose declarations carry it.

#include "platform/rtti/Registrar.h"

#include <cstdint>
#include <string>

class MyDemoAttribute : public platform::rtti::TCustomAttribute {
public:
    MyDemoAttribute(const std::string& AName, platform::rtti::TRttiType* AType);
    explicit MyDemoAttribute(platform::rtti::TClass AClass);
};

class TDemoObject : public platform::rtti::TObject {
public:
    void Foo(const std::string& x);

private:
    friend void RegisterDemoAttr(platform::rtti::TRttiRegistrar& r);
    std::int32_t FField = 0;
};

void RegisterDemoAttr(platform::rtti::TRttiRegistrar& r);
