#include "platform/rtti/Object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace platform::rtti {

namespace {

std::string Demangle(const char* mangled)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && plain ? plain.get() : mangled;
    // The plain class name: drop the namespaces in front of it (outside any
    // template arguments).
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<')
            ++depth;
        else if (name[i] == '>')
            --depth;
        else if (depth == 0 && name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':')
            start = i + 2;
    }
    return name.substr(start);
}

}  // namespace

std::string ClassNameOf(TClass cls)
{
    if (!cls)
        return {};
    // Demangling is slow; each class is worked out once.
    static std::mutex lock;
    static std::unordered_map<std::type_index, std::string> names;
    std::lock_guard guard(lock);
    auto [entry, fresh] = names.try_emplace(std::type_index(*cls));
    if (fresh)
        entry->second = Demangle(cls->name());
    return entry->second;
}

std::string TObject::ToString() const
{
    return ClassName();
}

}  // namespace platform::rtti
