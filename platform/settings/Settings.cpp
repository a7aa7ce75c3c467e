/*
 * Loads one program's key=value settings into a map and answers lookups from the environment
 * first, the file second and the caller's fallback last. GetInt parses whatever Get returns, so
 * environment variables override numbers too.
 */
#include "platform/settings/Settings.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace platform {

namespace {

// Strips spaces, tabs and carriage returns at both ends, so "  a b \r" gives "a b".
std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::filesystem::path TSettings::FileFor(const std::string& program)
{
    std::filesystem::path base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        base = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".config";
    else
        base = ".";
    return base / "desksuite" / (program + ".ini");
}

TSettings::TSettings(const std::string& program)
{
    Load(FileFor(program));
}

TSettings TSettings::FromFile(const std::filesystem::path& file)
{
    TSettings settings;
    settings.Load(file);
    return settings;
}

void TSettings::Load(const std::filesystem::path& file)
{
    FFile = file;
    // A file that cannot be opened leaves the map empty. Section headers are skipped, so keys from
    // all sections share one map, and a repeated key keeps its last value.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[')
            continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        FValues[Trim(line.substr(0, equals))] = Trim(line.substr(equals + 1));
    }
}

std::string TSettings::Get(const std::string& key, const std::string& fallback) const
{
    // Any set environment variable with the key's name wins, even one with an empty value.
    if (const char* value = std::getenv(key.c_str()))
        return value;
    if (const auto found = FValues.find(key); found != FValues.end())
        return found->second;
    return fallback;
}

int TSettings::GetInt(const std::string& key, int fallback) const
{
    const std::string text = Get(key, std::to_string(fallback));
    std::size_t used = 0;
    int value = 0;
    try {
        // "12x" parses as 12 using 2 of its 3 characters and is rejected. Empty or out-of-range
        // text makes stoi throw, and used 0 then leads to the same invalid_argument.
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size())
        throw std::invalid_argument("The setting " + key + " must be a whole number, not '" + text + "'");
    return value;
}

}  // namespace platform
