// A process that saves presets and ratings is killed at random moments, many times: afterwards every
// file holds either its old or its new content, whole, and the next start leaves no temporary file
// behind once it is stale.

#include "base/SafeFile.h"
#include "presets/LibraryFolder.h"
#include "presets/Ratings.h"
#include "presets/UserPresets.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace
{
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData (data))
        return "<missing>";
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}

juce::StringArray temporaryFiles (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (vltn::isTemporaryFileName (f.getFileName()))
            names.add (f.getFileName());
    return names;
}
} // namespace

TEST (CrashSafety, KilledSavesLeaveOldOrNewFilesWhole)
{
    // The two contents each file may hold, written here by the same code the child runs.
    auto a = vltn::getFactoryPresets()[0].values, b = a;
    a[16] = 1.0f;
    b[16] = 2.0f;
    const auto presetFile = vltn::UserBank().folder().getChildFile ("Crash.veltane");
    const auto ratingsFile = vltn::Ratings().file();
    std::set<std::string> presetContents, ratingsContents{"Crash\t+1\r\n", "\r\n"};
    for (const auto* values : {&a, &b})
    {
        vltn::libraryFolder().deleteRecursively();
        ASSERT_TRUE (vltn::UserBank().save ("Crash", *values));
        presetContents.insert (bytesOf (presetFile));
    }
    ASSERT_EQ (presetContents.size(), 2u);

    // The child's HOME is this program's, so the files are the same ones.
    vltn::libraryFolder().deleteRecursively();
    const auto home = juce::File (juce::String (::getenv ("HOME")));
    std::mt19937 random (20261219);
    std::uniform_int_distribution<int> delayUs (0, 20000);
    int killedWithTemporary = 0;
    for (int round = 0; round < 150; ++round)
    {
        SCOPED_TRACE (round);
        vltn::test::ChildProcess saver (TRELL_SAVE_LOOP, {}, home.getFullPathName().toStdString());
        ASSERT_TRUE (saver.started());
        ASSERT_TRUE (saver.waitForOutput ("ready", 20000)) << saver.output();
        std::this_thread::sleep_for (std::chrono::microseconds (delayUs (random)));
        saver.kill();

        EXPECT_EQ (presetContents.count (bytesOf (presetFile)), 1u);
        EXPECT_EQ (ratingsContents.count (bytesOf (ratingsFile)), 1u) << bytesOf (ratingsFile);
        killedWithTemporary +=
            temporaryFiles (presetFile.getParentDirectory()).size() + temporaryFiles (ratingsFile.getParentDirectory()).size() >
            0;
    }
    // Interrupted saves did leave their temporary files (a fresh one may belong to a running save) ...
    EXPECT_GT (killedWithTemporary, 0);

    // ... and the next start a minute later clears them.
    const auto aMinuteAgo = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (61 + 5);
    for (const auto& folder : {presetFile.getParentDirectory(), ratingsFile.getParentDirectory()})
        for (const auto& name : temporaryFiles (folder))
            ASSERT_TRUE (folder.getChildFile (name).setLastModificationTime (aMinuteAgo));
    const vltn::UserBank bank;
    const vltn::Ratings store;
    EXPECT_TRUE (temporaryFiles (presetFile.getParentDirectory()).isEmpty());
    EXPECT_TRUE (temporaryFiles (ratingsFile.getParentDirectory()).isEmpty());
    ASSERT_EQ (bank.presets().size(), 1u);
    EXPECT_EQ (bank.presets()[0].name, "Crash");
    vltn::libraryFolder().deleteRecursively();
}
