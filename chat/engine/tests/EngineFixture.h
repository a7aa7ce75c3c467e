#pragma once

#include "chat/engine/ChatDataModule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace chat::testing {

using namespace std::chrono_literals;
using platform::TJSONObject;
using platform::TJSONValue;

// Long enough never to trip on a loaded machine; only reached on failure.
inline constexpr auto Patience = std::chrono::seconds(20);

struct TLine {
    std::string Timestamp, Sender, Content;
    bool operator==(const TLine&) const = default;
};

// A callback that records every chat message object it receives, answers
// with a reply of the test's choosing and lets the test wait for a line.
class TRecordingCallback : public TRemoteCallback {
public:
    using TReply = std::function<std::unique_ptr<TJSONValue>(const TJSONObject& message)>;

    static std::unique_ptr<TJSONValue> Success(const TJSONObject&)
    {
        auto reply = std::make_unique<TJSONObject>();
        reply->AddPair("status", platform::MakeJSONBool(true));
        return reply;
    }

    explicit TRecordingCallback(TReply reply = Success) : FReply(std::move(reply)) {}

    std::unique_ptr<TJSONValue> Execute(std::unique_ptr<TJSONValue> argument) override
    {
        const auto& message = dynamic_cast<const TJSONObject&>(*argument);
        TLine line{message.Get(0).JsonValue()->Value(), message.Get(1).JsonValue()->Value(),
                   message.Get(2).JsonValue()->Value()};
        {
            std::lock_guard lock(FLock);
            FLines.push_back(line);
            FPairs.push_back(&message.Get(0));
        }
        FArrived.notify_all();
        return FReply(message);
    }

    // Waits until `content` from `sender` has arrived `times` times in all.
    bool WaitFor(const std::string& sender, const std::string& content, int times = 1)
    {
        std::unique_lock lock(FLock);
        return FArrived.wait_for(lock, Patience, [&] { return CountLocked(sender, content) >= times; });
    }

    int Count(const std::string& sender, const std::string& content)
    {
        std::lock_guard lock(FLock);
        return CountLocked(sender, content);
    }

    std::vector<TLine> Lines()
    {
        std::lock_guard lock(FLock);
        return FLines;
    }

    // The first pair object of each delivery, to check that pairs are reused.
    std::vector<const platform::TJSONPair*> FirstPairs()
    {
        std::lock_guard lock(FLock);
        return FPairs;
    }

private:
    int CountLocked(const std::string& sender, const std::string& content) const
    {
        int n = 0;
        for (const TLine& line : FLines)
            n += line.Sender == sender && line.Content == content;
        return n;
    }

    TReply FReply;
    std::mutex FLock;
    std::condition_variable FArrived;
    std::vector<TLine> FLines;
    std::vector<const platform::TJSONPair*> FPairs;
};

// A registry of its own per test, and join calls on threads of their own.
class EngineTest : public ::testing::Test {
protected:
    // Starts a join call and returns once the user's welcome reached it.
    std::future<bool>& Join(const std::string& room, const std::string& user, TRecordingCallback& callback)
    {
        const int welcomed = callback.Count("admin", "Welcome " + user);
        auto& join = FJoins.emplace_back(std::async(
            std::launch::async, [this, room, user, &callback] { return Server.TryJoinRoom(room, user, callback); }));
        EXPECT_TRUE(callback.WaitFor("admin", "Welcome " + user, welcomed + 1)) << user << " was not welcomed";
        return join;
    }

    // Callbacks live as long as the fixture, longer than any join call.
    TRecordingCallback& Callback(TRecordingCallback::TReply reply = TRecordingCallback::Success)
    {
        return FCallbacks.emplace_back(std::move(reply));
    }

    static bool Finished(std::future<bool>& join)
    {
        return join.wait_for(Patience) == std::future_status::ready;
    }

    std::deque<TRecordingCallback> FCallbacks;
    // Declared before the registry, so that a failing test's registry
    // releases its join calls before their futures wait for them.
    std::deque<std::future<bool>> FJoins;
    TChatServer Server;
};

}  // namespace chat::testing
