#pragma once

// Lists every reflected item that carries custom attributes.

#include "platform/rtti/Rtti.h"

#include <string>

namespace markscan {

// The dotted name of a reflection item: unit, type, member, parameter.
std::string FullMemberName(const platform::rtti::TRttiObject* item);
// One item's "has:" block, when it has attributes.
void PrintAttributesOf(const platform::rtti::TRttiObject* item);
// The attributed items of one type: the type, its fields, properties,
// methods and their parameters.
void ListTypeMembers(const platform::rtti::TRttiType* type);
// The whole program; returns the exit code.
int Run(platform::rtti::TRttiContext& context);

}  // namespace markscan
