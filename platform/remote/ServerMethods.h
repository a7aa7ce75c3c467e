#pragma once

// Publishing server methods: a class derived from TDSServerModule declares
// its methods once, with a typed builder that deduces parameter and result
// types from the member function pointers.

#include "platform/json/Json.h"
#include "platform/json/RemoteCallback.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

// The base of every published class.
class TDSServerModule {
public:
    virtual ~TDSServerModule() = default;
};

enum class TDSParamType { String, Boolean, Callback, Json };

const char* ParamTypeName(TDSParamType type) noexcept;

struct TDSParamInfo {
    std::string Name;
    TDSParamType Type;
};

using TDSArgument = std::variant<std::string, bool, TRemoteCallback*>;

struct TDSMethodInfo {
    std::string Name;
    std::vector<TDSParamInfo> Inputs;
    std::optional<TDSParamType> Result;  // none for a procedure
    std::function<std::unique_ptr<TJSONValue>(TDSServerModule&, std::vector<TDSArgument>&)> Invoke;
};

struct TDSClassInfo {
    std::string Name;
    std::function<std::unique_ptr<TDSServerModule>()> Create;
    std::vector<TDSMethodInfo> Methods;

    const TDSMethodInfo* FindMethod(const std::string& name) const;
};

// The call in progress on this thread, as a published method sees it.
class TDSInvocation {
public:
    // Null outside a server method call.
    static TDSInvocation* Current() noexcept;

    // The identity the client process presented when it connected; empty
    // when it presented none.
    virtual const std::string& ClientIdentity() const = 0;

    class THook {
    public:
        virtual ~THook() = default;
    };
    // Runs `hook` once, on a server thread of its own kind (never one that
    // reads connections), when this call's connection closes before the
    // call has returned. Dropping the result cancels the hook.
    virtual std::unique_ptr<THook> OnConnectionClosed(std::function<void()> hook) = 0;

    // Runs `method` on `instance` with this invocation as the current one.
    std::unique_ptr<TJSONValue> Run(const TDSMethodInfo& method, TDSServerModule& instance,
                                    std::vector<TDSArgument>& args);

protected:
    ~TDSInvocation() = default;
};

namespace detail {

template <class T>
struct TParam;
template <>
struct TParam<const std::string&> {
    static constexpr TDSParamType Type = TDSParamType::String;
    static const std::string& Get(TDSArgument& a) { return std::get<std::string>(a); }
};
template <>
struct TParam<std::string> : TParam<const std::string&> {};
template <>
struct TParam<bool> {
    static constexpr TDSParamType Type = TDSParamType::Boolean;
    static bool Get(TDSArgument& a) { return std::get<bool>(a); }
};
template <>
struct TParam<TRemoteCallback&> {
    static constexpr TDSParamType Type = TDSParamType::Callback;
    static TRemoteCallback& Get(TDSArgument& a) { return *std::get<TRemoteCallback*>(a); }
};

template <class R>
struct TResult;
template <>
struct TResult<void> {
    static constexpr std::optional<TDSParamType> Type{};
};
template <>
struct TResult<bool> {
    static constexpr std::optional<TDSParamType> Type{TDSParamType::Boolean};
    static std::unique_ptr<TJSONValue> ToJson(bool r) { return MakeJSONBool(r); }
};
template <>
struct TResult<std::string> {
    static constexpr std::optional<TDSParamType> Type{TDSParamType::String};
    static std::unique_ptr<TJSONValue> ToJson(std::string r) { return std::make_unique<TJSONString>(std::move(r)); }
};
template <>
struct TResult<std::unique_ptr<TJSONValue>> {
    static constexpr std::optional<TDSParamType> Type{TDSParamType::Json};
    static std::unique_ptr<TJSONValue> ToJson(std::unique_ptr<TJSONValue> r) { return r; }
};

}  // namespace detail

template <class TModule>
class TDSClassBuilder {
public:
    explicit TDSClassBuilder(std::string className)
    {
        FInfo.Name = std::move(className);
        FInfo.Create = [] { return std::make_unique<TModule>(); };
    }

    template <class R, class... A>
    TDSClassBuilder& Method(std::string name, R (TModule::*method)(A...),
                            std::array<const char*, sizeof...(A)> parameterNames)
    {
        TDSMethodInfo info;
        info.Name = std::move(name);
        const TDSParamType types[] = {detail::TParam<A>::Type..., TDSParamType::Json};
        for (std::size_t i = 0; i < sizeof...(A); ++i)
            info.Inputs.push_back({parameterNames[i], types[i]});
        info.Result = detail::TResult<R>::Type;
        info.Invoke = [method](TDSServerModule& module, std::vector<TDSArgument>& args) {
            auto& self = static_cast<TModule&>(module);
            return [&]<std::size_t... I>(std::index_sequence<I...>) -> std::unique_ptr<TJSONValue> {
                if constexpr (std::is_void_v<R>) {
                    (self.*method)(detail::TParam<A>::Get(args[I])...);
                    return std::make_unique<TJSONNull>();
                } else {
                    return detail::TResult<R>::ToJson((self.*method)(detail::TParam<A>::Get(args[I])...));
                }
            }(std::index_sequence_for<A...>{});
        };
        FInfo.Methods.push_back(std::move(info));
        return *this;
    }

    TDSClassInfo Build() { return std::move(FInfo); }

private:
    TDSClassInfo FInfo;
};

}  // namespace platform
