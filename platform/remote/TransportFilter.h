#pragma once

// Transport filters: byte-buffer transformations that every frame of a
// connection passes through. The server sends its filters' description when
// a connection is set up, and a client builds the mirrored chain from it.

#include "platform/json/Json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

using TBytes = std::vector<std::uint8_t>;

// Filters are shared by every connection of a server transport and run on
// several threads at once: ProcessInput, ProcessOutput and
// GetParameterValue must not change the filter. SetParameterValue is called
// only while a transport or connection is being set up.
class TTransportFilter {
public:
    virtual ~TTransportFilter() = default;

    virtual std::string Id() const = 0;
    virtual std::string GetParameterValue(const std::string& paramName) const = 0;
    virtual bool SetParameterValue(const std::string& paramName, const std::string& paramValue) = 0;
    // For data about to be sent. May rewrite `data` in place and return it.
    virtual TBytes ProcessInput(TBytes data) = 0;
    // For data just received.
    virtual TBytes ProcessOutput(TBytes data) = 0;
    // The parameters sent to the peer, with their values, at set-up.
    virtual std::vector<std::string> Parameters() const = 0;
    // The parameters offered for editing on a transport's filter entry.
    virtual std::vector<std::string> UserParameters() const = 0;
};

// The process-wide registry of filter classes by id.
class TTransportFilterFactory {
public:
    using TCreate = std::function<std::unique_ptr<TTransportFilter>()>;

    static void RegisterFilter(const std::string& filterId, TCreate create);
    template <class TFilter>
    static void RegisterFilter(const std::string& filterId)
    {
        RegisterFilter(filterId, [] { return std::make_unique<TFilter>(); });
    }
    static void UnregisterFilter(const std::string& filterId);
    // A new filter of the class registered under `filterId`, or null.
    static std::unique_ptr<TTransportFilter> CreateFilter(const std::string& filterId);
};

// Registers a filter class for the life of a scope (a program's run).
class TFilterRegistration {
public:
    TFilterRegistration(std::string filterId, TTransportFilterFactory::TCreate create);
    ~TFilterRegistration();
    TFilterRegistration(const TFilterRegistration&) = delete;
    TFilterRegistration& operator=(const TFilterRegistration&) = delete;

private:
    std::string FId;
};

class ETransportFilterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An ordered list of filters, applied first to last in both directions.
class TTransportFilterCollection {
public:
    // Creates the filter through the factory and appends it; its index, or
    // -1 when no filter is registered under `filterId`.
    int AddFilter(const std::string& filterId);
    int AddFilter(std::unique_ptr<TTransportFilter> filter);
    TTransportFilter& GetFilter(int index) const;
    int Count() const noexcept { return static_cast<int>(FFilters.size()); }
    bool Empty() const noexcept { return FFilters.empty(); }

    TBytes ProcessInput(TBytes data) const;
    TBytes ProcessOutput(TBytes data) const;

    // {filter id: {parameter: value or null}} in list order.
    std::unique_ptr<TJSONObject> Description() const;
    // The mirrored chain a client builds from a server's description: the
    // filters in reverse order, each given the parameters in the order
    // described. Raises ETransportFilterError with the platform's texts.
    static TTransportFilterCollection FromDescription(const TJSONObject& description);

private:
    std::vector<std::unique_ptr<TTransportFilter>> FFilters;
};

}  // namespace platform
