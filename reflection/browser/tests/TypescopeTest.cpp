/*
 * Tests the reflection browser window over a small, controlled set of registered types. It covers
 * the shape and order of the tree, one node per reflection object, the list's columns and rows for
 * data and group nodes, and how errors from attribute constructors and property getters are
 * handled. The TypeTree fixture installs units before creating the form and takes both down in
 * reverse order; helpers read child texts and follow text paths through the tree.
 */
#include "platform/rtti/Classes.h"
#include "platform/rtti/Registrar.h"
#include "reflection/browser/Form_Main.h"

#include "WindowTesting.h"

#include <QHeaderView>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace platform::rtti;
using platform::TTreeNode;
using typescope::TMainForm;

namespace {

// --- a small, controlled set of types ------------------------------------------

struct TRefused : TCustomAttribute {
    // Raises Exception on construction, so building the tree fails as soon as this attribute is
    // fetched.
    TRefused() { throw Exception("attribute refused"); }
};

// Wrong raises an error not derived from Exception, which the list's getter handler lets through.
struct TOdd : TCustomAttribute {
    int First() const { return 1; }
    int Wrong() const { throw std::logic_error("not a general error"); }
    int Never() const { return 3; }
};

// Broken raises Exception, which the list shows in its value cell, and After still reads 7
// afterwards.
struct TMark : TCustomAttribute {
    int Broken() const { throw Exception("cannot read this"); }
    int After() const { return 7; }
};

class TAnimal : public TObject {
public:
    std::string FName;
    void Speak() {}
};
class TDog : public TAnimal {
public:
    double FWeight = 0;
    bool Barks() const { return true; }
    void Fetch(const std::string&, int) {}
};
// Declares nothing itself, so its node has no member groups.
class TPuppy : public TDog {};
class TFieldsOnly : public TObject {
public:
    int Fields = 0;
};
struct TTestPoint {
    int X = 0;
    int Y = 0;
};
// Its registered name, Records, is also a group caption.
struct TGroupNamedRecord {
    int Z = 0;
};
enum TColour : std::uint8_t { clRed, clGreen };
using TColours = TSet<TColour>;

// The order matters to the expectations: TMark comes before its base chain, TPuppy before TDog,
// TDog before TAnimal, and TObject after all three, while TAnimal is Unlisted and reached only as
// a base. Each Attribute call attaches to the declaration just before it.
void RegisterShapes(TRttiRegistrar& r)
{
    r.Class<TMark, TCustomAttribute>("TMark").Property(RTTI_PROPERTY(TMark, Broken)).Property(RTTI_PROPERTY(TMark, After));
    r.Enumeration<TColour>("TColour", {"clRed", "clGreen"});
    r.Class<TPuppy, TDog>("TPuppy");
    r.Class<TDog, TAnimal>("TDog")
        .Field(RTTI_FIELD(TDog, FWeight))
        .Property(RTTI_PROPERTY(TDog, Barks))
        .Method(RTTI_METHOD(TDog, Fetch, "what", "count"))
        .Attribute<TMark>()
        .Param("what")
        .Attribute<TMark>();
    // The context never lists TAnimal, so the window adds it only while placing TDog.
    r.Class<TAnimal, TObject>("TAnimal")
        .Unlisted()
        .Attribute<TMark>()
        .Field(RTTI_FIELD(TAnimal, FName))
        .Attribute<TMark>()
        .Method(RTTI_METHOD(TAnimal, Speak));
    r.Class<TObject>("TObject").Method(RTTI_METHOD(TObject, ToString));
    r.Class<TCustomAttribute, TObject>("TCustomAttribute");
    // Registered as "Fields", the caption of a member group.
    r.Class<TFieldsOnly, TObject>("Fields").Field(RTTI_FIELD(TFieldsOnly, Fields));
    r.Int64<std::int64_t>("Int64");
    r.Ordinal<std::int32_t>("Integer", tkInteger, otSLong);
    r.String<std::string>("string", tkUString);
    r.Float<double>("Double", ftDouble);
    r.Enumeration<bool>("Boolean", {"False", "True"});
    r.Set<TColours>("TColours");
    r.Record<TGroupNamedRecord>("Records").Field(RTTI_FIELD(TGroupNamedRecord, Z));
    r.Record<TTestPoint>("TTestPoint").Field(RTTI_FIELD(TTestPoint, X)).Field(RTTI_FIELD(TTestPoint, Y));
}

// --- helpers -------------------------------------------------------------------

std::vector<std::string> Children(const TTreeNode* parent, const TMainForm& form)
{
    // Texts of the direct children, or of the top level when parent is null.
    std::vector<std::string> texts;
    const TTreeNode* child = parent ? parent->getFirstChild() : form.FObjTree->Items().GetFirstNode();
    for (; child; child = child->getNextSibling())
        texts.push_back(child->Text());
    return texts;
}

// The node reached by following texts from the top level.
TTreeNode* Path(const TMainForm& form, std::initializer_list<std::string> texts)
{
    // Each step takes the first sibling with the text, and throws runtime_error naming any text
    // that is missing.
    TTreeNode* node = nullptr;
    for (const std::string& text : texts) {
        TTreeNode* child = node ? node->getFirstChild() : form.FObjTree->Items().GetFirstNode();
        while (child && child->Text() != text)
            child = child->getNextSibling();
        if (!child)
            throw std::runtime_error("no node " + text);
        node = child;
    }
    return node;
}

using TTexts = std::vector<std::string>;

struct TRow {
    std::string Caption;
    TTexts SubItems;
};

class TypeTree : public ::testing::Test {
protected:
    // The units must be installed before the form is created, since the form's context reads them
    // when the tree is built.
    void Open(std::vector<platform::rtti::TUnitEntry> units)
    {
        Units = std::make_unique<TRttiUnitsScope>(std::move(units));
        Form = std::make_unique<TMainForm>();
    }
    void TearDown() override
    {
        // The form and its context go before the units they were built from.
        Form.reset();
        Units.reset();
    }
    TTreeNode* Node(std::initializer_list<std::string> texts) { return Path(*Form, texts); }
    // Making a node current fires the tree's change handler, which refills the list.
    void Select(TTreeNode* node) { Form->FObjTree->setCurrentItem(node); }
    TTexts Columns() const
    {
        TTexts captions;
        auto& columns = Form->FPropertyList->Columns();
        for (int i = 0; i < columns.Count(); ++i)
            captions.push_back(columns[i].Caption);
        return captions;
    }
    std::vector<TRow> Rows() const
    {
        std::vector<TRow> rows;
        auto& items = Form->FPropertyList->Items();
        for (int i = 0; i < items.Count(); ++i)
            rows.push_back({items.Item(i)->Caption(), items.Item(i)->SubItems()});
        return rows;
    }

    std::unique_ptr<TRttiUnitsScope> Units;
    std::unique_ptr<TMainForm> Form;
};

TEST_F(TypeTree, HasTheShapeOfItsAlgorithms)
{
    // Group order follows the walk: TMark needs Classes first, TColour needs Ordinals, Int64
    // Other, TColours Sets, and the records Records.
    Open({{"Shapes", RegisterShapes}});
    // Top-level groups in the order the walk first needs them; no empty ones.
    EXPECT_EQ(Children(nullptr, *Form), (TTexts{"Classes", "Ordinals", "Other", "Sets", "Records"}));
    // "Classes" holds the root class alone; every other class hangs under its base.
    EXPECT_EQ(Children(Node({"Classes"}), *Form), (TTexts{"TObject"}));
    EXPECT_EQ(Children(Node({"Classes", "TObject"}), *Form), (TTexts{"Methods", "Descendants"}));
    // TCustomAttribute comes first because placing TMark added its base chain; TAnimal comes next,
    // through TPuppy and TDog.
    EXPECT_EQ(Children(Node({"Classes", "TObject", "Descendants"}), *Form),
              (TTexts{"TCustomAttribute", "TAnimal", "Fields"}));
    // A base the context never lists is still added, with its members,
    // before its descendants; "Descendants" comes after the member groups.
    TTreeNode* animal = Node({"Classes", "TObject", "Descendants", "TAnimal"});
    // Attributes comes first because the class's own attributes are added with its node;
    // Descendants comes last because TDog is placed only after TAnimal's members.
    EXPECT_EQ(Children(animal, *Form), (TTexts{"Attributes", "Methods", "Fields", "Descendants"}));
    EXPECT_EQ(Children(Path(*Form, {"Classes", "TObject", "Descendants", "TAnimal", "Fields"}), *Form),
              (TTexts{"FName: string @ 08"}));
    TTreeNode* dog = Node({"Classes", "TObject", "Descendants", "TAnimal", "Descendants", "TDog"});
    // TDog declares a method, a field and a property, and TPuppy sits under its Descendants.
    EXPECT_EQ(Children(dog, *Form), (TTexts{"Methods", "Fields", "Properties", "Descendants"}));
    // A class listed before its base: it still sits under the base, and
    // declares nothing, so it has no member groups.
    TTreeNode* puppy = Node({"Classes", "TObject", "Descendants", "TAnimal", "Descendants", "TDog", "Descendants", "TPuppy"});
    EXPECT_TRUE(Children(puppy, *Form).empty());
    // Parameters hang directly under their method, after its attributes.
    TTreeNode* fetch = Node({"Classes", "TObject", "Descendants", "TAnimal", "Descendants", "TDog", "Methods",
                             "procedure Fetch(const what: string; count: Integer)"});
    // The parameters follow the method's Attributes group, and the first parameter has an
    // Attributes group of its own.
    EXPECT_EQ(Children(fetch, *Form), (TTexts{"Attributes", "const what: string", "count: Integer"}));
    EXPECT_EQ(Children(fetch->getFirstChild(), *Form), (TTexts{"TMark"}));
    EXPECT_EQ(Children(fetch->getFirstChild()->getNextSibling(), *Form), (TTexts{"Attributes"}));
    // Kinds: enumerations (and Boolean, and Integer) are ordinals, Int64 is not.
    EXPECT_EQ(Children(Node({"Ordinals"}), *Form), (TTexts{"TColour", "Integer", "Boolean"}));
    // Int64 is not ordinal, so it falls to Other along with string and Double.
    EXPECT_EQ(Children(Node({"Other"}), *Form), (TTexts{"Int64", "string", "Double"}));
    EXPECT_EQ(Children(Node({"Sets"}), *Form), (TTexts{"TColours"}));
    // A record named like a group is a data node and never taken for the group.
    EXPECT_EQ(Children(Node({"Records"}), *Form), (TTexts{"Records", "TTestPoint"}));
    EXPECT_EQ(Children(Node({"Records", "Records"}), *Form), (TTexts{"Fields"}));
    // The class named Fields has a member group also called Fields, reached below the class node.
    EXPECT_EQ(Children(Node({"Classes", "TObject", "Descendants", "Fields", "Fields"}), *Form),
              (TTexts{"Fields: Integer @ 08"}));
}

TEST_F(TypeTree, EveryObjectHasOneNodeThatPointsAtIt)
{
    Open({{"Shapes", RegisterShapes}});
    // This second context is expected to hand out the same reflection objects as the form's
    // context.
    TRttiContext context;
    TRttiType* animal = context.GetType<TAnimal>();
    TTreeNode* node = Node({"Classes", "TObject", "Descendants", "TAnimal"});
    EXPECT_EQ(node->Data, static_cast<TObject*>(animal));
    // The inherited field was reached again through TDog and TPuppy, and
    // its attribute object with it: still one node each.
    TTreeNode* fields = Node({"Classes", "TObject", "Descendants", "TAnimal", "Fields"});
    EXPECT_EQ(Children(fields, *Form).size(), 1u);
    EXPECT_EQ(Children(fields->getFirstChild(), *Form), (TTexts{"Attributes"}));
    EXPECT_EQ(Children(fields->getFirstChild()->getFirstChild(), *Form), (TTexts{"TMark"}));
    // The attribute node's Data is the very attribute object that the field returns.
    EXPECT_EQ(fields->getFirstChild()->getFirstChild()->getFirstChild()->Data,
              static_cast<TObject*>(animal->GetFields()[0]->GetAttributes()[0]));
    // Group nodes carry no data.
    EXPECT_EQ(fields->Data, nullptr);
}

TEST_F(TypeTree, TheFullFacilityShowsEveryTypeItLists)
{
    Open(platform::rtti::CoreUnits());
    TRttiContext context;
    int shown = 0;
    // Counts the data nodes whose object is a type, walking siblings and, recursively, their
    // children.
    std::function<void(TTreeNode*)> walk = [&](TTreeNode* node) {
        for (; node; node = node->getNextSibling()) {
            if (node->Data && dynamic_cast<TRttiType*>(static_cast<TObject*>(node->Data)))
                ++shown;
            walk(node->getFirstChild());
        }
    };
    walk(Form->FObjTree->Items().GetFirstNode());
    // The count must equal the number of types the context lists.
    EXPECT_EQ(shown, static_cast<int>(context.GetTypes().size()));
    // The core units also have a single root class.
    EXPECT_EQ(Children(Node({"Classes"}), *Form), (TTexts{"TObject"}));
}

TEST_F(TypeTree, TheListShowsItsDesignColumnUntilTheFirstSelection)
{
    Open({{"Shapes", RegisterShapes}});
    EXPECT_EQ(Columns(), (TTexts{"Name"}));
    EXPECT_TRUE(Rows().empty());
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    Form->FObjTree->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(Form->FObjTree->Selected(), nullptr);  // focus alone selects nothing
    // Showing the window and focusing the tree leave the design column in place.
    EXPECT_EQ(Columns(), (TTexts{"Name"}));
}

TEST_F(TypeTree, ADataNodeShowsItsObjectsProperties)
{
    Open(platform::rtti::CoreUnits());
    // The core units register the reflection classes, so TObject's type object lists its
    // properties.
    Select(Node({"Classes", "TObject"}));
    EXPECT_EQ(Columns(), (TTexts{"Property Name", "Inherited From", "Type", "Value"}));
    const auto& columns = Form->FPropertyList->Columns();
    EXPECT_EQ((std::vector<int>{columns[0].Width, columns[1].Width, columns[2].Width, columns[3].Width}),
              (std::vector<int>{200, 200, 200, 600}));
    // The header section has the requested width as well, not only the column entry.
    EXPECT_EQ(Form->FPropertyList->header()->sectionSize(3), 600);
    const auto rows = Rows();
    ASSERT_GT(rows.size(), 5u);
    EXPECT_EQ(rows[0].Caption, "(Object Type)");
    EXPECT_EQ(rows[0].SubItems, (TTexts{"-", "-", "TRttiInstanceType"}));
    // The class's own properties first, then each ancestor's; the declaring
    // type is named also for the class's own.
    EXPECT_EQ(rows[1].Caption, "BaseType");
    // The root class has no base, so BaseType reads (empty).
    EXPECT_EQ(rows[1].SubItems, (TTexts{"TRttiInstanceType", "TRttiInstanceType", "(empty)"}));
    const auto row = [&](const std::string& name) {
        for (const TRow& r : rows)
            if (r.Caption == name)
                return r.SubItems;
        return TTexts{};
    };
    EXPECT_EQ(row("Name"), (TTexts{"TRttiNamedObject", "string", "TObject"}));
    EXPECT_EQ(row("TypeKind"), (TTexts{"TRttiType", "TTypeKind", "tkClass"}));
    EXPECT_EQ(row("IsOrdinal"), (TTexts{"TRttiType", "Boolean", "False"}));
    // AsOrdinal on a class type raises Exception, which becomes the value cell.
    EXPECT_EQ(row("AsOrdinal"), (TTexts{"TRttiType", "TRttiOrdinalType", "Exception: Invalid class typecast"}));
    EXPECT_EQ(rows.back().Caption, "Parent");  // the root reflection class's property comes last
}

TEST_F(TypeTree, AGetterThatRaisesFillsItsValueCellAndTheRestStillFollow)
{
    Open({{"Shapes", RegisterShapes}});
    // The node of TAnimal's own TMark attribute.
    Select(Node({"Classes", "TObject", "Descendants", "TAnimal", "Attributes", "TMark"}));
    const auto rows = Rows();
    // The head row plus one row for each TMark property.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].SubItems, (TTexts{"-", "-", "TMark"}));
    EXPECT_EQ(rows[1].Caption, "Broken");
    // Broken's Exception fills only its value cell.
    EXPECT_EQ(rows[1].SubItems, (TTexts{"TMark", "Integer", "Exception: cannot read this"}));
    EXPECT_EQ(rows[2].Caption, "After");
    EXPECT_EQ(rows[2].SubItems, (TTexts{"TMark", "Integer", "7"}));
}

TEST_F(TypeTree, AGroupNodeListsItsChildrenAndClearingKeepsTheColumns)
{
    Open({{"Shapes", RegisterShapes}});
    Select(Node({"Classes"}));
    EXPECT_EQ(Columns(), (TTexts{"Items"}));
    EXPECT_EQ(Form->FPropertyList->Columns()[0].Width, 900);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Caption, "TObject");
    EXPECT_TRUE(rows[0].SubItems.empty());
    // The group row carries the same Data as the tree node it names.
    EXPECT_EQ(Form->FPropertyList->Items().Item(0)->Data, Node({"Classes", "TObject"})->Data);

    Select(Node({"Classes", "TObject"}));
    rows = Rows();
    ASSERT_EQ(rows.size(), 1u);  // TObject's type object is a plain class here
    Select(Node({"Classes", "TObject", "Descendants", "TAnimal"}));
    EXPECT_EQ(Rows().size(), 1u);
    Select(Node({"Records"}));
    // The Records group holds the record named Records and TTestPoint; its first row is that data
    // node, not a group.
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_EQ(Form->FPropertyList->Items().Item(0)->Data, Node({"Records", "Records"})->Data);

    // Clearing the selection empties the rows and keeps the last columns.
    Form->FObjTree->setCurrentItem(nullptr);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Columns(), (TTexts{"Items"}));
}

TEST_F(TypeTree, AnErrorWhileBuildingEndsTheCreationOfTheWindow)
{
    // The units are installed without Open, so no form is left for TearDown to reset.
    Units = std::make_unique<TRttiUnitsScope>(std::vector<TUnitEntry>{{"Bad", [](TRttiRegistrar& r) {
                                                                          r.Class<TObject>("TObject").Attribute<TRefused>();
                                                                      }}});
    try {
        // Building the tree fetches TObject's attribute, whose constructor throws out of the
        // form's constructor.
        TMainForm form;
        FAIL() << "the window was created";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "attribute refused");
    }
}

TEST_F(TypeTree, AnErrorOfAnotherClassLeavesTheHandlerWithTheRowsSoFar)
{
    // TOdd carries itself as an attribute, so selecting that attribute lists TOdd's properties.
    Open({{"Odd", [](TRttiRegistrar& r) {
               r.Class<TObject>("TObject");
               r.Class<TCustomAttribute, TObject>("TCustomAttribute");
               r.Class<TOdd, TCustomAttribute>("TOdd")
                   .Attribute<TOdd>()
                   .Property(RTTI_PROPERTY(TOdd, First))
                   .Property(RTTI_PROPERTY(TOdd, Wrong))
                   .Property(RTTI_PROPERTY(TOdd, Never));
               r.Ordinal<std::int32_t>("Integer", tkInteger, otSLong);
           }}});
    // Collects the message boxes shown during the test.
    platform::testing::TMessageBoxes boxes;
    Select(Node({"Classes", "TObject", "Descendants", "TCustomAttribute", "Descendants", "TOdd", "Attributes", "TOdd"}));
    ASSERT_EQ(boxes.Shown.size(), 1u);
    // The std::logic_error from Wrong reaches the message box with its own text.
    EXPECT_EQ(boxes.Shown[0].Text, "not a general error");
    const auto rows = Rows();
    // Head, First, and Wrong's row with its caption and type but no value; Never is not reached.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].SubItems, (TTexts{"TOdd", "Integer", "1"}));
    EXPECT_EQ(rows[2].Caption, "Wrong");
    EXPECT_TRUE(Form->FPropertyList->updatesEnabled());  // the bracket was closed
}

}  // namespace
