/*
 * Tests the attribute lister in two ways: by running the built program through a shell and
 * comparing its output and exit code, and by calling Run in-process over reflection units built
 * for each case with stdout captured. Also checks full names, and that a write to a full device
 * raises EInOutError, which Run's error path relies on.
 */
#include "platform/rtti/Classes.h"
#include "platform/rtti/Console.h"
#include "reflection/attributes/AttributeLister.h"
#include "reflection/attributes/DemoAttr.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

using namespace platform::rtti;

namespace {

// Each announcement comes right before its item's "has:" block, because the attribute is created
// when it is first fetched.
const char* const ExpectedListing =
    "Listing all attributed members:\n"
    "---> MyDemoAttribute created with name \"On Class\" and type \"Integer\"\n"
    "DemoAttr.TDemoObject has:\n"
    "  MyDemoAttribute\n"
    "---> MyDemoAttribute created class \"TStringList\"\n"
    "DemoAttr.TDemoObject.FField has:\n"
    "  MyDemoAttribute\n"
    "---> MyDemoAttribute created with name \"On Procedure\" and type \"TClass\"\n"
    "DemoAttr.TDemoObject.Foo has:\n"
    "  MyDemoAttribute\n"
    "---> MyDemoAttribute created with name \"On Parameter\" and type \"AnsiString\"\n"
    "DemoAttr.TDemoObject.Foo.x has:\n"
    "  MyDemoAttribute\n"
    "Done\n";

struct TProcessResult {
    std::string Output;
    int ExitCode;
};

// Runs a shell command and reads all of its standard output; the exit code stays -1 when popen
// fails or the command did not exit normally.
TProcessResult RunShell(const std::string& command)
{
    TProcessResult result{{}, -1};
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.Output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(MarkscanProgram, PrintsTheListingByteForByteAndExitsWithZero)
{
    // Standard input from /dev/null makes any wait for a line end at once.
    const TProcessResult run = RunShell(std::string(MARKSCAN_PATH) + " </dev/null");
    EXPECT_EQ(run.Output, ExpectedListing);
    EXPECT_EQ(run.ExitCode, 0);
}

TEST(MarkscanProgram, AConsoleThatCannotBeWrittenStillEndsWithZero)
{
    // Only markscan's output goes to /dev/full, where every write fails; echo $? then prints its
    // exit code into the pipe.
    const TProcessResult run = RunShell(std::string(MARKSCAN_PATH) + " >/dev/full </dev/null; echo $?");
    EXPECT_EQ(run.Output, "0\n");
}

TEST(Console, AFailedWriteRaisesAnInputOutputError)
{
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    EXPECT_THROW(WriteLn("lost", full), EInOutError);
    std::fclose(full);
}

// --- the lister over types made for the case --------------------------------

class TBase : public TObject {
public:
    int FShared = 0;
};
class TChild : public TBase {};
class THidden : public TObject {};
class TPlain : public TObject {
public:
    int FNothing = 0;
};

// Installs the given units for the scope, then builds a context that sees them; the context is
// destroyed before the scope ends. Run's output is captured, and its result must be 0.
std::string Listing(std::vector<TUnitEntry> units)
{
    TRttiUnitsScope scope(std::move(units));
    TRttiContext context;
    ::testing::internal::CaptureStdout();
    const int code = markscan::Run(context);
    std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    return output;
}

TEST(AttributeListing, WithoutAttributesOnlyTheFrameIsPrinted)
{
    // The core units carry no attributes, so only the heading and Done appear.
    EXPECT_EQ(Listing(CoreUnits()), "Listing all attributed members:\nDone\n");
}

TEST(AttributeListing, InheritedMembersAreListedAgainWithoutASecondAnnouncement)
{
    auto units = CoreUnits();
    units.push_back({"Family", [](TRttiRegistrar& r) {
                         r.Class<TBase, TObject>("TBase")
                             .Field(RTTI_FIELD(TBase, FShared))
                             .Attribute<MyDemoAttribute>("Shared", TypeArg<std::int32_t>());
                         r.Class<TChild, TBase>("TChild");
                     }});
    // TChild reaches the inherited field again and lists it under its declaring name, but the
    // attribute object is not created a second time.
    EXPECT_EQ(Listing(units), "Listing all attributed members:\n"
                              "---> MyDemoAttribute created with name \"Shared\" and type \"Integer\"\n"
                              "Family.TBase.FShared has:\n"
                              "  MyDemoAttribute\n"
                              "Family.TBase.FShared has:\n"
                              "  MyDemoAttribute\n"
                              "Done\n");
}

TEST(AttributeListing, APrivateTypeByItsPlainNameAndSeveralAttributesInOrder)
{
    auto units = CoreUnits();
    units.push_back({"Secrets", [](TRttiRegistrar& r) {
                         r.Class<THidden, TObject>("THidden")
                             .Internal()
                             .Attribute<MyDemoAttribute>(ClassOf<TStringList>())
                             .Attribute<MyDemoAttribute>("Second", TypeArg<std::string>());
                         r.Class<TPlain, TObject>("TPlain").Field(RTTI_FIELD(TPlain, FNothing));
                     }});
    // Internal() makes THidden non-public, so its plain name is printed. Its attributes print in
    // the order they were attached, and TPlain, which has none, prints nothing.
    EXPECT_EQ(Listing(units), "Listing all attributed members:\n"
                              "---> MyDemoAttribute created class \"TStringList\"\n"
                              "---> MyDemoAttribute created with name \"Second\" and type \"string\"\n"
                              "THidden has:\n"
                              "  MyDemoAttribute\n"
                              "  MyDemoAttribute\n"
                              "Done\n");
}

struct TRefusingAttribute : TCustomAttribute {
    // Fails in its constructor, so fetching TPlain's attributes raises.
    TRefusingAttribute() { throw EInvalidCast("no such thing"); }
};

TEST(AttributeListing, AnErrorStopsTheListingWithItsClassAndMessage)
{
    auto units = CoreUnits();
    units.push_back({"Broken", [](TRttiRegistrar& r) {
                         r.Class<TPlain, TObject>("TPlain").Attribute<TRefusingAttribute>();
                     }});
    // The error ends the listing before Done; its class name and message are printed, and the
    // result is still 0.
    EXPECT_EQ(Listing(units), "Listing all attributed members:\nEInvalidCast: no such thing\n");
}

TEST(AttributeListing, FullNamesOfEveryKindOfItem)
{
    TRttiContext context;
    TRttiType* demo = context.GetType<TDemoObject>();
    ASSERT_NE(demo, nullptr);
    TRttiMethod* foo = demo->GetDeclaredMethods()[0];
    EXPECT_EQ(markscan::FullMemberName(nullptr), "");
    EXPECT_EQ(markscan::FullMemberName(demo), "DemoAttr.TDemoObject");
    EXPECT_EQ(markscan::FullMemberName(foo->GetParameters()[0]), "DemoAttr.TDemoObject.Foo.x");
    EXPECT_EQ(foo->ToString(), "procedure Foo(const x: string)");
}

}  // namespace
