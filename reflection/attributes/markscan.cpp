// markscan: lists every reflected item that carries custom attributes.

#include "reflection/attributes/AttributeLister.h"

namespace {
// One context for the whole run; the reflection data, attribute objects
// included, is released with it when the program ends.
platform::rtti::TRttiContext Context;
}  // namespace

int main()
{
    return markscan::Run(Context);
}
