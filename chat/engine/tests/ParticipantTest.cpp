/*
 * Drives a participant directly, with no room or registry, through recording callbacks. It checks
 * the shape and key order of the message object, that its three pairs are reused across
 * deliveries, and how each kind of reply maps to a result and an error. It also checks that a
 * success keeps an earlier error and how Terminate signals its event.
 */
#include "EngineFixture.h"

using namespace chat;
using namespace chat::testing;
using namespace platform;

namespace {

// Parses JSON text into a reply for the case table.
std::unique_ptr<TJSONValue> Reply(const char* json)
{
    return ParseJSONValue(json);
}

}  // namespace

TEST(ParticipantTest, MessageObjectHasThreePairsInOrderAndReusesThem)
{
    TRecordingCallback callback;
    TChatRoomParticipant participant("bob", callback);

    EXPECT_TRUE(participant.Message("t1", "alice", "hello"));
    // An empty content still makes a full three-pair object.
    EXPECT_TRUE(participant.Message("t2", "admin", ""));

    const std::vector<TLine> expected = {{"t1", "alice", "hello"}, {"t2", "admin", ""}};
    EXPECT_EQ(callback.Lines(), expected);
    // Both objects carried the very same pair objects, and the first object
    // being freed by the callback left them intact for the second.
    const auto pairs = callback.FirstPairs();
    ASSERT_EQ(pairs.size(), 2u);
    // The same address means the pairs were lent rather than copied, and they outlived the first
    // message object.
    EXPECT_EQ(pairs[0], pairs[1]);
    EXPECT_EQ(pairs[0]->Key(), "timestamp");
}

TEST(ParticipantTest, MessageWritesTheKeysInOrder)
{
    std::string seen;
    TRecordingCallback callback([&](const TJSONObject& message) {
        seen = message.ToString();
        return TRecordingCallback::Success(message);
    });
    TChatRoomParticipant participant("bob", callback);
    participant.Message("12/15/26", "admin", "Welcome bob");
    // The key order comes from the AddPair calls, not from the order in which the pairs are
    // declared.
    EXPECT_EQ(seen, R"({"timestamp":"12/15/26","sender":"admin","content":"Welcome bob"})");
}

TEST(ParticipantTest, ReplyDecidesTheOutcome)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<TJSONValue>()> reply;
        bool delivered;
        int error;
        std::string message;  // empty: only checked to be non-empty for -1
    };
    // Only the first value's falseness and, for failures, the types of the next two values decide
    // the outcome; the cases keyed s, c and t show that keys never matter.
    const Case cases[] = {
        {"success", [] { return Reply(R"({"status":true})"); }, true, 0, ""},
        {"any other first value", [] { return Reply(R"({"x":0})"); }, true, 0, ""},
        {"failure reply", [] { return Reply(R"({"status":false,"code":42,"text":"busy"})"); }, false, 42, "busy"},
        {"raises", []() -> std::unique_ptr<TJSONValue> { throw std::runtime_error("gone"); }, false, -1, "gone"},
        {"no reply", [] { return std::unique_ptr<TJSONValue>(); }, false, -1, ""},
        {"not an object", [] { return Reply("[false,1,\"x\"]"); }, false, -1, ""},
        {"empty object", [] { return Reply("{}"); }, false, -1, ""},
        {"failure too short", [] { return Reply(R"({"status":false,"code":42})"); }, false, -1, ""},
        {"code not a number", [] { return Reply(R"({"s":false,"c":"42","t":"busy"})"); }, false, -1, ""},
        {"code beyond 32 bits", [] { return Reply(R"({"s":false,"c":4294967296,"t":"busy"})"); }, false, -1, ""},
        {"text not a string", [] { return Reply(R"({"s":false,"c":1,"t":2})"); }, false, -1, ""},
    };
    // Each case gets a fresh participant, so errors never carry over; ResetError is checked to
    // restore code 0 and an empty message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRecordingCallback callback([&](const TJSONObject&) { return c.reply(); });
        TChatRoomParticipant participant("bob", callback);
        EXPECT_EQ(participant.Message("t", "alice", "hi"), c.delivered);
        EXPECT_EQ(participant.Error(), c.error);
        // For -1, the text comes from the raised exception, so only its presence is checked unless
        // the case names it.
        if (c.error == -1) {
            EXPECT_FALSE(participant.ErrorMessage().empty());
        }
        if (!c.message.empty()) {
            EXPECT_EQ(participant.ErrorMessage(), c.message);
        }
        participant.ResetError();
        EXPECT_EQ(participant.Error(), 0);
        EXPECT_EQ(participant.ErrorMessage(), "");
    }
}

TEST(ParticipantTest, ALaterSuccessKeepsTheLastFailure)
{
    bool fail = true;
    TRecordingCallback callback([&](const TJSONObject& m) -> std::unique_ptr<TJSONValue> {
        if (fail)
            throw std::runtime_error("gone");
        return TRecordingCallback::Success(m);
    });
    TChatRoomParticipant participant("bob", callback);
    EXPECT_FALSE(participant.Message("t", "a", "1"));
    fail = false;
    EXPECT_TRUE(participant.Message("t", "a", "2"));
    // The successful second delivery does not clear the error left by the first.
    EXPECT_EQ(participant.Error(), -1);
    EXPECT_EQ(participant.ErrorMessage(), "gone");
}

TEST(ParticipantTest, TerminateBeforeTheWaitIsNotLostAndReleasesOnce)
{
    TRecordingCallback callback;
    TChatRoomParticipant participant("bob", callback);
    EXPECT_EQ(participant.Status(), TParticipantStatus::psCreated);
    participant.Terminate();
    participant.Terminate();
    EXPECT_EQ(participant.Status(), TParticipantStatus::psTerminated);
    // The first zero-time wait consumes the one signal and the second finds the event reset, so
    // two Terminates release only one wait.
    EXPECT_TRUE(participant.TerminateEvent().WaitFor(0ms));
    EXPECT_FALSE(participant.TerminateEvent().WaitFor(0ms));
}
