/*
 * Drives the page's commands against a real processor and checks the state object that comes back,
 * the processor's notes and values, and the parameter events a host would receive. call() makes a
 * full HTTP round trip through the bridge, while callDirect() runs the command handler in place on
 * the same editor and gesture set. MIDI commands are only queued and show after the test has run
 * block(). Preset loads and resizes are posted to the message thread, so a test calls
 * dispatchPending() before it looks at their result.
 */
#include "web/PageCommands.h"

#include "HeadlessPageEditor.h"
#include "LoopbackClient.h"
#include "web/StateFiles.h"

#include "effects/Modules.h"
#include "tests/support/FreshLibrary.h"
#include "tests/support/Parameters.h"
#include "tests/support/ReviewedTable.h"

#include <gtest/gtest.h>

namespace
{
// Keeps the order in which the object holds its properties, so comparisons check order as well as
// names; anything but an object gives an empty list.
std::vector<std::string> keysOf (const juce::var& v)
{
    std::vector<std::string> keys;
    if (auto* object = v.getDynamicObject())
        for (auto& property : object->getProperties())
            keys.push_back (property.name.toString().toStdString());
    return keys;
}

// One-line JSON, such as "[3, 20]", so that order and content are compared in one go.
std::string heldOf (const juce::var& state) { return juce::JSON::toString (state["held"], true).toStdString(); }

const std::vector<std::string> plainKeys = {"values", "texts", "preset", "name", "generation", "level", "held", "bend", "mod"};

// The commands as the page reaches them: JSON over the bridge into a headless editor on the real
// processor and a preset library of its own, with audio blocks run by the test, and a listener that sees the
// parameter changes and gestures as a host would. The state-file dialog is replaced by one that
// always chooses the same file.
struct CommandsFixture : ::testing::Test, juce::AudioProcessorParameter::Listener
{
    // The listener is added last, so events starts out with what the test itself causes and not
    // with the set-up.
    CommandsFixture()
    {
        processor.prepareToPlay (48000.0, blockSize);
        editor = std::make_unique<vltn::test::HeadlessPageEditor> (processor, vltn::web::BridgeOptions(),
                                                                   [this] (bool isSave)
                                                                   {
                                                                       // True stands for a save and false for a load. The
                                                                       // file work is done before the opener returns, which
                                                                       // lets the reply to the same command show the
                                                                       // restored state.
                                                                       dialogs.push_back (isSave);
                                                                       if (isSave)
                                                                           vltn::web::saveStateFile (processor, stateFile);
                                                                       else
                                                                           vltn::web::loadStateFile (processor, stateFile);
                                                                   });
        for (auto* p : processor.getParameters())
            p->addListener (this);
    }

    // The editor goes first because its destructor still ends gestures and notes on the processor.
    // The fixture is itself the listener, so it must be off the parameters before it is gone.
    ~CommandsFixture() override
    {
        editor = nullptr;
        for (auto* p : processor.getParameters())
            p->removeListener (this);
        processor.releaseResources();
    }

    // Calls "veltane" with the JSON text of its parameters, as juce/index.js sends it.
    juce::var call (const std::string& params)
    {
        // call (R"("set", "volume", 0.5)") sends the params list ["set", "volume", 0.5], and an
        // empty string sends an empty list.
        const auto json = R"({"name":"veltane","params":[)" + params + "]}";
        // The command runs on the message thread, which is this one. Waiting here for the reply
        // without dispatching would block the very call that produces it, so the request goes to
        // another thread.
        const auto reply = vltn::test::whileDispatching (
            [this, json] { return vltn::test::postJson (editor->getPort(), editor->rootPath() + "__native", json); });
        EXPECT_EQ (reply.status, 200) << params;
        return juce::JSON::parse (juce::String (reply.body));
    }

    // The same without the bridge, for runs of calls too long to send as one request each.
    void callDirect (const std::string& params, int times = 1)
    {
        const auto args = juce::JSON::parse ("[" + params + "]");
        // This object lives for one callDirect only; open gestures outlast it because they are
        // kept in the editor's set, which the bridge's calls use too. The editor must therefore
        // still exist.
        vltn::web::PageCommands commands (processor, *editor, editor->gestures, editor->stateChooser);
        for (int i = 0; i < times; ++i)
            commands.command (*args.getArray(), [] (const juce::var&) {});
    }

    // One audio block as the device runs it, with host MIDI if any.
    void block (juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        processor.processBlock (buffer, midi);
    }

    // The id must name an existing parameter, as the pointer is dereferenced unchecked.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }

    // The text "(no file)" tells ratings that were never written from a list that was emptied,
    // which leaves a file holding just a line end.
    std::string ratingsFile()
    {
        const auto file = library.ratings().file();
        return file.existsAsFile() ? file.loadFileAsString().toStdString() : "(no file)";
    }

    // value is normalised, and three decimals are enough to compare as text: 0.5 is logged as
    // "change volume 0.500". The list needs no lock, since the commands run on the test's own
    // thread.
    void parameterValueChanged (int index, float value) override
    {
        events.push_back ("change " + idOf (index) + " " + juce::String (value, 3).toStdString());
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        events.push_back ((starting ? "begin " : "end ") + idOf (index));
    }

    std::string idOf (int index)
    {
        return dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index])->paramID.toStdString();
    }

    static constexpr int blockSize = 256;
    // The order of these members matters: the framework starts before the processor is built and
    // stops after it is gone, and the library outlives the processor that was given it.
    juce::ScopedJuceInitialiser_GUI juce;
    vltn::test::FreshLibrary library;
    TarnwickProcessor processor{library};
    std::unique_ptr<vltn::test::HeadlessPageEditor> editor;
    juce::File stateFile = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("page.veltanestate");

    std::vector<std::string> events;
    std::vector<bool> dialogs;
};

// Checks the shape of the reply for good and incomplete calls alike: an unknown command, a missing
// argument or an empty list still gets the plain state object.
TEST_F (CommandsFixture, StateObjectKeysComeInOrder)
{
    // "init" answers the plain keys first and then its four own, so the longer list is built from
    // the shorter.
    auto withInit = plainKeys;
    for (auto* k : {"parameters", "presets", "moduleLabels", "effects"})
        withInit.push_back (k);

    const int generation = processor.getPresetGeneration();
    EXPECT_EQ (keysOf (call (R"("init")")), withInit);
    for (const auto* params : {R"("snapshot")", "", R"("bogus", 1, 2)", R"("set")", R"("set", "volume")", R"("midi", 144, 60)",
                               R"("begin")", R"("rate")", R"("saveUser")", R"("resize")", R"("preset")"})
    {
        SCOPED_TRACE (params);
        EXPECT_EQ (keysOf (call (params)), plainKeys);
    }
    // Work that one of the calls had posted would run here, and MIDI it had queued would play in
    // the block, so the checks below would notice either.
    vltn::test::dispatchPending();
    block();

    // None of them changed anything.
    const auto state = call (R"("snapshot")");
    EXPECT_EQ (heldOf (state), "[]");
    EXPECT_EQ ((int) state["generation"], generation);
    EXPECT_TRUE (events.empty());
    EXPECT_TRUE (library.userBank().presets().empty());
    EXPECT_EQ (ratingsFile(), "(no file)");
}

TEST_F (CommandsFixture, StartsOnTheDefaultPresetWithNothingHeld)
{
    const auto state = call (R"("snapshot")");
    EXPECT_EQ ((int) state["preset"], 27);
    EXPECT_EQ (state["name"].toString(), "Floating Choir");
    EXPECT_EQ ((int) state["generation"], processor.getPresetGeneration());
    ASSERT_TRUE (state["held"].isArray()); // present and empty, never absent
    EXPECT_EQ (state["held"].size(), 0);
    // The middle of the 14-bit bend range, 0 to 16383.
    EXPECT_EQ ((int) state["bend"], 8192);
    EXPECT_EQ ((int) state["mod"], 0);

    // A program number equal to the size of the list is one past its last entry, so no preset is
    // current and the name falls back to "INIT".
    vltn::test::restoreWithProgram (processor, (int) library.programs()->size());
    EXPECT_EQ (call (R"("snapshot")")["name"].toString(), "INIT");
}

TEST_F (CommandsFixture, ValuesAndTextsFollowHostOrder)
{
    call (R"("set", "volume", )" + std::to_string (52.0 / 66.0)); // -8 dB of -60..6
    const auto state = call (R"("snapshot")");
    std::vector<std::string> ids;
    for (auto* p : processor.getParameters())
        ids.push_back (dynamic_cast<juce::RangedAudioParameter*> (p)->paramID.toStdString());
    ASSERT_EQ (ids.size(), 155u);
    // Both objects must list their ids in the order of getParameters(), not merely contain them.
    EXPECT_EQ (keysOf (state["values"]), ids);
    EXPECT_EQ (keysOf (state["texts"]), ids);

    // The page sent six decimals, 0.787879 for 52/66, which is off by about 1.2e-7; hence a
    // tolerance instead of equality.
    EXPECT_NEAR ((double) state["values"]["volume"], 52.0 / 66.0, 1e-6);
    EXPECT_EQ (state["texts"]["volume"].toString(), "-8.0"); // the number, no unit

    call (R"("set", "fxOn", 1)");
    call (R"("set", "unison", 0)");
    // The lowest step of a choice shows its label, "mono", rather than a number.
    call (R"("set", "voices", 0)");
    const auto after = call (R"("snapshot")");
    EXPECT_EQ (after["texts"]["fxOn"].toString(), "On");
    EXPECT_EQ (after["texts"]["unison"].toString(), "Off");
    EXPECT_EQ (after["texts"]["voices"].toString(), "mono");
}

TEST_F (CommandsFixture, InitDescribesParametersProgramsAndCaptions)
{
    // One verdict that is not neutral, so that the list below can show a rating other than 0.
    library.ratings().set ("Mellow Lattice", vltn::Ratings::down);
    const auto state = call (R"("init")");

    const auto& parameters = *state["parameters"].getArray();
    ASSERT_EQ (parameters.size(), 155);
    const auto volume = parameters[processor.apvts.getParameter ("volume")->getParameterIndex()];
    EXPECT_EQ (keysOf (volume), (std::vector<std::string>{"id", "name", "default", "min", "max", "unit", "boolean", "choices"}));

    // Every parameter as the reviewed table has it; a number's default goes as 0..1 of its range.
    const auto rows = vltn::test::readTable (TRELL_SOURCE_DIR "/tests/presets/ParameterTable.tsv");
    ASSERT_EQ (rows.size(), 155u);
    for (int i = 0; i < parameters.size(); ++i)
    {
        // Columns used below: 0 the id, 1 the kind, 2 and 3 the range, 5 the default, 7 the name,
        // 8 the unit and 10 the choices joined by "|".
        const auto& row = rows[(size_t) i];
        const auto& p = parameters[i];
        SCOPED_TRACE (row[0]);
        EXPECT_EQ (p["id"].toString(), juce::String (row[0]));
        EXPECT_EQ (p["name"].toString(), juce::String (row[7]));
        EXPECT_EQ (p["unit"].toString(), juce::String (row[8]));
        EXPECT_EQ ((bool) p["boolean"], row[1] == "toggle");
        // Joined with the table's own separator, the list compares with a single cell; a parameter
        // without choices gives an empty text for an empty cell.
        juce::StringArray choices;
        for (const auto& c : *p["choices"].getArray())
            choices.add (c.toString());
        EXPECT_EQ (choices.joinIntoString ("|"), juce::String (row[10]));
        if (row[1] == "number")
        {
            const double lowest = std::stod (row[2]), highest = std::stod (row[3]);
            EXPECT_DOUBLE_EQ ((double) p["min"], lowest);
            EXPECT_DOUBLE_EQ ((double) p["max"], highest);
            // Linear in the range: a default of -3 in a range of -60 to 6 goes out as 57/66, about
            // 0.864.
            EXPECT_NEAR ((double) p["default"], (std::stod (row[5]) - lowest) / (highest - lowest), 1e-6);
        }
    }

    // The program list in program order, each entry with its rating.
    const auto held = library.programs();
    const auto& programs = held->presets();
    const auto& presets = state["presets"];
    ASSERT_EQ (presets.size(), 80);
    ASSERT_EQ (programs.size(), 80u);
    for (int i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (keysOf (presets[i]), (std::vector<std::string>{"name", "category", "rating"}));
        EXPECT_EQ (presets[i]["name"].toString(), programs[(size_t) i].name);
        EXPECT_EQ (presets[i]["category"].toString(), programs[(size_t) i].category);
        // The down verdict given to program 0 at the start goes to the page as 2, and an unrated
        // preset as 0. The ratings file uses another form, "-1" for down.
        EXPECT_EQ ((int) presets[i]["rating"], i == 0 ? 2 : 0);
    }
    EXPECT_EQ (presets[0]["name"].toString(), "Mellow Lattice");

    std::vector<std::string> moduleNames; // in rack order, as the catalogue names them
    for (int m = 0; m < vltn::numModules; ++m)
        moduleNames.push_back (vltn::moduleName (static_cast<vltn::ModuleId> (m)));
    // The labels are an object keyed by module name, so its key order is what carries the rack
    // order.
    EXPECT_EQ (keysOf (state["moduleLabels"]), moduleNames);
    for (int m = 0; m < vltn::numModules; ++m)
    {
        const auto module = static_cast<vltn::ModuleId> (m);
        const auto& list = state["moduleLabels"][vltn::moduleName (module)];
        // One entry for each model of the module, at the model's own index, so the page can look
        // labels up by the model number.
        ASSERT_EQ (list.size(), vltn::moduleModels (module).count);
        for (int i = 0; i < list.size(); ++i)
        {
            EXPECT_EQ (keysOf (list[i]), (std::vector<std::string>{"knobs", "s1", "s2", "selector", "choices", "name"}));
            EXPECT_EQ (list[i]["knobs"].size(), 6);
            EXPECT_EQ (list[i]["name"].toString(), vltn::moduleModels (module).models[i].modelName);
        }
    }

    const auto& effects = state["effects"];
    ASSERT_EQ (effects.size(), 21);
    EXPECT_EQ (effects[0]["name"].toString(), "none");
    // Here "name" leads, while in a module's entry it comes last.
    EXPECT_EQ (keysOf (effects[5]), (std::vector<std::string>{"name", "knobs", "s1", "s2", "selector", "choices"}));
    EXPECT_EQ (effects[5]["knobs"].size(), 6);
}

TEST_F (CommandsFixture, SetClampsAndIgnoresWhatIsNotANumber)
{
    struct Case
    {
        const char* value;
        double expected; // normalised value afterwards
    };
    // The cases build on each other. "1" sets the value to 1.0, and the six that follow, from null
    // to -1e999, must leave it there; the closing "0" shows that a valid number is still taken.
    // 1.5 and -0.2 are numbers and are clamped, whereas 1e999 is beyond a double and is ignored.
    for (const auto& c :
         {Case{"1.5", 1.0}, Case{"-0.2", 0.0}, Case{"0.25", 0.25}, Case{"1", 1.0}, Case{"null", 1.0}, Case{R"("0.5")", 1.0},
          Case{"true", 1.0}, Case{"[0.5]", 1.0}, Case{"1e999", 1.0}, Case{"-1e999", 1.0}, Case{"0", 0.0}})
    {
        SCOPED_TRACE (c.value);
        const auto state = call (std::string (R"("set", "glide", )") + c.value);
        EXPECT_NEAR (parameter ("glide").getValue(), c.expected, 1e-6);
        // The reply already shows the new value.
        EXPECT_NEAR ((double) state["values"]["glide"], c.expected, 1e-6);
    }

    events.clear();
    // An unknown id must not reach any parameter, so not even an empty gesture is logged.
    call (R"("set", "noSuchId", 0.5)");
    EXPECT_TRUE (events.empty());
}

TEST_F (CommandsFixture, GesturesReachTheHostWhole)
{
    // A set outside an open gesture is wrapped in one of its own, so the host sees a complete
    // edit.
    call (R"("set", "volume", 0.5)");
    EXPECT_EQ (events, (std::vector<std::string>{"begin volume", "change volume 0.500", "end volume"}));

    events.clear();
    // Inside an open gesture the two sets add no begin or end of their own. The second begin, the
    // second end, the end of a gesture that was never opened and the unknown ids leave no trace.
    for (const auto* params :
         {R"("begin", "mDriveA")", R"("begin", "mDriveA")", R"("set", "mDriveA", 0.2)", R"("set", "mDriveA", 0.3)",
          R"("end", "mDriveA")", R"("end", "mDriveA")", R"("end", "glide")", R"("begin", "noSuchId")", R"("end", "noSuchId")"})
        call (params);
    EXPECT_EQ (events,
               (std::vector<std::string>{"begin mDriveA", "change mDriveA 0.200", "change mDriveA 0.300", "end mDriveA"}));
    EXPECT_TRUE (editor->gestures.empty());
}

TEST_F (CommandsFixture, ClosingTheEditorEndsOpenGesturesAndReleasesThePagesNotes)
{
    call (R"("midi", 144, 60, 100)");
    block();
    ASSERT_EQ (heldOf (call (R"("snapshot")")), "[60]");
    call (R"("begin", "mSpaceMix")");
    call (R"("begin", "mDelayA")");
    // Drops the two begins, so that only what closing the editor causes is compared.
    events.clear();

    editor = nullptr;
    // The gestures are kept in a sorted set, so "mDelayA" ends first although "mSpaceMix" was
    // opened first.
    EXPECT_EQ (events, (std::vector<std::string>{"end mDelayA", "end mSpaceMix"})); // the set's order
    // Closing only asks for the release; the note is still on until a block has carried it out.
    block();
    EXPECT_FALSE (processor.isKeyShown (60)); // the next block ended the page's note
}

TEST_F (CommandsFixture, ResizeClampsToTheLimitsAndKeepsTheAspect)
{
    struct Case
    {
        const char* width;
        int w, h;
    };
    // The height follows 765/2048 of the width: 1600 gives 597.7 and so 598, and 1300.5 is rounded
    // to 1301, which gives 486. 1e300 is a finite number and is clamped, but 1e999 is not and
    // leaves the last size, 1301 by 486, as null and the text do.
    for (const auto& c : {Case{"640", 1024, 383}, Case{"5000", 2048, 765}, Case{"1600", 1600, 598}, Case{"1e300", 2048, 765},
                          Case{"1300.5", 1301, 486}, Case{"null", 1301, 486}, Case{R"("wide")", 1301, 486},
                          Case{"1e999", 1301, 486}, Case{"-1e300", 1024, 383}})
    {
        SCOPED_TRACE (c.width);
        EXPECT_EQ (keysOf (call (std::string (R"("resize", )") + c.width)), plainKeys);
        vltn::test::dispatchPending(); // the resize is posted after the reply
        EXPECT_EQ (editor->getWidth(), c.w);
        EXPECT_EQ (editor->getHeight(), c.h);
    }
}

TEST_F (CommandsFixture, HeldKeysBendAndModShowAfterTheNextBlock)
{
    // Status 144 is a note-on, 224 the pitch bend with its low seven bits first, and 176 a
    // controller, here number 1, the modulation wheel.
    for (const auto* params : {R"("midi", 144, 100, 90)", R"("midi", 144, 3, 90)", R"("midi", 144, 64, 90)",
                               R"("midi", 224, 52, 9)", R"("midi", 176, 1, 77)"})
        call (params);
    const auto before = call (R"("snapshot")"); // queued, not yet played
    EXPECT_EQ (heldOf (before), "[]");
    EXPECT_EQ ((int) before["bend"], 8192);

    juce::MidiBuffer host;
    // On another channel and from the host's buffer, not from the page's queue: this is the note
    // that must survive the page's release below.
    host.addEvent (juce::MidiMessage::noteOn (2, 20, 0.5f), 0);
    block (host);
    const auto state = call (R"("snapshot")");
    EXPECT_EQ (heldOf (state), "[3, 20, 64, 100]"); // the host's note too, in ascending order
    // Two data bytes of seven bits each make the value: 9 * 128 + 52 = 1204.
    EXPECT_EQ ((int) state["bend"], 9 * 128 + 52);
    EXPECT_EQ ((int) state["mod"], 77);

    // A release ends the page's notes only and centres the bend; the wheel stays where it was.
    call (R"("release")");
    block();
    const auto released = call (R"("snapshot")");
    EXPECT_EQ (heldOf (released), "[20]");
    EXPECT_EQ ((int) released["bend"], 8192);
    EXPECT_EQ ((int) released["mod"], 77);
}

TEST_F (CommandsFixture, MidiClampsTheDataBytesOnly)
{
    // Note -5 becomes 0, note 1e12 becomes 127, the wheel's 200 becomes 127 and the bend's high
    // byte becomes 0. The texts "144" and "61" are read as numbers, and null as a velocity of 0.
    for (const auto* params : {R"("midi", 144, -5, 100.9)", R"("midi", 144, 1e12, 100)", R"("midi", 176, 1, 200)",
                               R"("midi", 224, 0, -1e12)", R"("midi", "144", "61", null)"})
        call (params);
    block();
    auto state = call (R"("snapshot")");
    EXPECT_EQ (heldOf (state), "[0, 127]"); // 61 with a velocity of 0 was an unmatched note-off
    EXPECT_EQ ((int) state["mod"], 127);
    EXPECT_EQ ((int) state["bend"], 0);

    // Status 400 is a note-off by its kind (0x90, velocity 0); so is 144 with a velocity of 0.
    call (R"("midi", 400, 1e12, -1e12)");
    // Ends note 0. Note 127 was ended by the call before: 400 is 0x190, whose low byte is 0x90,
    // and 1e12 is clamped to 127 again.
    call (R"("midi", 144, 0, 0)");
    // 64 * 128 = 8192 puts the bend back in the centre.
    call (R"("midi", 224, 0, 64)");
    block();
    state = call (R"("snapshot")");
    EXPECT_EQ (heldOf (state), "[]");
    EXPECT_EQ ((int) state["bend"], 8192);
}

TEST_F (CommandsFixture, NumbersThatOverflowTheFrameworksReaderChangeNothing)
{
    // The framework's reader overflows its int exponent: the first set the volume to full (read as
    // 5), the second is an overflow of the parser's integer, the third a note-on of velocity 10.
    call (R"("set", "volume", 0.5)");
    // The bridge answers these two with 400 before a command runs. call() expects 200, so they are
    // posted by hand.
    for (const auto* params : {R"("set", "volume", 5e-4294967296)", R"("set", "volume", -x123456789012345678)"})
    {
        const auto json = std::string (R"({"name":"veltane","params":[)") + params + "]}";
        const auto reply = vltn::test::whileDispatching (
            [this, json] { return vltn::test::postJson (editor->getPort(), editor->rootPath() + "__native", json); });
        EXPECT_EQ (reply.status, 400) << params;
    }
    // As quoted text this is valid JSON, so the bridge lets it through with 200 and the number is
    // only read by the command; no note may come of it.
    call (R"("midi", "144", "60", "1e-4294967295")");
    block();
    const auto state = call (R"("snapshot")");
    // 0.5 has an exact binary form, so equality can be asked for here.
    EXPECT_EQ ((double) state["values"]["volume"], 0.5);
    EXPECT_EQ (heldOf (state), "[]");
}

TEST_F (CommandsFixture, DuplicateNotesNeverReachTheQueue)
{
    // Queued one by one, these would overflow the queue, and the overflow would release note 60.
    callDirect (R"("midi", 144, 60, 100)", TarnwickProcessor::queueSize + 10);
    // A note-off for a note that the page does not hold is dropped as well, however often it
    // comes.
    callDirect (R"("midi", 128, 61, 0)", TarnwickProcessor::queueSize + 10);
    block();
    EXPECT_EQ (heldOf (call (R"("snapshot")")), "[60]");

    // The first ends note 60 and the second finds nothing to end; the new note 62 is then the only
    // one left.
    callDirect (R"("midi", 128, 60, 0)", 2);
    call (R"("midi", 144, 62, 100)");
    block();
    EXPECT_EQ (heldOf (call (R"("snapshot")")), "[62]");
}

TEST_F (CommandsFixture, AFullQueueDropsTheEventAndReleasesEveryPageNote)
{
    call (R"("midi", 144, 50, 100)");
    block();
    ASSERT_EQ (heldOf (call (R"("snapshot")")), "[50]");

    // 1023 events wait; the next write finds no slot.
    callDirect (R"("midi", 224, 0, 80)", TarnwickProcessor::queueSize - 2);
    // With the bends this note makes queueSize - 1 waiting events, the 1023 named above. Note 61
    // is the one that finds no room and sets off the release.
    callDirect (R"("midi", 144, 60, 100)");
    callDirect (R"("midi", 144, 61, 100)");
    block();
    auto state = call (R"("snapshot")");
    EXPECT_EQ (heldOf (state), "[]"); // note 50 ended, and nothing queued before the release played
    // The queued bends asked for 80 * 128 = 10240, so the centre value shows that they were not
    // played or were reset by the release.
    EXPECT_EQ ((int) state["bend"], 8192);

    // The page's held notes were forgotten as well, so note 60 is no duplicate now.
    call (R"("midi", 144, 60, 100)");
    block();
    EXPECT_EQ (heldOf (call (R"("snapshot")")), "[60]");
}

TEST_F (CommandsFixture, ANoteQueuedJustBeforeAReleaseNeverSounds)
{
    call (R"("midi", 144, 60, 100)");
    call (R"("release")");
    block();
    EXPECT_EQ (heldOf (call (R"("snapshot")")), "[]");
    // A key could be shown as released while its voice still rings out, so the voices are counted
    // too.
    EXPECT_EQ (processor.getActiveVoiceCount(), 0);
}

TEST_F (CommandsFixture, PresetAnswersBeforeTheLoadWhichLaterStateObjectsShow)
{
    const auto programs = library.programs();
    const auto& target = (*programs)[3];
    const auto& ids = vltn::getPresetParamIds();
    const int generation = processor.getPresetGeneration();

    // Posted by hand because the raw body is compared: call() would hand back the parsed value and
    // not the text.
    const auto json = R"({"name":"veltane","params":["preset", 3]})";
    const auto reply = vltn::test::whileDispatching (
        [this, json] { return vltn::test::postJson (editor->getPort(), editor->rootPath() + "__native", json); });
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (reply.body, "null");

    // The reply was sent before the load, so the state objects show the preset only once this has
    // run.
    vltn::test::dispatchPending(); // the posted load
    const auto state = call (R"("snapshot")");
    EXPECT_EQ ((int) state["preset"], 3);
    EXPECT_EQ (state["name"].toString(), target.name);
    EXPECT_EQ ((int) state["generation"], generation + 1);

    int checked = 0, moved = 0;
    const auto& previous = (*programs)[27];
    for (size_t j = 0; j < ids.size(); ++j)
    {
        // Ids that have no parameter in the processor are skipped, and the count after the loop
        // makes sure that this does not hide missing ones.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.apvts.getParameter (ids[j]));
        if (p == nullptr)
            continue;
        // What the parameter holds once the plain value is snapped to its step.
        const auto expected = p->convertTo0to1 (p->convertFrom0to1 (p->convertTo0to1 (target.values[j])));
        EXPECT_NEAR ((double) state["values"][juce::Identifier (p->paramID)], expected, 1e-6) << ids[j];
        ++checked;
        // Counts the values in which preset 3 differs from preset 27, the one the processor
        // started on; if they were alike, the comparison would pass without any load.
        moved += std::abs (target.values[j] - previous.values[j]) > 1e-3f ? 1 : 0;
    }
    // 155 parameters less the two wheels.
    EXPECT_EQ (checked, 153); // every parameter but the two wheels
    EXPECT_GT (moved, 10);    // the two presets differ enough for the check to mean something

    // Outside the list nothing loads; a load posted by an editor that is gone does nothing.
    for (const auto* params : {R"("preset", 9999)", R"("preset", -1)", R"("preset", "x")"})
        callDirect (params);
    // This one is valid and gets posted, but the editor goes before the message is dispatched.
    // Program 3 must therefore stay, and the generation must not rise again.
    callDirect (R"("preset", 5)");
    editor = nullptr;
    vltn::test::dispatchPending();
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_EQ (processor.getPresetGeneration(), generation + 1);
}

TEST_F (CommandsFixture, RateTogglesVerdictsOfListedPresetsOnly)
{
    struct Step
    {
        const char* params;
        const char* file; // ratings.tsv afterwards
    };
    // Each step starts from the file that the one before left. Without a name the verdict goes to
    // the current program, "Floating Choir". Lines are sorted by name, and an emptied list is
    // written as a bare line end. 7 counts as an up verdict, and -3 clears the one that stands. An
    // unlisted name, another case or a trailing tab must match nothing and leave the file as it
    // is.
    const Step steps[] = {
        {R"("rate", 0, "Mellow Lattice")", "(no file)"}, // unrated stays unrated, without a write
        {R"("rate", 1, "Mellow Lattice")", "Mellow Lattice\t+1\r\n"},
        {R"("rate", 1)", "Floating Choir\t+1\r\nMellow Lattice\t+1\r\n"}, // the current program, by name
        {R"("rate", 0, "Mellow Lattice")", "Floating Choir\t+1\r\n"},
        {R"("rate", 1)", "\r\n"}, // rating up again clears
        {R"("rate", 7, "Powder Surface")", "Powder Surface\t+1\r\n"},
        {R"("rate", 1, "Not A Preset")", "Powder Surface\t+1\r\n"},
        {R"("rate", 1, "powder surface")", "Powder Surface\t+1\r\n"},
        {R"("rate", 1, "Powder Surface\tx")", "Powder Surface\t+1\r\n"},
        {R"("rate", -3, "Powder Surface")", "\r\n"},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.params);
        call (step.params);
        EXPECT_EQ (ratingsFile(), step.file);
    }
    // The file alone would not show a verdict held in memory, so the ratings object is asked as
    // well.
    EXPECT_EQ (library.ratings().get ("Not A Preset"), vltn::Ratings::none);
    EXPECT_EQ (library.ratings().verdicts().count ("Not A Preset"), 0u);

    // A down verdict is cleared the same way.
    library.ratings().set ("Floating Choir", vltn::Ratings::down);
    ASSERT_EQ (ratingsFile(), "Floating Choir\t-1\r\n");
    call (R"("rate", 0)");
    EXPECT_EQ (ratingsFile(), "\r\n");

    // With the current program outside the list the name is "INIT", which no preset carries.
    vltn::test::restoreWithProgram (processor, -1);
    // Neither a name nor a listed program is there to rate, so the call must not create an entry
    // for the fallback name.
    call (R"("rate", 1)");
    EXPECT_EQ (ratingsFile(), "\r\n");
    EXPECT_EQ (library.ratings().verdicts().count ("INIT"), 0u);
}

TEST_F (CommandsFixture, SaveUserWritesTheCurrentSoundAsAUserPreset)
{
    call (R"("set", "volume", )" + std::to_string (57.0 / 66.0)); // -3 dB
    // Taken before the first save as the reference for the file; these are plain values, in dB for
    // the volume, not 0..1.
    const auto values = processor.currentValues();

    struct Case
    {
        const char* name;
        bool saved;
    };
    // Empty, blank, "///" and ".." are refused. In the last case the JSON escape becomes a real
    // line feed, which is removed, so the preset is saved as "LineBreak".
    for (const auto& c : {Case{R"("  Night Pad  ")", true}, Case{R"("")", false}, Case{R"("   ")", false},
                          Case{R"("///")", false}, Case{R"("..")", false}, Case{R"("Line\nBreak")", true}})
    {
        SCOPED_TRACE (c.name);
        const auto reply = call (std::string (R"("saveUser", )") + c.name);
        EXPECT_EQ (juce::JSON::toString (reply, true), c.saved ? R"({"saved": true})" : R"({"saved": false})");
    }

    // The library's name rules: trimmed, without control characters.
    juce::StringArray files;
    for (const auto& f : library.userBank().folder().findChildFiles (juce::File::findFiles, false))
        files.add (f.getFileName());
    files.sort (false);
    // Exactly two files: the refused names left nothing behind in the folder.
    EXPECT_EQ (files, juce::StringArray ({"LineBreak.veltane", "Night Pad.veltane"}));

    const auto xml = juce::parseXML (library.userBank().folder().getChildFile ("Night Pad.veltane"));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "veltane");
    EXPECT_EQ (xml->getStringAttribute ("name"), "Night Pad");
    const auto& ids = vltn::getPresetParamIds();
    // One child for each preset id, in the same order as the ids, which lets the loop compare by
    // position.
    ASSERT_EQ (xml->getNumChildElements(), (int) ids.size());
    for (int i = 0; i < xml->getNumChildElements(); ++i)
    {
        const auto* p = xml->getChildElement (i);
        EXPECT_EQ (p->getStringAttribute ("id"), ids[(size_t) i]);
        EXPECT_NEAR (p->getDoubleAttribute ("v"), values[(size_t) i], 1e-5) << ids[(size_t) i];
    }
    // Found by its id and not by its place: the 57/66 that was set is 57 dB above -60, so -3 is
    // stored.
    EXPECT_NEAR (xml->getChildByAttribute ("id", "volume")->getDoubleAttribute ("v"), -3.0, 1e-4);

    // The next "init" lists them after the catalogue, by name.
    const auto presets = call (R"("init")")["presets"];
    // The 80 catalogue presets keep their places, and the two saved ones follow at 80 and 81.
    ASSERT_EQ (presets.size(), 82);
    EXPECT_EQ (juce::JSON::toString (presets[80], true), R"({"name": "LineBreak", "category": "User", "rating": 0})");
    EXPECT_EQ (juce::JSON::toString (presets[81], true), R"({"name": "Night Pad", "category": "User", "rating": 0})");
}

TEST_F (CommandsFixture, SaveUserAnswersFalseWhenTheFileCannotBeWritten)
{
    const auto folder = library.userBank().folder();
    // The parent must exist, or the blocking file below could not be written.
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    // An ordinary file now sits where the bank needs its folder, so the preset cannot be stored
    // there.
    ASSERT_TRUE (folder.replaceWithText ("a file where the folder should be"));
    EXPECT_EQ (juce::JSON::toString (call (R"("saveUser", "Fails")"), true), R"({"saved": false})");
    EXPECT_TRUE (library.userBank().presets().empty());
    // A failed save must not clear the obstacle out of its way either.
    EXPECT_EQ (folder.loadFileAsString(), "a file where the folder should be");
}

TEST_F (CommandsFixture, SaveAndLoadAnswerAtOnceAndRoundTripTheState)
{
    call (R"("preset", 12)");
    vltn::test::dispatchPending();
    // Two edits on top of the preset: reloading program 12 alone would not bring these values
    // back, so the round trip has to carry the values themselves.
    call (R"("set", "glide", 0.25)");
    call (R"("set", "mDelayMix", 0.75)");
    EXPECT_EQ (keysOf (call (R"("save")")), plainKeys);
    ASSERT_TRUE (stateFile.existsAsFile());
    const auto saved = call (R"("snapshot")");

    // Moves the program and its values away from the saved state, so that the load has something
    // to restore.
    call (R"("preset", 40)");
    vltn::test::dispatchPending();
    call (R"("set", "glide", 0.9)");
    ASSERT_EQ ((int) call (R"("snapshot")")["preset"], 40);

    // The extra argument has no effect; the file comes from the dialog that the fixture supplies.
    const auto loaded = call (R"("load", "ignored")");
    EXPECT_EQ (keysOf (loaded), plainKeys);
    EXPECT_EQ (dialogs, (std::vector<bool>{true, false}));
    EXPECT_EQ ((int) loaded["preset"], 12);
    EXPECT_EQ ((int) loaded["generation"], (int) saved["generation"] + 2); // the load of 40 and the restore
    EXPECT_NEAR ((double) loaded["values"]["glide"], 0.25, 1e-6);
    EXPECT_NEAR ((double) loaded["values"]["mDelayMix"], 0.75, 1e-6);
    // Beyond the two edited values, each parameter must return to what the state object showed
    // right after the save.
    for (auto* p : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->paramID;
        EXPECT_NEAR ((double) loaded["values"][juce::Identifier (id)], (double) saved["values"][juce::Identifier (id)], 1e-6)
            << id;
    }
}
} // namespace
