#pragma once

#include "platform/json/RemoteCallback.h"

namespace bench {

// A chat participant that takes every message and answers success.
class TQuietCallback : public platform::TRemoteCallback {
public:
    std::unique_ptr<platform::TJSONValue> Execute(std::unique_ptr<platform::TJSONValue>) override
    {
        auto reply = std::make_unique<platform::TJSONObject>();
        reply->AddPair("status", platform::MakeJSONBool(true));
        return reply;
    }
};

}  // namespace bench
