#include "web/StateFiles.h"

#include "processor/TarnwickProcessor.h"
#include "tests/support/HostileInput.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// A processor whose blob is whatever the test says and which records every restore.
struct BlobProcessor : juce::AudioProcessor
{
    const juce::String getName() const override { return "blob"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // Appends, so an empty blob leaves the caller's block as it was; that is how the save test
    // produces an empty state.
    void getStateInformation (juce::MemoryBlock& d) override { d.append (blob.getData(), blob.getSize()); }
    void setStateInformation (const void* data, int size) override
    {
        // The count shows whether a restore happened at all, which the bytes alone couldn't show
        // for an empty state. The data is copied because the pointer need only be valid during
        // this call.
        ++restores;
        restored = juce::MemoryBlock (data, (size_t) size);
    }

    juce::MemoryBlock blob;
    juce::MemoryBlock restored;
    int restores = 0;
};

struct StateFileFixture : ::testing::Test
{
    // Each test reuses the same path, one after another, so the destructor must clear it or the
    // file count in the save test would be wrong.
    StateFileFixture() { folder.createDirectory(); }
    ~StateFileFixture() override { folder.deleteRecursively(); }

    // HOME is this test program's own temporary folder, so parallel test programs never share it.
    juce::File folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("state");
    BlobProcessor processor;
};

TEST_F (StateFileFixture, LoadPassesFilesUpToTheLimitAndIgnoresLargerOnes)
{
    const auto limit = (size_t) vltn::web::maxStateFileBytes;
    // One byte less than 4 MiB: 4 x 1024 x 1024 - 1.
    ASSERT_EQ (limit, 4194303u);
    // The block starts uninitialised; the loop below sets every byte. Neighbouring bytes differ,
    // so a shifted copy would fail the comparison.
    juce::MemoryBlock bytes (limit, false);
    for (size_t i = 0; i < limit; ++i)
        bytes[i] = (char) (i * 7);

    const auto atLimit = folder.getChildFile ("limit.veltanestate");
    ASSERT_TRUE (atLimit.replaceWithData (bytes.getData(), bytes.getSize()));
    EXPECT_TRUE (vltn::web::loadStateFile (processor, atLimit));
    EXPECT_EQ (processor.restores, 1);
    EXPECT_EQ (processor.restored, bytes);

    // One byte more makes 4194304, the smallest size that must be refused. The count stays at 1,
    // so nothing was passed on, not even a shortened state.
    bytes.append ("x", 1);
    const auto over = folder.getChildFile ("over.veltanestate");
    ASSERT_TRUE (over.replaceWithData (bytes.getData(), bytes.getSize()));
    EXPECT_FALSE (vltn::web::loadStateFile (processor, over));
    EXPECT_EQ (processor.restores, 1);
}

TEST_F (StateFileFixture, LoadReadsOnlyRegularFiles)
{
    // A fifo would block the message thread on open; it must be refused before any read.
    const auto fifo = folder.getChildFile ("pipe.veltanestate");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // Each entry fails differently: a folder has no contents to read, the fifo has no writer and
    // would block, the missing file can't be opened, and "/dev/zero" never reaches an end, so a
    // loop reading to the end wouldn't finish.
    for (const auto& file : {folder, fifo, folder.getChildFile ("missing.veltanestate"), juce::File ("/dev/zero")})
    {
        SCOPED_TRACE (file.getFullPathName());
        EXPECT_FALSE (vltn::web::loadStateFile (processor, file));
    }
    EXPECT_EQ (processor.restores, 0);
}

TEST_F (StateFileFixture, SaveReplacesTheWholeFileAndNeverWritesAnEmptyBlob)
{
    const auto file = folder.getChildFile ("saved.veltanestate");
    // Longer than the 8-byte blob saved next, so writing over the start of the file without
    // replacing it would leave a tail of old text.
    ASSERT_TRUE (file.replaceWithText ("an older and much longer state that must disappear entirely"));

    processor.blob = juce::MemoryBlock ("VC2!blob", 8);
    EXPECT_TRUE (vltn::web::saveStateFile (processor, file));
    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_EQ (written, processor.blob);

    // An empty blob would otherwise truncate (or delete) the user's file.
    processor.blob.reset();
    // The refusal must come before the file is touched: the earlier 8 bytes are still there
    // afterwards.
    EXPECT_FALSE (vltn::web::saveStateFile (processor, file));
    juce::MemoryBlock kept;
    ASSERT_TRUE (file.loadFileAsData (kept));
    EXPECT_EQ (kept, juce::MemoryBlock ("VC2!blob", 8));

    // Nothing is left beside the file.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
}

// The file holds the blob alone, with nothing added on saving that loading would have to remove.
TEST_F (StateFileFixture, SaveThenLoadRestoresTheSameBytes)
{
    processor.blob = juce::MemoryBlock ("0123456789", 10);
    const auto file = folder.getChildFile ("round.veltanestate");
    ASSERT_TRUE (vltn::web::saveStateFile (processor, file));
    ASSERT_TRUE (vltn::web::loadStateFile (processor, file));
    EXPECT_EQ (processor.restored, processor.blob);
}

// Saving doesn't create parent folders; it reports failure instead.
TEST_F (StateFileFixture, SaveIntoAMissingFolderFailsWithoutAFile)
{
    processor.blob = juce::MemoryBlock ("abc", 3);
    const auto file = folder.getChildFile ("no/such/folder.veltanestate");
    EXPECT_FALSE (vltn::web::saveStateFile (processor, file));
    EXPECT_FALSE (file.exists());
}

TEST_F (StateFileFixture, HostileStateFilesChangeNothing)
{
    // Options, then Load, of these looped for ever or ran out of stack in the framework's XML parser.
    juce::ScopedJuceInitialiser_GUI juce;
    TarnwickProcessor real;
    // Taken once, before the loop. Both inputs go to the same processor, so a change made by the
    // first would also show up in the second comparison.
    juce::MemoryBlock before;
    real.getStateInformation (before);

    for (const auto& text :
         {std::string ("<?\?><E t=\"\"><?\?>M"), vltn::test::nestedXml ("<VELTANE preset=\"3\">", 100000, "</VELTANE>")})
    {
        const auto blob = vltn::test::wrappedState (text);
        const auto file = folder.getChildFile ("hostile.veltanestate");
        ASSERT_TRUE (file.replaceWithData (blob.getData(), blob.getSize()));

        // True means that the file was read and handed to the processor, not that the processor
        // accepted it; the comparison below shows that it kept its state.
        EXPECT_TRUE (vltn::web::loadStateFile (real, file));
        juce::MemoryBlock after;
        real.getStateInformation (after);
        EXPECT_EQ (after, before);
    }
}
} // namespace
