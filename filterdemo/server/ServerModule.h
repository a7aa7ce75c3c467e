#pragma once

#include "platform/remote/ServerMethods.h"

#include <atomic>
#include <string>

namespace filterdemo {

// The echo service: one instance per connection.
class TDSServerModule1 : public platform::TDSServerModule {
public:
    TDSServerModule1();
    ~TDSServerModule1() override;

    std::string Echo(const std::string& Msg);

    static const platform::TDSClassInfo& ClassInfo();
    // How many instances live now (one per connection that has called).
    static int LiveInstances() noexcept;
};

}  // namespace filterdemo
