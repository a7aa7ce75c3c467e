/*
 * Holds one build of the registered units. FObjects owns every reflection object, and FTypes lists
 * published types in registration order. FByInfo, FByName and FByQualifiedName find a type by
 * type_info, plain name and qualified name. References to types not yet built wait in FPending and
 * FPendingBases as key and slot pairs.
 */
#pragma once

// The shared reflection data: every reflection object of one build of the
// registered units. Internal to the facility.

#include "platform/rtti/Registrar.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::rtti {

// Attribute records hang off a reflection object only once an attribute is declared on it.
struct TRttiObject::TAttributeData {
    std::vector<TAttributeRecord> Records;
    std::mutex Lock;
    std::atomic<bool> Created{false};
    std::vector<std::unique_ptr<TCustomAttribute>> Objects;
    std::vector<TCustomAttribute*> List;
};

class TRttiPool {
public:
    explicit TRttiPool(const std::vector<TUnitEntry>& units);
    ~TRttiPool();

    TRttiType* Find(const TTypeKey& key) const;
    TRttiType* FindQualified(const std::string& name) const;
    std::span<TRttiType* const> Types() const noexcept { return FTypes; }

private:
    friend class TRttiRegistrar;
    friend class TTypeBuilder;

    void Resolve();
    void CollectMembers(TRttiType& type);

    std::vector<std::unique_ptr<TRttiObject>> FObjects;
    std::vector<TRttiType*> FTypes;
    // Types taken off FTypes by Unlisted; they stay owned and indexed in the maps.
    std::vector<TRttiType*> FUnlisted;
    std::unordered_map<std::type_index, TRttiType*> FByInfo;
    std::unordered_map<std::string, TRttiType*> FByName;
    std::unordered_map<std::string, TRttiType*> FByQualifiedName;
    // Each pair is a type key and the address of the pointer that should receive the found type.
    std::vector<std::pair<TTypeKey, TRttiType**>> FPending;
    std::vector<std::pair<TTypeKey, TRttiInstanceType*>> FPendingBases;
};

}  // namespace platform::rtti
