/*
 * Implements the echo service, which returns each message unchanged and counts its live instances
 * in a process-wide atomic counter. It describes its one remote method, Echo with the parameter
 * Msg, through a descriptor built once on first use.
 */
#include "filterdemo/server/ServerModule.h"

namespace filterdemo {

namespace {
std::atomic<int> Live{0};
}

TDSServerModule1::TDSServerModule1()
{
    ++Live;
}

TDSServerModule1::~TDSServerModule1()
{
    --Live;
}

int TDSServerModule1::LiveInstances() noexcept
{
    return Live;
}

std::string TDSServerModule1::Echo(const std::string& Msg)
{
    return Msg;
}

const platform::TDSClassInfo& TDSServerModule1::ClassInfo()
{
    static const platform::TDSClassInfo info = platform::TDSClassBuilder<TDSServerModule1>("TDSServerModule1")
                                                   .Method("Echo", &TDSServerModule1::Echo, {"Msg"})
                                                   .Build();
    return info;
}

}  // namespace filterdemo
