#pragma once

// Base classes and small value types that the programs share and that the
// reflection facility lists.

#include "platform/rtti/Object.h"

#include <string>
#include <vector>

namespace platform::rtti {

// A byte string in the code page that stands in for the ANSI one
// (ISO-8859-1): a type of its own so that reflection tells it from text.
class AnsiString : public std::string {
public:
    using std::string::string;
};

// An index outside a list.
class EListError : public Exception {
public:
    using Exception::Exception;
};

// Objects that can copy themselves onto others.
class TPersistent : public TObject {
public:
    virtual void Assign(const TPersistent& source);
};

// An ordered list of strings.
class TStrings : public TPersistent {
public:
    virtual int Count() const = 0;
    virtual const std::string& Get(int index) const = 0;
    virtual int Add(const std::string& text) = 0;
    virtual void Clear() = 0;
    // The strings, each followed by a line break.
    std::string Text() const;
    void Assign(const TPersistent& source) override;
};

class TStringList : public TStrings {
public:
    int Count() const override { return static_cast<int>(FItems.size()); }
    const std::string& Get(int index) const override;
    int Add(const std::string& text) override;
    void Clear() override { FItems.clear(); }

private:
    std::vector<std::string> FItems;
};

struct TPoint {
    int X = 0;
    int Y = 0;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

}  // namespace platform::rtti
