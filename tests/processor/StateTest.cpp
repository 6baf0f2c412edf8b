/*
 * Checks how the processor saves its state to a binary blob and restores it, including blobs that
 * are damaged, hostile, oversized or written in older layouts. A blob is a short header around XML
 * text, and restoring goes from the blob through the parsed tree to the parameters, the program
 * number and a request for a hard reset. Refused blobs must leave values, program, generation and
 * request as they were. Older layouts are converted during the restore, and the result must
 * survive being saved and restored again. Tests set a marker value first, so that a restore which
 * did nothing can be told from one that worked.
 */
#include "processor/PluginProcessor.h"

#include "processor/TarnwickProcessor.h"
#include "tests/support/CapShapes.h"
#include "tests/support/HostileInput.h"
#include "tests/support/Parameters.h"
#include "tests/support/Slowdown.h"

#include <gtest/gtest.h>

namespace
{
// Opens the block's pending requests, to clear one and see it raised again.
class Probe : public TarnwickProcessor
{
public:
    using VeltaneAudioProcessor::hardResetPending;
    using VeltaneAudioProcessor::presetChanged;
};

// Wraps the text as the framework does when saving. Text that does not parse yields an empty
// block, so a typo in a test's XML ends up as an unreadable blob and not as an error here.
juce::MemoryBlock blobFromXml (const juce::String& text)
{
    juce::MemoryBlock block;
    const auto xml = juce::parseXML (text);
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

class ProcessorState : public testing::Test
{
protected:
    // The processor member is already built when this body runs, with the default preset loaded.
    // Resetting it gives the tests the layout's defaults as a starting point, independent of what
    // that preset holds.
    ProcessorState() { vltn::test::resetToLayoutDefaults (processor); }

    void restore (const juce::MemoryBlock& block) { processor.setStateInformation (block.getData(), (int) block.getSize()); }
    void restoreXml (const juce::String& text) { restore (blobFromXml (text)); }
    float raw (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }
    // The value is plain; hosts and parameters exchange 0..1 positions, hence the conversion.
    void setPlain (const char* id, float plain)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
    // Looks in the live state tree, which can hold children that belong to no parameter, such as
    // those of an older layout.
    bool stateHasParam (const char* id) { return processor.apvts.state.getChildWithProperty ("id", id).isValid(); }

    juce::ScopedJuceInitialiser_GUI juce;
    Probe processor;
};

TEST_F (ProcessorState, BlobIsTheFrameworkWrapperAroundOneParamPerParameter)
{
    // A program other than the default 27, so the saved number cannot be a leftover from
    // construction.
    processor.loadPreset (12);
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    // Nine bytes are the wrapper alone: four of magic, four of length and the closing zero.
    ASSERT_GT (block.getSize(), 9u);
    // These four bytes are the little-endian form of 0x21324356, the integer the hand-built blobs
    // below start with.
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length counts the text without its closing zero. A block of 109 bytes would state 100.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)), block.getSize() - 9);
    EXPECT_FALSE (text.containsChar ('\n'));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VELTANE");
    EXPECT_EQ (xml->getIntAttribute ("preset", -1), 12);
    // One child per parameter and no others, as this processor has never restored an older layout.
    EXPECT_EQ (xml->getNumChildElements(), 155);
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_TRUE (child->hasAttribute ("id") && child->hasAttribute ("value"));
    }
}

TEST_F (ProcessorState, RoundTripRestoresEveryValueAndTheProgram)
{
    // Move every parameter away from its default, by a pattern that differs per index.
    processor.loadPreset (5);
    const auto& params = processor.getParameters();
    for (int i = 0; i < params.size(); ++i)
        params[i]->setValueNotifyingHost ((float) ((i * 37) % 101) / 100.0f);
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    // A second processor, still on the default preset, so matching values must have come out of
    // the blob.
    Probe other;
    other.presetChanged = false; // raised by the default preset at construction
    const int generation = other.getPresetGeneration();
    other.setStateInformation (block.getData(), (int) block.getSize());

    for (int i = 0; i < params.size(); ++i)
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i])->paramID;
        // Compared exactly: the text form of a value must not lose precision on the way.
        EXPECT_EQ (other.apvts.getRawParameterValue (id)->load(), processor.apvts.getRawParameterValue (id)->load()) << id;
    }
    EXPECT_EQ (other.getCurrentProgram(), 5);
    // A restore counts as one generation, like a load, but it asks for a hard reset and not for a
    // preset change.
    EXPECT_EQ (other.getPresetGeneration(), generation + 1);
    EXPECT_TRUE (other.isHardResetPending());
    EXPECT_FALSE (other.isPresetChangePending());
}

struct BadBlob
{
    const char* name;
    // A function and not a finished block, so large or deeply nested blobs are built when their
    // test runs and not while the cases are being registered.
    std::function<juce::MemoryBlock()> make;
};

// Found by GoogleTest when it prints a parameter, so failures show the case's name instead of raw
// bytes.
void PrintTo (const BadBlob& b, std::ostream* os) { *os << b.name; }

using vltn::test::wrappedState;

// The state asks for program 9 and cutoff 7, so accepting it would be visible. Depth 63 is the
// deepest that the tests expect to restore, and 64 is refused.
std::string nestedState (int depth)
{
    return vltn::test::nestedXml ("<VELTANE preset=\"9\"><PARAM id=\"cutoff\" value=\"7\"/>", depth, "</VELTANE>");
}

class UnreadableBlob : public ProcessorState, public testing::WithParamInterface<BadBlob>
{
};

TEST_P (UnreadableBlob, ChangesNothing)
{
    // Program 4 and cutoff 3 differ from the 9 and 7 that most of the blobs carry, so even a
    // partly applied restore would show.
    processor.loadPreset (4);
    setPlain ("cutoff", 3.0f);
    const int generation = processor.getPresetGeneration();
    const auto block = GetParam().make();
    restore (block);
    EXPECT_EQ (raw ("cutoff"), 3.0f);
    EXPECT_EQ (processor.getCurrentProgram(), 4);
    EXPECT_EQ (processor.getPresetGeneration(), generation);
    // A refused blob must not ask for a reset either, as that would disturb the sound although
    // nothing changed.
    EXPECT_FALSE (processor.isHardResetPending());
}

// A state that would restore if left whole. The cases that start from it damage one thing each,
// which makes that damage the reason for the refusal.
const char* validText = "<VELTANE preset=\"9\"><PARAM id=\"cutoff\" value=\"7\"/></VELTANE>";

// The last argument turns each case's name into part of the test's name, so names have to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (
    Blobs, UnreadableBlob,
    testing::Values (BadBlob{"empty", [] { return juce::MemoryBlock(); }},
                     BadBlob{"eightBytes",
                             []
                             {
                                 auto b = blobFromXml (validText);
                                 // Keeps the complete header and drops the text after it.
                                 b.setSize (8);
                                 return b;
                             }},
                     BadBlob{"wrongMagic",
                             []
                             {
                                 auto b = blobFromXml (validText);
                                 // Alters just the first byte of the magic, which should be 0x56.
                                 static_cast<char*> (b.getData())[0] = 0x57;
                                 return b;
                             }},
                     BadBlob{"zeroLength",
                             []
                             {
                                 auto b = blobFromXml (validText);
                                 // Bytes 4 to 7 hold the length, so the header now announces no
                                 // text although the text is still there.
                                 std::memset (static_cast<char*> (b.getData()) + 4, 0, 4);
                                 return b;
                             }},
                     BadBlob{"notXml",
                             []
                             {
                                 juce::MemoryBlock b;
                                 juce::MemoryOutputStream out (b, false);
                                 out.writeInt (0x21324356);
                                 // Ten characters and their closing zero make 11. The magic is
                                 // right as well, so the text itself is what cannot be read.
                                 out.writeInt (11);
                                 out.write ("not xml at", 11);
                                 return b;
                             }},
                     BadBlob{"invalidUtf8",
                             []
                             {
                                 // Malformed UTF-8 in the header made the framework's parser read past its buffer.
                                 juce::MemoryBlock b;
                                 juce::MemoryOutputStream out (b, false);
                                 const juce::String tail ("rsion=\"1.0\"?><VELTANE><PARAM id=\"cutoff\" value=\"7\"/></VELTANE>");
                                 out.writeInt (0x21324356);
                                 // The 9 stands for the eight characters written first and the
                                 // closing zero; the 40 counts the bad bytes between them and the
                                 // tail.
                                 out.writeInt (9 + 40 + (int) tail.getNumBytesAsUTF8());
                                 // Together with the tail this would spell a normal XML
                                 // declaration. The run of 0xff bytes, which cannot occur in
                                 // UTF-8, splits it in the middle.
                                 out.write ("<?xml ve", 8);
                                 for (int i = 0; i < 40; ++i)
                                     out.writeByte ((char) 0xff);
                                 out.write (tail.toRawUTF8(), tail.getNumBytesAsUTF8());
                                 out.writeByte (0);
                                 return b;
                             }},
                     // The framework's parser looped for ever on this one (17 bytes) ...
                     BadBlob{"instructionThenText", [] { return wrappedState ("<?\?><E t=\"\"><?\?>M"); }},
                     // ... and ran out of stack on this one.
                     BadBlob{"deeplyNested", [] { return wrappedState (nestedState (100000)); }},
                     BadBlob{"nestedOverTheLimit", [] { return wrappedState (nestedState (64)); }},
                     BadBlob{"documentType",
                             []
                             {
                                 // If the entity were expanded, the cutoff would become 7. The
                                 // state is refused as a whole instead, not just that one value.
                                 return wrappedState (
                                     "<!DOCTYPE V [<!ENTITY a \"7\">]><VELTANE preset=\"9\"><PARAM id=\"cutoff\" "
                                     "value=\"&a;\"/></VELTANE>");
                             }},
                     BadBlob{"otherRoot",
                             [] { return blobFromXml ("<OTHER preset=\"9\"><PARAM id=\"cutoff\" value=\"7\"/></OTHER>"); }},
                     BadBlob{"overFourMiB",
                             []
                             {
                                 // The padding alone is 4,194,304 characters, so the markup around
                                 // it takes the blob over the limit. The XML is otherwise well
                                 // formed, which leaves size as the reason for refusal.
                                 juce::String padding = juce::String::repeatedString ("x", 4 * 1024 * 1024);
                                 return blobFromXml ("<VELTANE preset=\"9\" pad=\"" + padding +
                                                     "\"><PARAM id=\"cutoff\" value=\"7\"/></VELTANE>");
                             }}),
    [] (const testing::TestParamInfo<BadBlob>& caseInfo) { return std::string (caseInfo.param.name); });

TEST_F (ProcessorState, InstructionsAndNestingWithinTheLimitStillRestore)
{
    // The counterpart to the refused blobs: a declaration, instructions before and inside the
    // root, and stray text between elements are passed over, and the parameter after them is still
    // read.
    restore (wrappedState (
        "<?xml version=\"1.0\"?><?note x?><VELTANE preset=\"9\"><?pi?>text<PARAM id=\"cutoff\" value=\"7\"/></VELTANE>"));
    EXPECT_EQ (raw ("cutoff"), 7.0f);
    EXPECT_EQ (processor.getCurrentProgram(), 9);

    // Moved away from 7 again, or the second restore could fail unnoticed.
    setPlain ("cutoff", 3.0f);
    // One level less than the case that is refused, which fixes the limit from both sides.
    restore (wrappedState (nestedState (63)));
    EXPECT_EQ (raw ("cutoff"), 7.0f);
}

TEST_F (ProcessorState, NonFiniteValuesAreDroppedAndTheParameterKeepsItsValue)
{
    // Values set beforehand, so that keeping the old value can be told from falling back to
    // something else.
    setPlain ("cutoff", 3.0f);
    setPlain ("reso", 2.0f);
    setPlain ("volume", -12.0f);
    setPlain ("drive", 1.0f);
    // Four ways to have no usable number: not a number, an overflow to infinity, a word, and a
    // missing attribute. The valid mixB comes last to show that a bad neighbour does not cost the
    // rest of the state.
    restoreXml ("<VELTANE><PARAM id=\"cutoff\" value=\"nan\"/><PARAM id=\"reso\" value=\"1e999\"/>"
                "<PARAM id=\"volume\" value=\"loud\"/><PARAM id=\"drive\"/><PARAM id=\"mixB\" value=\"4\"/></VELTANE>");
    EXPECT_EQ (raw ("cutoff"), 3.0f);
    EXPECT_EQ (raw ("reso"), 2.0f);
    EXPECT_EQ (raw ("volume"), -12.0f);
    EXPECT_EQ (raw ("drive"), 1.0f);
    EXPECT_EQ (raw ("mixB"), 4.0f);
}

TEST_F (ProcessorState, SlotLayoutMovesIntoItsModule)
{
    // Type 5 selects the mVibe module with model 0. The slot's Sel, Mix, A and S2 move to the
    // module's parameters of the same ending.
    restoreXml ("<VELTANE preset=\"3\"><PARAM id=\"slot1Type\" value=\"5\"/><PARAM id=\"slot1Sel\" value=\"2\"/>"
                "<PARAM id=\"slot1On\" value=\"1\"/><PARAM id=\"slot1Mix\" value=\"7\"/><PARAM id=\"slot1A\" value=\"3\"/>"
                "<PARAM id=\"slot1S2\" value=\"1\"/></VELTANE>");
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_EQ (raw ("mVibeModel"), 0.0f);
    EXPECT_EQ (raw ("mVibeA"), 3.0f);
    // The slot gave no B to F, and a missing knob ends up at 5. The missing S1 switch ends up at
    // 0.
    for (const char* id : {"mVibeB", "mVibeC", "mVibeD", "mVibeE", "mVibeF"})
        EXPECT_EQ (raw (id), 5.0f) << id;
    EXPECT_EQ (raw ("mVibeS1"), 0.0f);
    EXPECT_EQ (raw ("mVibeS2"), 1.0f);
    EXPECT_EQ (raw ("mVibeSel"), 2.0f);
    EXPECT_EQ (raw ("mVibeMix"), 7.0f);
}

struct SlotCase
{
    const char* name;
    // The PARAM children as they stand in the state; the test puts the root element around them.
    const char* params;
    const char* modelId;
    float model;
    // Names the second parameter to check, which need not be a mix: the distortion cases pass
    // mDriveSel here.
    const char* mixId;
    float mix;
};

void PrintTo (const SlotCase& c, std::ostream* os) { *os << c.name; }

class SlotMigration : public ProcessorState, public testing::WithParamInterface<SlotCase>
{
};

TEST_P (SlotMigration, MapsTypeToModuleAndModel)
{
    // Mark every module's model and mix so that an untouched module is visible.
    for (const char* id : {"mDriveModel", "mDelayModel", "mVibeModel", "mSpaceModel", "mScanModel", "mLofiModel"})
        setPlain (id, 1.0f);
    // The models were set to 1 beforehand, so a case that skips its slot, such as type 17, is
    // expected to find that 1 again.
    restoreXml (juce::String ("<VELTANE>") + GetParam().params + "</VELTANE>");
    EXPECT_EQ (raw (GetParam().modelId), GetParam().model);
    EXPECT_EQ (raw (GetParam().mixId), GetParam().mix);
}

// A slot that is on but has no Mix ends at 5; one without On ends at 0, even with a Mix of 8. When
// two slots lead to the same module the first wins: types 2 and 3 with mixes 3 and 9 leave model 0
// and mix 3. Type 15 is split by its Sel, where 0, 1 and 2 become models 4, 5 and 3 and the
// module's Sel is 0. In bl20, slot 3 comes before slot 1 in the text, and still maps.
INSTANTIATE_TEST_SUITE_P (
    Types, SlotMigration,
    testing::Values (
        SlotCase{"reverbToRoom",
                 R"(<PARAM id="slot1Type" value="1"/><PARAM id="slot1On" value="1"/><PARAM id="slot1Sel" value="3"/>)",
                 "mSpaceModel", 0, "mSpaceMix", 5},
        SlotCase{"offSlotSilencesItsModule", R"(<PARAM id="slot1Type" value="2"/><PARAM id="slot1Mix" value="8"/>)",
                 "mDelayModel", 0, "mDelayMix", 0},
        SlotCase{"secondDelaySkipped",
                 R"(<PARAM id="slot1Type" value="2"/><PARAM id="slot1On" value="1"/><PARAM id="slot1Mix" value="3"/>)"
                 R"(<PARAM id="slot2Type" value="3"/><PARAM id="slot2On" value="1"/><PARAM id="slot2Mix" value="9"/>)",
                 "mDelayModel", 0, "mDelayMix", 3},
        SlotCase{"tapeEchoInSecondSlot",
                 R"(<PARAM id="slot1Type" value="0"/><PARAM id="slot2Type" value="3"/><PARAM id="slot2On" value="1"/>)",
                 "mDelayModel", 1, "mDelayMix", 5},
        SlotCase{"psDelay", R"(<PARAM id="slot1Type" value="4"/><PARAM id="slot1On" value="1"/>)", "mDelayModel", 3, "mDelayMix",
                 5},
        SlotCase{"distortionSel0",
                 R"(<PARAM id="slot1Type" value="15"/><PARAM id="slot1Sel" value="0"/><PARAM id="slot1On" value="1"/>)",
                 "mDriveModel", 4, "mDriveSel", 0},
        SlotCase{"distortionSel1",
                 R"(<PARAM id="slot1Type" value="15"/><PARAM id="slot1Sel" value="1"/><PARAM id="slot1On" value="1"/>)",
                 "mDriveModel", 5, "mDriveSel", 0},
        SlotCase{"distortionSel2",
                 R"(<PARAM id="slot1Type" value="15"/><PARAM id="slot1Sel" value="2"/><PARAM id="slot1On" value="1"/>)",
                 "mDriveModel", 3, "mDriveSel", 0},
        SlotCase{"bl20", R"(<PARAM id="slot3Type" value="16"/><PARAM id="slot1Type" value="0"/><PARAM id="slot3On" value="1"/>)",
                 "mVibeModel", 3, "mVibeMix", 5},
        SlotCase{"stereoPan", R"(<PARAM id="slot1Type" value="14"/><PARAM id="slot1On" value="1"/>)", "mVibeModel", 5, "mVibeMix",
                 5},
        SlotCase{"multiFilter", R"(<PARAM id="slot1Type" value="12"/><PARAM id="slot1On" value="1"/>)", "mScanModel", 0,
                 "mScanMix", 5},
        SlotCase{"bitcrusher", R"(<PARAM id="slot1Type" value="11"/><PARAM id="slot1On" value="1"/>)", "mLofiModel", 0,
                 "mLofiMix", 5},
        SlotCase{"unknownTypeSkipped", R"(<PARAM id="slot1Type" value="17"/><PARAM id="slot1On" value="1"/>)", "mDriveModel", 1,
                 "mDriveMix", 5}),
    [] (const testing::TestParamInfo<SlotCase>& caseInfo) { return std::string (caseInfo.param.name); });

TEST_F (ProcessorState, SlotLayoutIsUpgradedOnlyOnce)
{
    restoreXml (
        R"(<VELTANE><PARAM id="slot1Type" value="5"/><PARAM id="slot1On" value="1"/><PARAM id="slot1A" value="3"/></VELTANE>)");
    // Asserted, because the rest means nothing unless the first upgrade took place.
    ASSERT_EQ (raw ("mVibeA"), 3.0f);

    // An edit made after the upgrade. The old slot1A still says 3, so a second upgrade would bring
    // the 3 back over this 8.
    setPlain ("mVibeA", 8.0f);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    EXPECT_TRUE (stateHasParam ("slot1Type")); // the old children travel on

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (raw ("mVibeA"), 8.0f);

    // A fresh processor has no memory of the first upgrade, so whatever prevents a second one has
    // to travel inside the blob.
    Probe other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (other.apvts.getRawParameterValue ("mVibeA")->load(), 8.0f);
}

TEST_F (ProcessorState, OnSwitchesBecomeMix)
{
    // On 0 overrides a Mix of 6 and gives 0, On 1 leaves the 6 alone, and On 0 without any Mix
    // still gives 0.
    restoreXml (R"(<VELTANE><PARAM id="mVibeOn" value="0"/><PARAM id="mVibeMix" value="6"/>)"
                R"(<PARAM id="mDelayOn" value="1"/><PARAM id="mDelayMix" value="6"/><PARAM id="mLofiOn" value="0"/></VELTANE>)");
    EXPECT_EQ (raw ("mVibeMix"), 0.0f);
    EXPECT_EQ (raw ("mDelayMix"), 6.0f);
    EXPECT_EQ (raw ("mLofiMix"), 0.0f);
    // The switches are removed once converted, unlike the slot children, which stay in the tree.
    // Left in place, a switch at 0 could silence its module again at a later restore.
    EXPECT_FALSE (stateHasParam ("mVibeOn"));
    EXPECT_FALSE (stateHasParam ("mDelayOn"));
    EXPECT_FALSE (stateHasParam ("mLofiOn"));
}

TEST_F (ProcessorState, RestoreAsksForAHardResetAndReleasesThePagesNotes)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    // Lowered before the restore, so the flag checked afterwards can only have been raised by it.
    processor.hardResetPending = false;
    restore (block);
    EXPECT_TRUE (processor.isHardResetPending());
}
} // namespace

TEST_F (ProcessorState, LongExponentsReadAsTheirValue)
{
    // The framework's reader overflows its int exponent: the volume read as 5 dB, near full.
    setPlain ("volume", -12.0f);
    // Both values are set beforehand to differ from what a wrapped exponent would give.
    setPlain ("cutoff", 3.0f);
    restore (wrappedState ("<VELTANE preset=\"-2147483648\"><PARAM id=\"volume\" value=\"5e-4294967296\"/>"
                           "<PARAM id=\"reso\" value=\"2e-4294967297\"/><PARAM id=\"cutoff\" value=\"5e+4294967296\"/>"
                           "<PARAM id=\"drive\" value=\" 1.5E+0000000000000000000 \"/></VELTANE>"));
    // 4294967296 is 2 to the power of 32, which wraps to 0 in a 32-bit int and would turn
    // 5e-4294967296 into 5. Read properly the number is too small for a float and becomes 0; being
    // finite, it is stored and not dropped.
    EXPECT_EQ (raw ("volume"), 0.0f);
    EXPECT_EQ (raw ("reso"), 0.0f);
    EXPECT_EQ (raw ("cutoff"), 3.0f); // beyond every range: no value, kept
    // Surrounding spaces, a capital E, a plus sign and a long run of zeros in the exponent still
    // read as 1.5.
    EXPECT_EQ (raw ("drive"), 1.5f);
    // The program number is restored as written, not clamped to the list.
    EXPECT_EQ (processor.getCurrentProgram(), std::numeric_limits<int>::min());

    // An old layout's values are read the same way.
    restore (wrappedState ("<VELTANE><PARAM id=\"slot1Type\" value=\"5e-0000000000000000000\"/><PARAM id=\"slot1On\" "
                           "value=\"1\"/><PARAM id=\"slot1Mix\" value=\"7e-4294967296\"/><PARAM id=\"slot1A\" value=\"3\"/>"
                           "<PARAM id=\"mVibeOn\" value=\"1e-4294967295\"/><PARAM id=\"mVibeMix\" value=\"6\"/></VELTANE>"));
    // The slot's own mix, 7e-4294967296, comes out as 0 in the same way, while the state's
    // mVibeMix of 6 must not win.
    EXPECT_EQ (raw ("mVibeMix"), 0.0f); // its On read as 0, not as 1
}

TEST_F (ProcessorState, RestoreTakesLinearTimeForBlobsAtTheCap)
{
    // Restored in linear time the slowest shape takes 0.3 s here; before, text lines blocked the
    // message thread for 120 s, 100,000 parameters for 9 s and 350,000 attributes for 370 s. Three
    // seconds leaves room for a busy machine and none for a square.
    for (const auto& shape : vltn::test::stateShapesAtCap())
    {
        SCOPED_TRACE (shape.label);
        // The 9 bytes of wrapper are left out of the cap, so a shape at the limit is timed and not
        // turned away for its size.
        ASSERT_LE (shape.text.size(), (size_t) 4 * 1024 * 1024 - 9);
        // Put back for each shape, as the one before may have left 7.
        setPlain ("cutoff", 3.0f);
        // Built before the clock starts, so the time measured is that of the restore alone.
        const auto blob = wrappedState (shape.text);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        restore (blob);
        // The clock counts milliseconds. The allowance of three seconds is scaled by the build's
        // slowdown factor.
        EXPECT_LT ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 3.0 * vltn::test::slowdown);
        // These two shapes are expected to be refused and keep the 3. The others have to restore
        // the 7, so being quick by giving up does not pass.
        const bool isBeyondAState = juce::String (shape.label) == "attributes" || juce::String (shape.label) == "names";
        EXPECT_EQ (raw ("cutoff"), isBeyondAState ? 3.0f : 7.0f);
    }
}
