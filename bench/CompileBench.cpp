// What registering types costs the compiler: a generated file declaring 100
// classes (fields, properties, methods) and registering them, against the
// same file without the registration.

#include "ProcessTiming.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int Classes = 100;

std::string Source(bool registered)
{
    std::string text = registered ? "#include \"platform/rtti/Registrar.h\"\n" : "#include \"platform/rtti/Object.h\"\n";
    text += "#include <string>\n\nnamespace generated {\n\n";
    for (int i = 0; i < Classes; ++i) {
        const std::string n = std::to_string(i);
        text += "class TGen" + n + " : public platform::rtti::TObject {\npublic:\n"
                "    int FCount = 0;\n    std::string FName;\n    double FRatio = 0;\n"
                "    int Count() const { return FCount; }\n"
                "    const std::string& Name() const { return FName; }\n"
                "    void Run(int times) { FCount += times; }\n"
                "    std::string Describe(const std::string& prefix) const { return prefix + FName; }\n};\n\n";
    }
    if (registered) {
        text += "void RegisterGenerated(platform::rtti::TRttiRegistrar& r)\n{\n";
        for (int i = 0; i < Classes; ++i) {
            const std::string c = "TGen" + std::to_string(i);
            text += "    r.Class<" + c + ", platform::rtti::TObject>(\"" + c + "\")\n"
                    "        .Field(\"FCount\", &" + c + "::FCount)\n"
                    "        .Field(\"FName\", &" + c + "::FName)\n"
                    "        .Field(\"FRatio\", &" + c + "::FRatio)\n"
                    "        .Property(\"Count\", &" + c + "::Count)\n"
                    "        .Property(\"Name\", &" + c + "::Name)\n"
                    "        .Method(\"Run\", &" + c + "::Run, {\"times\"})\n"
                    "        .Method(\"Describe\", &" + c + "::Describe, {\"prefix\"});\n";
        }
        text += "}\n\nconst platform::rtti::TUnitRegistration Unit(\"Generated\", RegisterGenerated);\n";
    }
    return text + "\n}  // namespace generated\n";
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const auto dir = std::filesystem::temp_directory_path() / ("compile_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto write = [&](const char* name, bool registered) {
        std::ofstream(dir / name) << Source(registered);
        return (dir / name).string();
    };
    const std::string with = write("registered.cpp", true);
    const std::string without = write("plain.cpp", false);
    const auto compile = [&](const std::string& file) {
        return std::vector<std::string>{CXX_PATH, "-std=c++20", "-O2", "-I", SOURCE_ROOT, "-c", file, "-o",
                                        (dir / "out.o").string()};
    };
    std::printf("%d classes, each with 3 fields, 2 properties and 2 methods; -O2\n", Classes);
    bench::PrintRatio("with registration", "without registration",
                      bench::TimeInTurns(compile(with), compile(without), runs), 2.0);
    std::filesystem::remove_all(dir);
}
