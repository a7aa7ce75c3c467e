/*
 * Builds a window whose tree shows every type of a reflection context, grouped by kind, with each
 * class under its base and members, parameters and attributes under their owners. The build runs
 * AddType, then AddClassType or AddRecordType, then AddTypeNode, AddObjectWithAttributes and
 * AddObjectNode. FMap, keyed by object identity, keeps each object to one node, so inherited
 * members and attributes reached again add nothing. Data nodes hold their object in Data and group
 * nodes hold none; selecting a node fills the list through ShowObject or ShowGroup.
 */
#include "reflection/browser/Form_Main.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace typescope {

using namespace platform::rtti;

namespace {

// Closes an update bracket however its scope is left.
template <class Items>
class TUpdateBracket {
public:
    // Pairs BeginUpdate with EndUpdate, so an exception raised while filling still ends the
    // update.
    explicit TUpdateBracket(Items& items) : FItems(items) { FItems.BeginUpdate(); }
    ~TUpdateBracket() { FItems.EndUpdate(); }
    TUpdateBracket(const TUpdateBracket&) = delete;
    TUpdateBracket& operator=(const TUpdateBracket&) = delete;

private:
    Items& FItems;
};

}  // namespace

TMainForm::TMainForm(QWidget* owner) : TForm(owner)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Reflection Browser"));
    QFont font = platform::DesignFont("Tahoma", 8);
    font.setPixelSize(11);
    setFont(font);
    setAutoFillBackground(true);  // the face colour
    resize(773, 636);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new platform::TSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(5);
    layout->addWidget(Splitter1);

    Panel1 = new platform::TPanel(Splitter1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    FObjTree = new platform::TTreeView(Panel1);
    FObjTree->setObjectName(QStringLiteral("FObjTree"));
    FObjTree->SetIndent(27);
    FObjTree->SetReadOnly(true);
    FObjTree->OnChange = [this](QObject* sender, TTreeNode* node) { FObjTreeChange(sender, node); };
    (new QVBoxLayout(Panel1))->addWidget(FObjTree);
    Panel1->layout()->setContentsMargins(0, 0, 0, 0);

    Panel2 = new platform::TPanel(Splitter1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    FPropertyList = new platform::TListView(Panel2);
    FPropertyList->setObjectName(QStringLiteral("FPropertyList"));
    // This single design-time column stays until the first selection replaces the columns.
    FPropertyList->Columns().Add("Name", 0, true);
    (new QVBoxLayout(Panel2))->addWidget(FPropertyList);
    Panel2->layout()->setContentsMargins(0, 0, 0, 0);

    Splitter1->addWidget(Panel1);
    Splitter1->addWidget(Panel2);
    Splitter1->setSizes({313, 318});
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);

    // Comes last, once every control exists; in the tests, an error while the tree is built ends
    // the construction itself.
    Created();
}

TMainForm::~TMainForm()
{
    DoDestroy();
    // The controls go first; the context, and with it every reflection
    // object the nodes and rows point at, after them.
    delete Splitter1;
}

void TMainForm::DoCreate()
{
    TForm::DoCreate();
    // The map must exist before BuildTypeTree runs, since Lookup dereferences it.
    FMap = std::make_unique<boost::unordered_flat_map<const TObject*, TTreeNode*>>();
    BuildTypeTree();
}

void TMainForm::DoDestroy()
{
    TForm::DoDestroy();
    FMap.reset();
}

void TMainForm::FObjTreeChange(QObject*, TTreeNode* Node)
{
    ShowNodeDetails(Node);
}

// --- the tree ----------------------------------------------------------------

void TMainForm::BuildTypeTree()
{
    FMap->clear();
    // Repaints are held off until every type is added, and resumed even if an attribute
    // constructor throws.
    TUpdateBracket bracket(FObjTree->Items());
    for (TRttiType* type : FContext.GetTypes())
        AddType(type);
}

void TMainForm::AddType(TRttiType* t)
{
    // Sets are tested before the ordinal check, and classes and records also get their members.
    // Enumerations, Boolean and Integer land under Ordinals, while Int64 and strings fall to
    // Other.
    if (t->TypeKind() == tkSet)
        AddTypeNode(nullptr, t->AsSet(), "Sets");
    else if (t->TypeKind() == tkClass)
        AddClassType(t->AsInstance());
    else if (t->TypeKind() == tkRecord)
        AddRecordType(t->AsRecord());
    else if (t->IsOrdinal())
        AddTypeNode(nullptr, t->AsOrdinal(), "Ordinals");
    else
        AddTypeNode(nullptr, t, "Other");
}

TTreeNode* TMainForm::AddClassType(TRttiInstanceType* t)
{
    // Adding the node first places the whole base chain before these members. Inherited members
    // returned here are already mapped under their declaring class, so they add nothing.
    TTreeNode* node = AddTypeNode(t->BaseType(), t, "Classes");
    for (TRttiMethod* method : t->GetMethods())
        AddMethodNode(method);
    for (TRttiField* field : t->GetFields())
        AddFieldNode(field);
    for (TRttiProperty* property : t->GetProperties())
        AddPropertyNode(property);
    return node;
}

TTreeNode* TMainForm::AddRecordType(TRttiRecordType* t)
{
    TTreeNode* node = AddTypeNode(nullptr, t, "Records");
    for (TRttiField* field : t->GetFields())
        AddFieldNode(field);
    return node;
}

TTreeNode* TMainForm::AddTypeNode(TRttiType* base, TRttiType* t, const std::string& group)
{
    // An object already in the map keeps its node, which ends the recursion when a base is reached
    // again.
    if (TTreeNode* existing = Lookup(t))
        return existing;
    // A base class comes first, with its members and its own bases, so
    // that its descendants find its node.
    if (base && !Lookup(base))
        AddType(base);
    // A derived class goes under its base's "Descendants" group; only a class without a base, and
    // every non-class type, goes under a top-level group.
    if (base)
        return AddObjectWithAttributes(base, t, "Descendants");
    return AddObjectWithAttributes(nullptr, t, group);
}

TTreeNode* TMainForm::AddObjectWithAttributes(const TObject* owner, const TObject* obj, const std::string& group)
{
    TTreeNode* node = AddObjectNode(owner, obj, group);
    // Only reflection objects have attributes. Each attribute becomes a data node under the
    // object's "Attributes" group, and an attribute met again returns its existing node.
    if (const auto* item = dynamic_cast<const TRttiObject*>(obj)) {
        for (TCustomAttribute* attribute : item->GetAttributes())
            AddObjectNode(obj, attribute, "Attributes");
    }
    return node;
}

TTreeNode* TMainForm::AddObjectNode(const TObject* owner, const TObject* obj, const std::string& group)
{
    if (TTreeNode* existing = Lookup(obj))
        return existing;
    // The owner must already be mapped, or the node lands at the top level. An empty group puts
    // the node straight under its owner, as with parameters.
    TTreeNode* parent = owner ? Lookup(owner) : nullptr;
    if (!group.empty())
        parent = FindOrAddGroupNode(parent, group);
    TTreeNode* node = FObjTree->Items().AddChild(parent, obj->ToString());
    FMap->emplace(obj, node);
    // Data marks a data node; the group search and ShowNodeDetails tell nodes apart by it.
    node->Data = const_cast<TObject*>(obj);
    return node;
}

TTreeNode* TMainForm::FindOrAddGroupNode(TTreeNode* parent, const std::string& text)
{
    TTreeNode* child = parent ? parent->getFirstChild() : FObjTree->Items().GetFirstNode();
    for (; child; child = child->getNextSibling()) {
        // Only nodes without Data count as groups, so a record named "Records" is never taken for
        // the Records group. New groups go last, so groups appear in the order they are first
        // needed.
        if (!child->Data && child->Text() == text)
            return child;
    }
    return FObjTree->Items().AddChild(parent, text);
}

TTreeNode* TMainForm::AddMethodNode(TRttiMethod* m)
{
    // The method goes under its declaring type; its parameters sit straight under it, after its
    // attributes group.
    TTreeNode* node = AddObjectWithAttributes(m->Parent(), m, "Methods");
    for (TRttiParameter* parameter : m->GetParameters())
        AddObjectWithAttributes(m, parameter, "");
    return node;
}

void TMainForm::AddFieldNode(TRttiField* f)
{
    AddObjectWithAttributes(f->Parent(), f, "Fields");
}

void TMainForm::AddPropertyNode(TRttiProperty* p)
{
    AddObjectWithAttributes(p->Parent(), p, "Properties");
}

TTreeNode* TMainForm::Lookup(const TObject* obj) const
{
    const auto found = FMap->find(obj);
    return found == FMap->end() ? nullptr : found->second;
}

// --- the member inspector ---------------------------------------------------------

void TMainForm::ShowNodeDetails(TTreeNode* Node)
{
    TUpdateBracket rows(FPropertyList->Items());
    FPropertyList->Items().Clear();
    if (!Node)
        return;  // the columns stay as they were
    if (Node->Data)
        ShowObject(static_cast<const TObject*>(Node->Data));
    else
        ShowGroup(Node);
}

void TMainForm::ReplaceColumns(std::initializer_list<std::pair<const char*, int>> columns)
{
    auto& list = FPropertyList->Columns();
    TUpdateBracket bracket(list);
    list.Clear();
    for (const auto& [caption, width] : columns)
        list.Add(caption, width);
}

void TMainForm::ShowObject(const TObject* obj)
{
    ReplaceColumns({{"Property Name", 200}, {"Inherited From", 200}, {"Type", 200}, {"Value", 600}});
    platform::TListItem* head = FPropertyList->Items().Add();
    head->SetCaption("(Object Type)");
    head->AddSubItem("-");
    head->AddSubItem("-");
    head->AddSubItem(obj->ClassName());

    // The reflection type of the object's own class, such as TRttiInstanceType for a class node;
    // without one, only the head row shows.
    const TRttiType* type = FContext.GetType(obj->ClassType());
    if (!type)
        return;
    for (const TRttiProperty* property : type->GetProperties()) {
        platform::TListItem* row = FPropertyList->Items().Add();
        row->SetCaption(property->Name());
        row->AddSubItem(property->DeclaringType()->Name());
        // A property type without reflection data reads as an unknown type.
        row->AddSubItem(property->PropertyType() ? property->PropertyType()->Name() : "?");
        std::string value;
        try {
            // Only Exception is caught, so a failing getter fills just its value cell and the next
            // rows follow. Any other error leaves with the rows added so far, and both update
            // brackets close as the stack unwinds.
            value = property->GetValue(obj).ToString();
        } catch (const Exception& error) {
            value = "Exception: " + error.Message();
        }
        row->AddSubItem(value);
    }
}

void TMainForm::ShowGroup(TTreeNode* Node)
{
    ReplaceColumns({{"Items", 900}});
    for (TTreeNode* child = Node->getFirstChild(); child; child = child->getNextSibling()) {
        platform::TListItem* row = FPropertyList->Items().Add();
        row->SetCaption(child->Text());
        // The row keeps the child's Data, so a row points at the same object as its tree node.
        row->Data = child->Data;
    }
}

}  // namespace typescope
