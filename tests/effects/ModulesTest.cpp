/*
 * Renders the whole module catalogue as tab-separated text and compares it with a reviewed copy,
 * so a changed name, caption, variant or beat value fails a test. The text is built from the same
 * lookup functions that the other tests call directly, and one helper flattens a label set into
 * columns for both the type rows and the model rows. The remaining tests cover what the table
 * can't show: modules outside the range, types without captions, and model and division indices
 * past either end.
 */
#include "effects/Modules.h"

#include "tests/support/ReviewedTable.h"

#include <gtest/gtest.h>

#include <string>

namespace vltn
{
namespace
{
// The captions of one type or model as the reviewed file lists them: knobs A to F, S1, S2, the
// selector and its choices.
std::string captions (const SlotLabels& labels)
{
    using test::cell;
    // Each caption brings its own leading tab, so a caller appends the result straight after its
    // last column.
    std::string text;
    for (const auto& k : labels.knobs)
        text += "\t" + cell (k.toStdString());
    // The choices are joined with | to stay in one column, however many there are.
    return text + "\t" + cell (labels.s1.toStdString()) + "\t" + cell (labels.s2.toStdString()) + "\t" +
           cell (labels.selector.toStdString()) + "\t" + cell (labels.choices.joinIntoString ("|").toStdString());
}

// The catalogue as the reviewed file holds it.
std::string renderedCatalogue()
{
    const auto typeNames = fxTypeNames();
    std::string text = "# The module catalogue: a change to it fails the catalogue's test until this file is updated\n"
                       "# from the copy the test writes, Modules.tsv.built. A caption that is empty reads -.\n"
                       "# type\tindex\tname\tA\tB\tC\tD\tE\tF\tS1\tS2\tselector\tchoices\n";
    // Rows follow index order, so swapping two types changes the text even when their captions
    // stay the same.
    for (int t = 0; t < numFXTypes; ++t)
        text += "type\t" + std::to_string (t) + "\t" + typeNames[t].toStdString() + captions (slotLabels ((FXType) t)) + "\n";
    text += "# module\tindex\tname\tprefix\n";
    for (int m = 0; m < numModules; ++m)
        text += "module\t" + std::to_string (m) + "\t" + moduleName ((ModuleId) m) + "\t" + modulePrefix ((ModuleId) m) + "\n";
    text +=
        "# model\tmodule\tindex\tname\ttype\tvariant\tA\tB\tC\tD\tE\tF\tS1\tS2\tselector\tchoices (as the model shows them)\n";
    for (int m = 0; m < numModules; ++m)
    {
        // The type name below is looked up with the model's fxType as an index, so each model's
        // type must lie within the list of type names.
        const auto table = moduleModels ((ModuleId) m);
        for (int i = 0; i < table.count; ++i)
            text += "model\t" + std::string (modulePrefix ((ModuleId) m)) + "\t" + std::to_string (i) + "\t" +
                    table.models[i].modelName + "\t" + typeNames[(int) table.models[i].fxType].toStdString() + "\t" +
                    std::to_string (table.models[i].variant) + captions (moduleLabels ((ModuleId) m, i)) + "\n";
    }
    text += "# division\tindex\tname\tbeats\n";
    const auto divisions = divisionNames();
    for (int i = 0; i < divisions.size(); ++i)
        text += "division\t" + std::to_string (i) + "\t" + divisions[i].toStdString() + "\t" +
                test::shortest (divisionBeats (i)) + "\n";
    return text;
}

TEST (ModuleCatalogue, TheCatalogueIsTheReviewedOne)
{
    test::expectMatchesReviewed (renderedCatalogue(), TRELL_REVIEWED_MODULES);
}

TEST (ModuleCatalogue, OutOfRangeModulesGiveNothing)
{
    for (int m : {8, -1, 1000})
    {
        // The cast carries the bad index into the lookups unchanged, so they must check it
        // themselves. Model 0 is asked for below so that only the module is out of range.
        const auto module = static_cast<ModuleId> (m);
        EXPECT_EQ (moduleModels (module).models, nullptr);
        EXPECT_EQ (moduleModels (module).count, 0);
        EXPECT_STREQ (moduleName (module), "");
        EXPECT_STREQ (modulePrefix (module), "");
        EXPECT_TRUE (moduleLabels (module, 0).selector.isEmpty());
        EXPECT_TRUE (moduleLabels (module, 0).knobs[0].isEmpty());
    }
}

TEST (ModuleCatalogue, TypesWithoutCaptions)
{
    // Type 0 has a row in the catalogue too, where its captions all read as empty.
    for (int t : {0, 21, -3})
    {
        const auto labels = slotLabels (static_cast<FXType> (t));
        for (const auto& k : labels.knobs)
            EXPECT_TRUE (k.isEmpty());
        EXPECT_TRUE (labels.s1.isEmpty() && labels.s2.isEmpty() && labels.selector.isEmpty());
        EXPECT_TRUE (labels.choices.isEmpty());
    }
}

TEST (ModuleCatalogue, ModelIndicesAreClampedIntoTheTable)
{
    for (int m = 0; m < numModules; ++m)
    {
        const auto module = (ModuleId) m;
        SCOPED_TRACE (moduleName (module));
        const int last = moduleModels (module).count - 1;
        // Comparing the flattened captions checks knobs, switches, selector and choices at once.
        // With three models, last is 2, so index 3 and index 1000 must both give model 2.
        EXPECT_EQ (captions (moduleLabels (module, -1)), captions (moduleLabels (module, 0)));
        EXPECT_EQ (captions (moduleLabels (module, last + 1)), captions (moduleLabels (module, last)));
        EXPECT_EQ (captions (moduleLabels (module, 1000)), captions (moduleLabels (module, last)));
    }
}

TEST (ModuleCatalogue, DivisionBeatsClampTheIndex)
{
    // Nine divisions make 8 the last valid index, which is where 12 must land below.
    EXPECT_EQ (divisionNames().size(), 9);
    EXPECT_EQ (divisionBeats (-1), divisionBeats (0));
    EXPECT_EQ (divisionBeats (12), divisionBeats (8));
}
} // namespace
} // namespace vltn
