/*
 * Exercises TChatRoom through the engine fixture. Each test joins participants through the server
 * registry, then checks three things: what each recording callback heard, the room's status, and
 * what reached the room registered as "admin". Before each test the fixture registers a fresh room
 * "r" and a TReportRoom under "admin", so failure reports land in Admin.Reports; after each test
 * it takes both out. Join hands back a future<bool> for the join call, and Finished tells whether
 * that call has returned. Some tests build a room and participants directly to drive
 * TryAddParticipant, EnterChatRoom and Terminate without the registry.
 */
#include "EngineFixture.h"

using namespace chat;
using namespace chat::testing;

namespace {

// Stands where the server window's admin room stands: it records the
// failure reports that rooms send to the room "admin".
class TReportRoom : public TChatRoom {
public:
    struct TReport {
        std::string Speaker, Text;
        std::thread::id Thread;
    };
    bool HasParticipant(const std::string&) override { return true; }
    void Speak(const std::string& Id, const std::string& sentence) override
    {
        // The thread id is kept so a test can tell that the report was made on the speaking thread
        // itself rather than queued elsewhere.
        Reports.push_back({Id, sentence, std::this_thread::get_id()});
    }
    std::vector<TReport> Reports;
};

class RoomTest : public EngineTest {
protected:
    void SetUp() override
    {
        // Registration order matters only for failure: if either name is already taken, the ASSERT
        // stops the test before it runs.
        ASSERT_TRUE(Server.CreateRoom("r", Room));
        ASSERT_TRUE(Server.CreateRoom("admin", Admin));
    }
    // These rooms are ours, so they leave the registry before they go.
    void TearDown() override
    {
        // Terminating "r" rather than just removing it lets join calls still inside it return
        // before Room is destroyed; a second terminate of the same name returns false, as the
        // third test shows.
        Server.TerminateRoom("r");
        Server.RemoveRoom("admin");
    }
    TChatRoom Room;
    TReportRoom Admin;
};

}  // namespace

TEST_F(RoomTest, NewcomerIsWelcomedToEveryoneIncludingItself)
{
    auto& alice = Callback();
    auto& bob = Callback();
    auto& carol = Callback();
    Join("r", "alice", alice);
    Join("r", "bob", bob);
    Join("r", "carol", carol);
    // Join returns once carol heard her welcome; the others may hear it later.
    for (TRecordingCallback* who : {&alice, &bob, &carol}) {
        EXPECT_TRUE(who->WaitFor("admin", "Welcome carol"));
        EXPECT_EQ(who->Count("admin", "Welcome carol"), 1);
    }
    // Alice heard her own welcome once, so the newcomer is not skipped when it is the only member.
    EXPECT_EQ(alice.Count("admin", "Welcome alice"), 1);
    EXPECT_EQ(Room.Status(), TChatRoomStatus::crsActive);
}

TEST_F(RoomTest, LogoutSaysByeToEveryoneIncludingTheLeaverThenRemovesIt)
{
    auto& alice = Callback();
    auto& bob = Callback();
    Join("r", "alice", alice);
    auto& bobJoin = Join("r", "bob", bob);

    // Ending bob makes his pending join call return, and its future yields true.
    ASSERT_TRUE(Server.TerminateParticipant("r", "bob"));
    ASSERT_TRUE(Finished(bobJoin));
    EXPECT_TRUE(bobJoin.get());
    EXPECT_EQ(alice.Count("admin", "Bye bob"), 1);
    EXPECT_EQ(bob.Count("admin", "Bye bob"), 1);
    // Bob is already gone, so ending him again returns false.
    EXPECT_FALSE(Server.TerminateParticipant("r", "bob"));

    ASSERT_TRUE(Server.TryBroadcastSentence("r", "alice", "still here?"));
    // After removal, broadcasts in the room no longer reach bob's callback.
    EXPECT_EQ(bob.Count("alice", "still here?"), 0);
    EXPECT_EQ(Room.Status(), TChatRoomStatus::crsActive) << "a room whose users left stays active";
}

TEST_F(RoomTest, TerminateReleasesEveryJoinWithoutAFarewell)
{
    std::vector<TRecordingCallback*> users;
    std::vector<std::future<bool>*> joins;
    for (const char* id : {"alice", "bob", "carol"}) {
        users.push_back(&Callback());
        joins.push_back(&Join("r", id, *users.back()));
    }

    EXPECT_TRUE(Server.TerminateRoom("r"));
    for (std::size_t i = 0; i < users.size(); ++i) {
        ASSERT_TRUE(Finished(*joins[i]));
        EXPECT_TRUE(joins[i]->get());
        EXPECT_EQ(users[i]->Count("admin", "Chat room terminated"), 1);
        // rfind with position 0 returns 0 only when the line starts with "Bye ", so this checks
        // that no farewell reached anyone.
        for (const TLine& line : users[i]->Lines())
            EXPECT_NE(line.Content.rfind("Bye ", 0), 0u) << line.Content;
    }
    EXPECT_EQ(Room.Status(), TChatRoomStatus::crsTerminated);
    // The terminated room has left the registry.
    EXPECT_FALSE(Server.TerminateRoom("r"));
}

TEST_F(RoomTest, RoomEventWinsOverTheParticipantEventAndStaysSignalled)
{
    TChatRoom room;
    auto& callback = Callback();
    TChatRoomParticipant bob("bob", callback);
    ASSERT_TRUE(room.TryAddParticipant("bob", &bob));
    EXPECT_EQ(bob.Status(), TParticipantStatus::psInRoom);

    // Both signals are set before the join call waits; auto-reset events
    // keep them.
    bob.Terminate();
    room.Terminate();
    // Both events are already set, so this call returns at once instead of blocking.
    room.EnterChatRoom(&bob);

    EXPECT_EQ(callback.Count("admin", "Bye bob"), 0) << "a terminated room says no farewell";
    // A zero wait polls the event without blocking.
    EXPECT_TRUE(bob.TerminateEvent().WaitFor(0ms)) << "the participant's signal must not be consumed";

    // The room event passed the release on: a further join call returns.
    TChatRoomParticipant carol("carol", callback);
    // Carol's join runs on its own thread; if the room's signal had been consumed by bob's call,
    // this call would block past Patience.
    auto late = std::async(std::launch::async, [&] { room.EnterChatRoom(&carol); });
    EXPECT_EQ(late.wait_for(Patience), std::future_status::ready);
    // Bob is declared after room and destroyed first, so he leaves the room here.
    room.RemoveParticipant("bob");
}

TEST_F(RoomTest, FailingCallbackNeitherStopsTheSpeechNorKeepsItsError)
{
    auto& alice = Callback([](const TJSONObject& m) -> std::unique_ptr<TJSONValue> {
        // Index 2 is the content of the delivered line; only "boom" makes alice's callback throw.
        if (m.Get(2).JsonValue()->Value() == "boom")
            throw std::runtime_error("gone");
        return TRecordingCallback::Success(m);
    });
    auto& bob = Callback();
    auto& carol = Callback();
    Join("r", "alice", alice);
    Join("r", "bob", bob);
    Join("r", "carol", carol);

    ASSERT_TRUE(Server.TryBroadcastSentence("r", "bob", "boom"));
    EXPECT_EQ(bob.Count("bob", "boom"), 1);
    EXPECT_EQ(carol.Count("bob", "boom"), 1);
    // Alice's callback threw, yet her participant keeps error 0 and an empty message.
    EXPECT_EQ(Room.GetParticipant("alice")->Error(), 0);
    EXPECT_EQ(Room.GetParticipant("alice")->ErrorMessage(), "");

    // The report went, re-entrantly on the speaking thread, to "admin",
    // naming the speaker and "code: message".
    ASSERT_EQ(Admin.Reports.size(), 1u);
    EXPECT_EQ(Admin.Reports[0].Speaker, "bob");
    // The thrown runtime_error "gone" is reported with code -1, giving "-1: gone".
    EXPECT_EQ(Admin.Reports[0].Text, "-1: gone");
    EXPECT_EQ(Admin.Reports[0].Thread, std::this_thread::get_id());
}

TEST_F(RoomTest, SpeakingToAnEmptyRoomDeliversAndReportsNothing)
{
    TChatRoom empty;
    // Nobody is in the room, so no delivery fails and no report is sent.
    empty.Speak("alice", "anyone?");
    EXPECT_TRUE(Admin.Reports.empty());
    // A room that never had a participant stays crsEmpty after speaking.
    EXPECT_EQ(empty.Status(), TChatRoomStatus::crsEmpty);
}

TEST_F(RoomTest, RefusedParticipantIsLeftUntouched)
{
    auto& callback = Callback();
    TChatRoomParticipant first("bob", callback), second("bob", callback);
    ASSERT_TRUE(Room.TryAddParticipant("bob", &first));
    // The second "bob" is refused because the id is taken, and the refused object stays in
    // psCreated.
    EXPECT_FALSE(Room.TryAddParticipant("bob", &second));
    EXPECT_EQ(second.Status(), TParticipantStatus::psCreated);
    EXPECT_EQ(Room.GetParticipant("bob"), &first);
    Room.RemoveParticipant("bob");
    // Removing an id that is not present does nothing.
    Room.RemoveParticipant("bob");  // absent: nothing happens
    EXPECT_FALSE(Room.HasParticipant("bob"));
}
