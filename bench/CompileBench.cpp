// What registering types costs the compiler: a generated file declaring 100
// classes (fields, properties, methods) and registering them, against the
// same file without the registration.

#include "ProcessTiming.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Each generated class has 3 fields, 2 properties and 2 methods, as the printed description says.
constexpr int Classes = 100;

// registered: with the registration procedure; declared: the same file
// without it (the same includes); bare: without the registration header.
enum class TVariant { Registered, Declared, Bare };

// Registered and Declared share the registration header and the 100 class bodies. Bare includes
// only the object header. Only Registered adds the registration function and the unit object. The
// first comparison therefore isolates the registration code, and the second also counts the
// registration header.
std::string Source(TVariant variant)
{
    const bool registered = variant == TVariant::Registered;
    std::string text = variant == TVariant::Bare ? "#include \"platform/rtti/Object.h\"\n"
                                                 : "#include \"platform/rtti/Registrar.h\"\n";
    text += "#include <string>\n\nnamespace generated {\n\n";
    for (int i = 0; i < Classes; ++i) {
        const std::string n = std::to_string(i);
        // The classes are named TGen0 to TGen99 from the loop index.
        text += "class TGen" + n + " : public platform::rtti::TObject {\npublic:\n"
                "    int FCount = 0;\n    std::string FName;\n    double FRatio = 0;\n"
                "    int Count() const { return FCount; }\n"
                "    const std::string& Name() const { return FName; }\n"
                "    void Run(int times) { FCount += times; }\n"
                "    std::string Describe(const std::string& prefix) const { return prefix + FName; }\n};\n\n";
    }
    if (registered) {
        text += "RTTI_REGISTRATION void RegisterGenerated(platform::rtti::TRttiRegistrar& r)\n{\n";
        for (int i = 0; i < Classes; ++i) {
            const std::string c = "TGen" + std::to_string(i);
            // One chained builder call per class, registering its seven members.
            text += "    r.Class<" + c + ", platform::rtti::TObject>(\"" + c + "\")\n"
                    "        .Field(RTTI_FIELD(" + c + ", FCount))\n"
                    "        .Field(RTTI_FIELD(" + c + ", FName))\n"
                    "        .Field(RTTI_FIELD(" + c + ", FRatio))\n"
                    "        .Property(RTTI_PROPERTY(" + c + ", Count))\n"
                    "        .Property(RTTI_PROPERTY(" + c + ", Name))\n"
                    "        .Method(RTTI_METHOD(" + c + ", Run, \"times\"))\n"
                    "        .Method(RTTI_METHOD(" + c + ", Describe, \"prefix\"));\n";
        }
        // A namespace-scope object holding the registration function. It sits inside namespace
        // generated because the closing brace is appended after it.
        text += "}\n\nconst platform::rtti::TUnitRegistration Unit(\"Generated\", RegisterGenerated);\n";
    }
    return text + "\n}  // namespace generated\n";
}

}  // namespace

int main(int argc, char** argv)
{
    // The number of timed runs of each compile comes from the first argument and defaults to 5.
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    // The directory name carries the process id, so runs happening at the same time do not share
    // files.
    const auto dir = std::filesystem::temp_directory_path() / ("compile_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto write = [&](const char* name, TVariant variant) {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before any compile reads it.
        std::ofstream(dir / name) << Source(variant);
        return (dir / name).string();
    };
    const std::string with = write("registered.cpp", TVariant::Registered);
    const std::string without = write("declared.cpp", TVariant::Declared);
    const std::string bare = write("bare.cpp", TVariant::Bare);
    const auto compile = [&](const std::string& file) {
        // Compile only, no link. Every compile writes the same out.o and overwrites it, since only
        // its time matters.
        return std::vector<std::string>{CXX_PATH, "-std=c++20", "-O2", "-I", SOURCE_ROOT, "-c", file, "-o",
                                        (dir / "out.o").string()};
    };
    std::printf("%d classes, each with 3 fields, 2 properties and 2 methods; -O2\n", Classes);
    // Target 2.0: compiling with registration may take at most twice as long. The second
    // comparison has target 0, so its ratio is only printed.
    bench::PrintRatio("with registration", "without registration",
                      bench::TimeInTurns(compile(with), compile(without), runs), 2.0);
    bench::PrintRatio("with registration", "without the registration header",
                      bench::TimeInTurns(compile(with), compile(bare), runs), 0);
    // Removes the generated sources and the object file.
    std::filesystem::remove_all(dir);
}
