/*
 * Keeps a process-wide map from filter id to factory function and builds ordered filter chains
 * from it. Registrations, usually held by TFilterRegistration objects for a scope, add and remove
 * entries under one mutex, and CreateFilter looks an id up and calls its factory. A collection
 * owns its filters and passes every buffer through them first to last. It can write itself out as
 * a JSON description, and FromDescription rebuilds the reversed chain from such a description,
 * setting each filter's parameters as it goes.
 */
#include "platform/remote/TransportFilter.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

// Lock guards Classes, and every access to the map below takes it, so filters can be registered,
// removed and created from several threads.
struct TFactoryRegistry {
    std::mutex Lock;
    std::map<std::string, TTransportFilterFactory::TCreate> Classes;
};

// The function-local static is built on first use, so registrations made from other static objects
// find the map ready whatever order their translation units start in.
TFactoryRegistry& Registry()
{
    static TFactoryRegistry registry;
    return registry;
}

}  // namespace

void TTransportFilterFactory::RegisterFilter(const std::string& filterId, TCreate create)
{
    auto& registry = Registry();
    std::lock_guard lock(registry.Lock);
    // Assigning through operator[] replaces any factory already registered under the same id, so
    // the last registration wins.
    registry.Classes[filterId] = std::move(create);
}

void TTransportFilterFactory::UnregisterFilter(const std::string& filterId)
{
    auto& registry = Registry();
    std::lock_guard lock(registry.Lock);
    // Erasing an id that is not registered does nothing.
    registry.Classes.erase(filterId);
}

std::unique_ptr<TTransportFilter> TTransportFilterFactory::CreateFilter(const std::string& filterId)
{
    // The factory is copied out under the lock and called after the lock is released. A factory
    // that itself registers or creates filters therefore never takes the non-recursive mutex
    // twice, and other threads are not held up while it runs.
    TCreate create;
    {
        auto& registry = Registry();
        std::lock_guard lock(registry.Lock);
        const auto found = registry.Classes.find(filterId);
        if (found == registry.Classes.end())
            return nullptr;
        create = found->second;
    }
    return create();
}

// The class is registered in the constructor and removed in the destructor, so it is available
// while this object lives. Copying is deleted, so no copy unregisters the id on its own.
TFilterRegistration::TFilterRegistration(std::string filterId, TTransportFilterFactory::TCreate create)
    : FId(std::move(filterId))
{
    TTransportFilterFactory::RegisterFilter(FId, std::move(create));
}

TFilterRegistration::~TFilterRegistration()
{
    TTransportFilterFactory::UnregisterFilter(FId);
}

int TTransportFilterCollection::AddFilter(const std::string& filterId)
{
    auto filter = TTransportFilterFactory::CreateFilter(filterId);
    if (!filter)
        return -1;
    // An unknown id returns -1 before anything is appended, so later filters keep consecutive
    // indexes: adding Shift, an unknown id and then Reverse gives 0, -1 and 1.
    return AddFilter(std::move(filter));
}

int TTransportFilterCollection::AddFilter(std::unique_ptr<TTransportFilter> filter)
{
    FFilters.push_back(std::move(filter));
    return static_cast<int>(FFilters.size()) - 1;
}

TTransportFilter& TTransportFilterCollection::GetFilter(int index) const
{
    // Negative indexes and indexes at or past Count throw std::out_of_range instead of reaching
    // the vector.
    if (index < 0 || index >= Count())
        throw std::out_of_range("Filter index " + std::to_string(index) + " is out of range");
    return *FFilters[static_cast<std::size_t>(index)];
}

TBytes TTransportFilterCollection::ProcessInput(TBytes data) const
{
    // Each filter takes the previous result by move, so it may rewrite the buffer in place. An
    // empty collection returns the data unchanged.
    for (const auto& filter : FFilters)
        data = filter->ProcessInput(std::move(data));
    return data;
}

TBytes TTransportFilterCollection::ProcessOutput(TBytes data) const
{
    // This runs in the same order as ProcessInput. The reversal needed to undo a peer's chain
    // comes from FromDescription building that chain backwards.
    for (const auto& filter : FFilters)
        data = filter->ProcessOutput(std::move(data));
    return data;
}

std::unique_ptr<TJSONObject> TTransportFilterCollection::Description() const
{
    auto description = std::make_unique<TJSONObject>();
    for (const auto& filter : FFilters) {
        auto parameters = std::make_unique<TJSONObject>();
        for (const std::string& name : filter->Parameters()) {
            std::string value = filter->GetParameterValue(name);
            // Empty values are written as JSON null, and FromDescription turns null back into an
            // empty string, so an unset parameter round-trips.
            if (value.empty())
                parameters->AddPair(name, std::make_unique<TJSONNull>());
            else
                parameters->AddPair(name, std::move(value));
        }
        description->AddPair(filter->Id(), std::move(parameters));
    }
    return description;
}

TTransportFilterCollection TTransportFilterCollection::FromDescription(const TJSONObject& description)
{
    TTransportFilterCollection chain;
    // Counting down with i-- > 0 visits indexes Count-1 down to 0 and runs no pass for an empty
    // description, with no unsigned wrap. Appending in this order reverses the described chain:
    // Shift, Reverse becomes Reverse, Shift.
    for (std::size_t i = description.Count(); i-- > 0;) {
        const TJSONPair& entry = description.Get(i);
        auto filter = TTransportFilterFactory::CreateFilter(entry.Key());
        if (!filter)
            throw ETransportFilterError("Communication filter " + entry.Key() +
                                        " is not registered. Filter class needs to be registered in order to "
                                        "communicate with the server.");
        // An entry whose value is not an object is still created and added, just without
        // parameters.
        if (const auto* parameters = dynamic_cast<const TJSONObject*>(entry.JsonValue())) {
            for (std::size_t p = 0; p < parameters->Count(); ++p) {
                const TJSONPair& parameter = parameters->Get(p);
                const TJSONValue* value = parameter.JsonValue();
                const std::string text =
                    !value || value->Kind() == TJSONKind::Null ? std::string() : value->Value();
                // The first parameter a filter refuses aborts the whole build, and the partly
                // built chain is discarded with the exception.
                if (!filter->SetParameterValue(parameter.Key(), text))
                    throw ETransportFilterError("Filter " + entry.Key() + " rejected setup parameter " +
                                                parameter.Key() + " given value " + text +
                                                ". At this point the server communication is not possible due "
                                                "to this incompatibility.");
            }
        }
        chain.AddFilter(std::move(filter));
    }
    return chain;
}

}  // namespace platform
