#pragma once

// Per-program settings: an INI file in the user's configuration folder,
// each key overridable by an environment variable of the same name.

#include <filesystem>
#include <map>
#include <string>

namespace platform {

class TSettings {
public:
    // Reads <config>/desksuite/<program>.ini, where <config> is
    // $XDG_CONFIG_HOME or ~/.config. A missing file is no error.
    explicit TSettings(const std::string& program);
    // Reads the given file (for tests).
    static TSettings FromFile(const std::filesystem::path& file);

    // The environment's value, else the file's, else `fallback`.
    std::string Get(const std::string& key, const std::string& fallback) const;
    // As Get; a value that is not a whole number raises std::invalid_argument
    // naming the key.
    int GetInt(const std::string& key, int fallback) const;

    const std::filesystem::path& File() const noexcept { return FFile; }
    static std::filesystem::path FileFor(const std::string& program);

private:
    TSettings() = default;
    void Load(const std::filesystem::path& file);

    std::filesystem::path FFile;
    std::map<std::string, std::string> FValues;
};

}  // namespace platform
