#include "web/PageCommands.h"

#include "HeadlessPageEditor.h"
#include "LoopbackClient.h"
#include "tests/support/Parameters.h"
#include "web/ProcessorSeams.h"

#include "effects/Modules.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
std::vector<std::string> keysOf (const juce::var& v)
{
    std::vector<std::string> keys;
    if (auto* object = v.getDynamicObject())
        for (auto& property : object->getProperties())
            keys.push_back (property.name.toString().toStdString());
    return keys;
}

const std::vector<std::string> plainKeys = {"values", "texts", "preset", "name", "generation", "level", "held", "bend", "mod"};

// The commands as the page reaches them: JSON over the bridge into a headless editor, with the
// processor features that have not landed replaced by recorders, and a listener that sees the
// parameter changes and gestures as a host would.
struct CommandsFixture : ::testing::Test, juce::AudioProcessorParameter::Listener
{
    CommandsFixture()
    {
        auto& seams = vltn::web::processorSeams();
        seams.uiMidi = [this] (TarnwickProcessor&, int s, int d1, int d2) { midi.push_back ({s, d1, d2}); };
        seams.releaseUiNotes = [this] (TarnwickProcessor&) { ++releases; };
        seams.presetName = [this] (TarnwickProcessor&) { return currentName; };
        seams.currentValues = [] (TarnwickProcessor&) { return std::vector<float>{1.0f, 2.0f}; };
        seams.programs = [] { return std::vector<vltn::web::ProgramEntry>{{"Floating Choir", "Pads"}, {"Honey", "Keys"}}; };
        seams.rating = [this] (const juce::String& n) { return ratings.count (n) ? ratings[n] : 0; };
        seams.setRating = [this] (const juce::String& n, int v)
        {
            ratingCalls.push_back (n.toStdString() + " " + std::to_string (v));
            ratings[n] = ratings[n] == v ? 0 : v; // the store's own rule: the stored verdict again clears it
        };
        seams.saveUserPreset = [this] (const juce::String& n, const std::vector<float>& values)
        {
            saves.push_back (n.toStdString() + " " + std::to_string (values.size()));
            return true;
        };

        editor = std::make_unique<vltn::test::HeadlessPageEditor> (processor, vltn::web::BridgeOptions(),
                                                                   [this] (bool isSave) { dialogs.push_back (isSave); });
        for (auto* p : processor.getParameters())
            p->addListener (this);
    }

    ~CommandsFixture() override
    {
        editor = nullptr;
        for (auto* p : processor.getParameters())
            p->removeListener (this);
        vltn::web::processorSeams() = vltn::web::defaultProcessorSeams();
    }

    // Calls "veltane" with the JSON text of its parameters, as juce/index.js sends it.
    juce::var call (const std::string& params)
    {
        const auto json = R"({"name":"veltane","params":[)" + params + "]}";
        const auto reply = vltn::test::whileDispatching (
            [this, json] { return vltn::test::postJson (editor->getPort(), editor->rootPath() + "__native", json); });
        EXPECT_EQ (reply.status, 200) << params;
        return juce::JSON::parse (juce::String (reply.body));
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }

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

    juce::ScopedJuceInitialiser_GUI juce;
    TarnwickProcessor processor;
    std::unique_ptr<vltn::test::HeadlessPageEditor> editor;

    std::vector<std::string> events;
    std::vector<std::array<int, 3>> midi;
    int releases = 0;
    juce::String currentName = "Honey";
    std::map<juce::String, int> ratings;
    std::vector<std::string> ratingCalls, saves;
    std::vector<bool> dialogs;
};

TEST_F (CommandsFixture, StateObjectKeysComeInOrder)
{
    auto withInit = plainKeys;
    for (auto* k : {"parameters", "presets", "moduleLabels", "effects"})
        withInit.push_back (k);

    EXPECT_EQ (keysOf (call (R"("init")")), withInit);
    for (const auto* params : {R"("snapshot")", "", R"("bogus", 1, 2)", R"("set")", R"("set", "volume")", R"("midi", 144, 60)",
                               R"("begin")", R"("rate")", R"("saveUser")", R"("resize")", R"("preset")"})
    {
        SCOPED_TRACE (params);
        EXPECT_EQ (keysOf (call (params)), plainKeys);
    }
    EXPECT_TRUE (midi.empty());
    EXPECT_TRUE (events.empty());
    EXPECT_TRUE (saves.empty());
}

TEST_F (CommandsFixture, ValuesAndTextsFollowHostOrder)
{
    vltn::test::setPlain (processor.apvts, "volume", -8.0f); // the default preset sets its own level
    const auto state = call (R"("snapshot")");
    std::vector<std::string> ids;
    for (auto* p : processor.getParameters())
        ids.push_back (dynamic_cast<juce::RangedAudioParameter*> (p)->paramID.toStdString());
    ASSERT_EQ (ids.size(), 155u);
    EXPECT_EQ (keysOf (state["values"]), ids);
    EXPECT_EQ (keysOf (state["texts"]), ids);

    EXPECT_NEAR ((double) state["values"]["volume"], 52.0 / 66.0, 1e-6); // -8 dB of -60..6
    EXPECT_EQ (state["texts"]["volume"].toString(), "-8.0");             // the number, no unit
    EXPECT_EQ (state["texts"]["fxOn"].toString(), "On");
    EXPECT_EQ (state["texts"]["unison"].toString(), "Off");
    EXPECT_EQ (state["generation"], juce::var (processor.presetGeneration.load()));
    EXPECT_TRUE (state["held"].isArray());
    EXPECT_EQ (state["held"].size(), 0);

    call (R"("set", "voices", 0)");
    EXPECT_EQ (call (R"("snapshot")")["texts"]["voices"].toString(), "mono");
}

TEST_F (CommandsFixture, HeldKeysBendAndModComeFromTheKeyDisplay)
{
    auto& seams = vltn::web::processorSeams();
    seams.isKeyHeld = [] (TarnwickProcessor&, int note) { return note == 100 || note == 3 || note == 64; };
    seams.lastBend = [] (TarnwickProcessor&) { return 1234; };
    seams.lastMod = [] (TarnwickProcessor&) { return 77; };

    const auto state = call (R"("snapshot")");
    EXPECT_EQ (juce::JSON::toString (state["held"], true), "[3, 64, 100]");
    EXPECT_EQ ((int) state["bend"], 1234);
    EXPECT_EQ ((int) state["mod"], 77);
    EXPECT_EQ (state["name"].toString(), "Honey");
}

TEST_F (CommandsFixture, InitDescribesParametersProgramsAndCaptions)
{
    ratings["Honey"] = 2;
    const auto state = call (R"("init")");

    const auto& parameters = *state["parameters"].getArray();
    ASSERT_EQ (parameters.size(), 155);
    const auto volume = parameters[processor.apvts.getParameter ("volume")->getParameterIndex()];
    EXPECT_EQ (keysOf (volume), (std::vector<std::string>{"id", "name", "default", "min", "max", "unit", "boolean", "choices"}));
    EXPECT_EQ (volume["id"].toString(), "volume");
    EXPECT_EQ (volume["name"].toString(), "Volume");
    EXPECT_NEAR ((double) volume["default"], 52.0 / 66.0, 1e-6);
    EXPECT_DOUBLE_EQ ((double) volume["min"], -60.0);
    EXPECT_DOUBLE_EQ ((double) volume["max"], 6.0);
    EXPECT_EQ (volume["unit"].toString(), "dB");
    EXPECT_FALSE ((bool) volume["boolean"]);
    EXPECT_EQ (volume["choices"].size(), 0);

    const auto fx = parameters[processor.apvts.getParameter ("fxOn")->getParameterIndex()];
    EXPECT_TRUE ((bool) fx["boolean"]);
    EXPECT_EQ (fx["choices"].size(), 0);
    const auto voices = parameters[processor.apvts.getParameter ("voices")->getParameterIndex()];
    EXPECT_EQ (juce::JSON::toString (voices["choices"], true), R"(["mono", "2", "3", "4", "5", "6", "8", "10", "12", "16"])");

    EXPECT_EQ (
        juce::JSON::toString (state["presets"], true),
        R"([{"name": "Floating Choir", "category": "Pads", "rating": 0}, {"name": "Honey", "category": "Keys", "rating": 2}])");

    EXPECT_EQ (keysOf (state["moduleLabels"]),
               (std::vector<std::string>{"Drive", "Lofi", "Chop", "Grain", "Vibe", "Scan", "Delay", "Space"}));
    EXPECT_EQ (state["moduleLabels"]["Drive"].size(), 6);
    EXPECT_EQ (state["moduleLabels"]["Grain"].size(), 2);
    for (int m = 0; m < vltn::numModules; ++m)
    {
        const auto module = static_cast<vltn::ModuleId> (m);
        const auto& list = state["moduleLabels"][vltn::moduleName (module)];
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
    call (R"("set", "noSuchId", 0.5)");
    EXPECT_TRUE (events.empty());
}

TEST_F (CommandsFixture, GesturesReachTheHostWhole)
{
    call (R"("set", "volume", 0.5)");
    EXPECT_EQ (events, (std::vector<std::string>{"begin volume", "change volume 0.500", "end volume"}));

    events.clear();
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
    call (R"("begin", "mSpaceMix")");
    call (R"("begin", "mDelayA")");
    events.clear();
    editor = nullptr;
    EXPECT_EQ (events, (std::vector<std::string>{"end mDelayA", "end mSpaceMix"})); // the set's order
    EXPECT_EQ (releases, 1);
}

TEST_F (CommandsFixture, ResizeClampsToTheLimitsAndKeepsTheAspect)
{
    struct Case
    {
        const char* width;
        int w, h;
    };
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

TEST_F (CommandsFixture, MidiClampsTheDataBytesOnly)
{
    call (R"("midi", 144, 60, 100)");
    call (R"("midi", 176, 1, 200)");
    call (R"("midi", 144, -5, 100.9)");
    call (R"("midi", 224, 0, 64)");
    call (R"("midi", 400, 1e12, -1e12)");
    call (R"("midi", "144", "61", null)");
    EXPECT_EQ (midi, (std::vector<std::array<int, 3>>{
                         {144, 60, 100}, {176, 1, 127}, {144, 0, 100}, {224, 0, 64}, {400, 127, 0}, {144, 61, 0}}));
    call (R"("release")");
    EXPECT_EQ (releases, 1);
}

TEST_F (CommandsFixture, RateTogglesVerdictsOfListedPresetsOnly)
{
    call (R"("rate", 1, "Floating Choir")");
    EXPECT_EQ (ratings["Floating Choir"], 1);
    call (R"("rate", 0, "Floating Choir")");
    EXPECT_EQ (ratings["Floating Choir"], 0);
    call (R"("rate", 0, "Floating Choir")"); // unrated stays unrated, without a write
    call (R"("rate", 1)");                   // the current program, by name
    EXPECT_EQ (ratings["Honey"], 1);
    call (R"("rate", 1)"); // rating up again clears
    EXPECT_EQ (ratings["Honey"], 0);

    ratings["Honey"] = 2;
    call (R"("rate", -3)");
    EXPECT_EQ (ratings["Honey"], 0);

    for (const auto* params : {R"("rate", 1, "Not A Preset")", R"("rate", 1, "honey")", R"("rate", 1, "Honey\tx")"})
        call (params);
    currentName = "INIT";
    call (R"("rate", 1)");

    EXPECT_EQ (ratingCalls, (std::vector<std::string>{"Floating Choir 1", "Floating Choir 1", "Honey 1", "Honey 1", "Honey 2"}));
}

TEST_F (CommandsFixture, SaveUserAnswersSavedAndRefusesUnsafeNames)
{
    EXPECT_EQ (juce::JSON::toString (call (R"("saveUser", "  Night Pad  ")"), true), R"({"saved": true})");
    for (const auto* name : {R"("")", R"("   ")", R"("a\tb")", R"("line\nbreak")", R"("///")", R"("\u0007bell")"})
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (juce::JSON::toString (call (std::string (R"("saveUser", )") + name), true), R"({"saved": false})");
    }
    EXPECT_EQ (saves, (std::vector<std::string>{"Night Pad 2"}));

    vltn::web::processorSeams().saveUserPreset = [] (const juce::String&, const std::vector<float>&) { return false; };
    EXPECT_EQ (juce::JSON::toString (call (R"("saveUser", "Fails")"), true), R"({"saved": false})");
}

TEST_F (CommandsFixture, PresetAnswersAtOnceAndStateDialogsOpenWithoutWaiting)
{
    const auto json = R"({"name":"veltane","params":["preset", 3]})";
    const auto reply = vltn::test::whileDispatching (
        [this, json] { return vltn::test::postJson (editor->getPort(), editor->rootPath() + "__native", json); });
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (reply.body, "null");

    EXPECT_EQ (keysOf (call (R"("save")")), plainKeys);
    EXPECT_EQ (keysOf (call (R"("load", "ignored")")), plainKeys);
    EXPECT_EQ (dialogs, (std::vector<bool>{true, false}));
}

TEST (PresetNames, SafeNamesAreTrimmedTextWithoutControlCharacters)
{
    EXPECT_TRUE (vltn::web::isSafePresetName ("Floating Choir"));
    EXPECT_TRUE (vltn::web::isSafePresetName ("  padded  "));
    EXPECT_TRUE (vltn::web::isSafePresetName (juce::String::fromUTF8 ("Sch\xc3\xb6n")));
    for (const auto* name : {"", "   ", "tab\there", "cr\rhere", "lf\nhere", "\x7f", "/", "::"})
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (vltn::web::isSafePresetName (name));
    }
}
} // namespace
