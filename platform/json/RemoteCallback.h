#pragma once

#include "platform/json/Json.h"

#include <memory>

namespace platform {

// A callback that a client hands to a server method. `Execute` takes the
// argument over and returns a new value that the caller owns; it raises an
// exception carrying a message when the delivery fails.
//
// An object argument may hold pairs lent by the caller (see TJSONPair), so
// a callback that keeps the argument beyond the call keeps a Clone of it.
class TRemoteCallback {
public:
    virtual ~TRemoteCallback() = default;
    virtual std::unique_ptr<TJSONValue> Execute(std::unique_ptr<TJSONValue> argument) = 0;
};

}  // namespace platform
