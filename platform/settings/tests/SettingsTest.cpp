/*
 * Checks the settings lookup order, whole-number parsing and the configuration path, using a
 * temporary INI file and environment variables that each test sets and then removes.
 */
#include "platform/settings/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

TEST(SettingsTest, EnvironmentBeatsFileBeatsDefault)
{
    const auto file = std::filesystem::temp_directory_path() / "settings_test.ini";
    // The file mixes a comment, a section header, spaces around '=' and a malformed number, so
    // that each branch of the parser is reached.
    std::ofstream(file) << "; comment\n[section]\nFromFile = 7\nBoth=file\nBad=12x\n";
    ::setenv("Both", "environment", 1);
    const auto settings = platform::TSettings::FromFile(file);

    EXPECT_EQ(settings.GetInt("FromFile", 1), 7);
    EXPECT_EQ(settings.Get("Both", "default"), "environment");
    EXPECT_EQ(settings.Get("Missing", "default"), "default");
    EXPECT_EQ(settings.GetInt("MissingNumber", 211), 211);
    EXPECT_THROW(settings.GetInt("Bad", 0), std::invalid_argument);
    ::unsetenv("Both");
    std::filesystem::remove(file);
}

TEST(SettingsTest, FileLivesInTheUserConfigurationFolder)
{
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(platform::TSettings::FileFor("roomkeeper"), "/tmp/cfg/desksuite/roomkeeper.ini");
    ::unsetenv("XDG_CONFIG_HOME");
}
