/*
 * Tests the registry through the fixture's own TChatServer, with join calls running on threads of
 * their own. It covers uniqueness and case of room and user ids, refusals without side effects,
 * delivery of one speech to every participant with one timestamp, and serialised deliveries under
 * concurrent speakers. It also covers the lifetime rules of terminated, removed and raising rooms.
 * Two tests build their own registry to check the process-wide ChatServer pointer and that
 * destroying a registry releases join calls still inside.
 */
#include "EngineFixture.h"

#include <atomic>

using namespace chat;
using namespace chat::testing;

namespace {

using RegistryTest = EngineTest;

// A room whose join calls linger after their release until the test opens
// the gate, and which tells when it is destroyed.
class TLingeringRoom : public TChatRoom {
public:
    // All three references point at the test's locals, which must outlive the room.
    TLingeringRoom(platform::TEvent& gate, platform::TEvent& released, std::atomic<bool>& destroyed)
        : FGate(gate), FReleased(released), FDestroyed(destroyed) {}
    ~TLingeringRoom() override { FDestroyed = true; }
    void EnterChatRoom(TChatRoomParticipant* participant) override
    {
        // The base stay returns once the room is terminated; holding the call afterwards keeps the
        // join count above zero.
        TChatRoom::EnterChatRoom(participant);
        FReleased.SetEvent();
        FGate.WaitFor();
    }

private:
    platform::TEvent& FGate;
    platform::TEvent& FReleased;
    std::atomic<bool>& FDestroyed;
};

class TRaisingRoom : public TChatRoom {
public:
    // Raises in place of the whole stay, so TryJoinRoom's leave runs on its raising path.
    void EnterChatRoom(TChatRoomParticipant*) override { throw std::runtime_error("boom"); }
};

}  // namespace

TEST_F(RegistryTest, RoomIdsAreUniqueAndCaseSensitive)
{
    EXPECT_TRUE(Server.CreateRoom("public"));
    EXPECT_FALSE(Server.CreateRoom("public"));
    EXPECT_TRUE(Server.CreateRoom("Public"));

    TChatRoom mine;
    // The given room is not registered and stays with the test.
    EXPECT_FALSE(Server.CreateRoom("public", mine)) << "a taken id refuses a given room too";
    auto& alice = Callback();
    Join("public", "alice", alice);
    EXPECT_TRUE(Server.TryBroadcastSentence("public", "alice", "hi"));
    // "Public" and "public" are distinct rooms, so alice in one is no participant of the other.
    EXPECT_FALSE(Server.TryBroadcastSentence("Public", "alice", "hi")) << "alice is not in the other room";
}

TEST_F(RegistryTest, UserIdsAreCaseSensitiveAndADuplicateIsRefusedAtOnce)
{
    ASSERT_TRUE(Server.CreateRoom("r"));
    auto& bob = Callback();
    auto& Bob = Callback();
    auto& impostor = Callback();
    Join("r", "bob", bob);
    Join("r", "Bob", Bob);

    // Refused on this thread, without blocking, and nobody hears of it.
    EXPECT_FALSE(Server.TryJoinRoom("r", "bob", impostor));
    EXPECT_TRUE(impostor.Lines().empty());
    // bob heard his own welcome and Bob's; the refused impostor added no line.
    EXPECT_EQ(bob.Lines().size(), 2u) << "Welcome bob, Welcome Bob, nothing more";
    EXPECT_TRUE(Server.TryBroadcastSentence("r", "bob", "still me"));
    EXPECT_EQ(bob.Count("bob", "still me"), 1);
}

TEST_F(RegistryTest, UnknownRoomsAndUsersAreRefusedWithoutSideEffects)
{
    auto& callback = Callback();
    EXPECT_FALSE(Server.TryJoinRoom("nowhere", "alice", callback));
    EXPECT_TRUE(callback.Lines().empty());
    EXPECT_FALSE(Server.TryBroadcastSentence("nowhere", "alice", "hi"));
    EXPECT_FALSE(Server.TerminateParticipant("nowhere", "alice"));
    EXPECT_FALSE(Server.TerminateRoom("nowhere"));
    EXPECT_FALSE(Server.RemoveRoom("nowhere"));

    ASSERT_TRUE(Server.CreateRoom("r"));
    Join("r", "alice", callback);
    // mallory is not in r, so nothing is delivered.
    EXPECT_FALSE(Server.TryBroadcastSentence("r", "mallory", "hi")) << "only a participant may speak";
    EXPECT_EQ(callback.Count("mallory", "hi"), 0);
    EXPECT_FALSE(Server.TerminateParticipant("r", "mallory"));
}

TEST_F(RegistryTest, SpeechReachesEveryParticipantIncludingTheSpeaker)
{
    ASSERT_TRUE(Server.CreateRoom("r"));
    auto& alice = Callback();
    auto& bob = Callback();
    Join("r", "alice", alice);
    Join("r", "bob", bob);
    // Even an empty sentence is delivered.
    ASSERT_TRUE(Server.TryBroadcastSentence("r", "alice", ""));
    EXPECT_EQ(alice.Count("alice", ""), 1);
    EXPECT_EQ(bob.Count("alice", ""), 1);
    // One speech, one timestamp for everybody.
    EXPECT_EQ(alice.Lines().back().Timestamp, bob.Lines().back().Timestamp);
}

TEST_F(RegistryTest, DeliveriesNeverOverlapAcrossConcurrentSpeakers)
{
    ASSERT_TRUE(Server.CreateRoom("r"));
    std::atomic<int> inFlight{0};
    std::atomic<bool> overlapped{false};
    // Counts deliveries in progress; two at once would mean two speeches ran outside the one
    // registry lock.
    const auto exclusive = [&](const TJSONObject& m) {
        if (inFlight.fetch_add(1) != 0)
            overlapped = true;
        std::this_thread::yield();
        inFlight.fetch_sub(1);
        return TRecordingCallback::Success(m);
    };
    auto& alice = Callback(exclusive);
    auto& bob = Callback(exclusive);
    Join("r", "alice", alice);
    Join("r", "bob", bob);

    constexpr int Sentences = 200;
    auto speak = [&](const char* who) {
        for (int i = 0; i < Sentences; ++i)
            Server.TryBroadcastSentence("r", who, std::to_string(i));
    };
    std::thread a(speak, "alice"), b(speak, "bob");
    a.join();
    b.join();
    EXPECT_FALSE(overlapped);
    // Welcome alice and Welcome bob, then 200 sentences from each speaker: 2 + 2 * 200 = 402
    // lines.
    EXPECT_EQ(alice.Lines().size(), 2u + 2 * Sentences);
    EXPECT_TRUE(Server.TerminateRoom("r"));  // before the counters go out of scope
}

TEST_F(RegistryTest, TerminatedRoomLivesUntilItsLastJoinCallHasLeft)
{
    platform::TEvent gate, released;
    std::atomic<bool> destroyed{false};
    ASSERT_TRUE(Server.CreateRoom("slow", std::make_unique<TLingeringRoom>(gate, released, destroyed)));
    auto& alice = Callback();
    auto& join = Join("slow", "alice", alice);

    // Runs on its own thread because it blocks until the lingering join call leaves.
    auto terminate = std::async(std::launch::async, [&] { return Server.TerminateRoom("slow"); });
    ASSERT_TRUE(released.WaitFor(Patience));
    // The join call is still inside the room: TerminateRoom must keep
    // waiting, however long we give it.
    EXPECT_EQ(terminate.wait_for(300ms), std::future_status::timeout);
    EXPECT_FALSE(destroyed);

    gate.SetEvent();
    ASSERT_TRUE(Finished(join));
    // The released join call still reports that the user left normally.
    EXPECT_TRUE(join.get());
    ASSERT_EQ(terminate.wait_for(Patience), std::future_status::ready);
    EXPECT_TRUE(terminate.get());
    // The registry owned the room and freed it only after the count fell to zero.
    EXPECT_TRUE(destroyed);
}

TEST_F(RegistryTest, AnErrorInsideTheStayStillRemovesTheParticipant)
{
    ASSERT_TRUE(Server.CreateRoom("r", std::make_unique<TRaisingRoom>()));
    auto& alice = Callback();
    EXPECT_THROW(Server.TryJoinRoom("r", "alice", alice), std::runtime_error);
    // Gone from the room and from the join count: the id can join again
    // (and fails the same way), and terminating does not wait.
    EXPECT_THROW(Server.TryJoinRoom("r", "alice", alice), std::runtime_error);
    // Returns without waiting, because both raising calls lowered the count.
    EXPECT_TRUE(Server.TerminateRoom("r"));
}

TEST_F(RegistryTest, RemoveRoomLeavesTheRoomToItsOwner)
{
    TChatRoom mine;
    ASSERT_TRUE(Server.CreateRoom("mine", mine));
    EXPECT_TRUE(Server.RemoveRoom("mine"));
    EXPECT_FALSE(Server.RemoveRoom("mine"));
    // crsEmpty shows that removal did not terminate the room, which was never joined.
    EXPECT_EQ(mine.Status(), TChatRoomStatus::crsEmpty) << "removal neither terminates nor frees";
    // Once removed, the id is free for the same room again.
    EXPECT_TRUE(Server.CreateRoom("mine", mine));
    EXPECT_TRUE(Server.RemoveRoom("mine"));
}

// Uses no fixture, since the fixture's own registry would already occupy ChatServer.
TEST(RegistryLifetimeTest, OneRegistryPerProcessReachableAsChatServer)
{
    EXPECT_EQ(ChatServer, nullptr);
    {
        TChatServer registry;
        EXPECT_EQ(ChatServer, &registry);
        // The temporary's constructor raises, so it never takes ChatServer.
        EXPECT_THROW(TChatServer{}, std::logic_error);
    }
    EXPECT_EQ(ChatServer, nullptr);
}

TEST(RegistryLifetimeTest, DestroyingTheRegistryReleasesJoinCallsStillInside)
{
    TRecordingCallback alice;
    std::future<bool> join;
    {
        TChatServer registry;
        ASSERT_TRUE(registry.CreateRoom("r"));
        // alice is declared outside the block, so the callback outlives both the registry and the
        // join call.
        join = std::async(std::launch::async, [&] { return registry.TryJoinRoom("r", "alice", alice); });
        ASSERT_TRUE(alice.WaitFor("admin", "Welcome alice"));
    }
    // Leaving the block destroyed the registry, which terminated r and waited for this join call
    // to leave.
    ASSERT_EQ(join.wait_for(Patience), std::future_status::ready);
    EXPECT_TRUE(join.get());
    // The farewell was spoken once, before the release, and no bye followed because the room was
    // already terminated.
    EXPECT_EQ(alice.Count("admin", "Chat room terminated"), 1);
}
