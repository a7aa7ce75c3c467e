/*
 * Implements object assignment and the string list. TPersistent::Assign always refuses with
 * EInvalidCast. TStrings::Assign copies any other TStrings through the virtual Count, Get, Clear
 * and Add, so one list kind can be copied onto another.
 */
#include "platform/rtti/Classes.h"

#include <string>

namespace platform::rtti {

void TPersistent::Assign(const TPersistent& source)
{
    throw EInvalidCast("Cannot assign a " + source.ClassName() + " to a " + ClassName());
}

std::string TStrings::Text() const
{
    std::string text;
    for (int i = 0; i < Count(); ++i)
        text += Get(i) + "\n";
    return text;
}

void TStrings::Assign(const TPersistent& source)
{
    const auto* strings = dynamic_cast<const TStrings*>(&source);
    if (!strings) {
        TPersistent::Assign(source);
        return;
    }
    // Self-assignment returns early because Clear would otherwise empty the source before it is
    // read.
    if (strings == this)
        return;
    Clear();
    for (int i = 0; i < strings->Count(); ++i)
        Add(strings->Get(i));
}

const std::string& TStringList::Get(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return FItems[static_cast<std::size_t>(index)];
}

int TStringList::Add(const std::string& text)
{
    FItems.push_back(text);
    return Count() - 1;
}

}  // namespace platform::rtti
